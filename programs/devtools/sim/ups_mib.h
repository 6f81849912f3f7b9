// The objects a simulated SNMP unit serves: sysName (RFC 1213) and the UPS-MIB
// objects of RFC 1628 that monitoring asks for, plus the two families of
// objects it takes in a SetRequest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devtools/sim/ber_codec.h"
#include "devtools/sim/sim_unit.h"
#include "devtools/sim/snmp_message.h"

namespace kestra::sim {

// RFC 1628 upsTestId.0, and upsWellKnownTests under which its values lie.
extern const ber::Oid kUpsTestId;
extern const ber::Oid kUpsWellKnownTests;

// The vendor card's command objects: kEnterpriseCommands.N.0 (set to INTEGER).
extern const ber::Oid kEnterpriseCommands;

// The value of a readable object at `second`, or nothing (noSuchName).
std::optional<ber::Value> ReadObject(const SimUnit& unit, const ber::Oid& name, double second);

// "upsInputVoltage.1" for a served object, else the dotted text.
std::string ObjectName(const ber::Oid& name);

// "upsTestId.0=1.3.6.1.2.1.33.1.7.7.3 sysName.0=\"x\"", for logs.
std::string BindingsText(const std::vector<VarBind>& bindings);

// Whether `name` is `prefix` followed by exactly `extra` more arcs.
bool HasPrefix(const ber::Oid& name, const ber::Oid& prefix, std::size_t extra);

}  // namespace kestra::sim
