/*
 * Serves a simulated unit's readable objects from one table. Each row pairs a display name and an
 * exact OID with a getter over the unit's live values; upsTestId.0 reads the unit itself instead.
 * ReadObject and ObjectName both find a row by whole-OID equality, so a prefix or neighbour of a
 * served OID finds nothing. BindingsText renders varbinds for logs through ObjectName and
 * ValueText, and ValueText falls back to a tag-and-hex dump for anything it cannot show.
 */
#include "devtools/sim/ups_mib.h"

#include <algorithm>
#include <cstdio>

namespace kestra::sim {

const ber::Oid kUpsTestId{1, 3, 6, 1, 2, 1, 33, 1, 7, 1, 0};
const ber::Oid kUpsWellKnownTests{1, 3, 6, 1, 2, 1, 33, 1, 7, 7};
const ber::Oid kEnterpriseCommands{1, 3, 6, 1, 4, 1, 935, 1, 1, 1, 6, 2};

namespace {

using Getter = ber::Value (*)(const UnitValues&, const SimUnit&);

// The name is what ObjectName and the logs show; get builds the BER value from the values computed
// for one second.
struct MibObject {
  const char* name;
  ber::Oid oid;
  Getter get;
};

ber::Value Integer(std::int64_t number) { return ber::IntegerValue(number); }

// RFC 1628 units: volts, tenths of a hertz, percent, minutes, degrees Celsius.
const MibObject kObjects[] = {
    {"sysName.0", {1, 3, 6, 1, 2, 1, 1, 5, 0},
     [](const UnitValues& v, const SimUnit&) { return ber::OctetStringValue(v.sysName); }},
    {"upsIdentModel.0", {1, 3, 6, 1, 2, 1, 33, 1, 1, 2, 0},
     [](const UnitValues& v, const SimUnit&) { return ber::OctetStringValue(v.model); }},
    {"upsBatteryStatus.0", {1, 3, 6, 1, 2, 1, 33, 1, 2, 1, 0},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.batteryStatus); }},
    {"upsEstimatedMinutesRemaining.0", {1, 3, 6, 1, 2, 1, 33, 1, 2, 3, 0},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.runtime); }},
    {"upsEstimatedChargeRemaining.0", {1, 3, 6, 1, 2, 1, 33, 1, 2, 4, 0},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.charge); }},
    {"upsBatteryTemperature.0", {1, 3, 6, 1, 2, 1, 33, 1, 2, 7, 0},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.temperature); }},
    {"upsInputFrequency.1", {1, 3, 6, 1, 2, 1, 33, 1, 3, 3, 1, 2, 1},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.inputFrequency); }},
    {"upsInputVoltage.1", {1, 3, 6, 1, 2, 1, 33, 1, 3, 3, 1, 3, 1},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.inputVoltage); }},
    {"upsOutputSource.0", {1, 3, 6, 1, 2, 1, 33, 1, 4, 1, 0},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.outputSource); }},
    {"upsOutputFrequency.0", {1, 3, 6, 1, 2, 1, 33, 1, 4, 2, 0},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.outputFrequency); }},
    {"upsOutputVoltage.1", {1, 3, 6, 1, 2, 1, 33, 1, 4, 4, 1, 2, 1},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.outputVoltage); }},
    {"upsOutputPercentLoad.1", {1, 3, 6, 1, 2, 1, 33, 1, 4, 4, 1, 5, 1},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.load); }},
    {"upsAlarmsPresent.0", {1, 3, 6, 1, 2, 1, 33, 1, 6, 1, 0},
     [](const UnitValues& v, const SimUnit&) { return ber::UnsignedValue(ber::kGauge32, v.alarms); }},
    {"upsTestId.0", kUpsTestId,
     [](const UnitValues&, const SimUnit& unit) { return ber::ObjectIdValue(unit.testId()); }},
    {"upsConfigInputVoltage.0", {1, 3, 6, 1, 2, 1, 33, 1, 9, 1, 0},
     [](const UnitValues& v, const SimUnit&) { return Integer(v.configVoltage); }},
};

const MibObject* FindObject(const ber::Oid& name) {
  for (const MibObject& object : kObjects) {
    if (object.oid == name) return &object;
  }
  return nullptr;
}

// Null, octet strings, object ids and the three integer-coded tags are shown readably. An OID or
// integer whose content fails to decode, or any other tag, falls through to the hex form.
std::string ValueText(const ber::Value& value) {
  std::int64_t number = 0;
  ber::Oid oid;
  switch (value.tag) {
    case ber::kNull: return "NULL";
    case ber::kOctetString: {
      std::string text = "\"";
      for (std::uint8_t byte : value.content) {
        char escaped[8];
        // Bytes 0x20 to 0x7E are kept, others become "\xNN": {'a', 0x0A} is shown as "a\x0A". The
        // 8-byte buffer fits the longest form, 4 characters plus the terminator.
        std::snprintf(escaped, sizeof escaped, byte >= 0x20 && byte < 0x7F ? "%c" : "\\x%02X", byte);
        text += escaped;
      }
      return text + "\"";
    }
    case ber::kObjectId:
      if (ber::DecodeObjectId(value.content, oid)) return ber::OidText(oid);
      break;
    case ber::kInteger:
    case ber::kGauge32:
    case ber::kTimeTicks:
      if (ber::DecodeInteger(value.content, number)) return std::to_string(number);
      break;
  }
  // Here a value with tag 0x46 and content {0x01, 0x02} becomes "tag46:0102".
  std::string hex = "tag";
  char byte[8];
  std::snprintf(byte, sizeof byte, "%02X:", value.tag);
  hex += byte;
  for (std::uint8_t b : value.content) {
    std::snprintf(byte, sizeof byte, "%02X", b);
    hex += byte;
  }
  return hex;
}

}  // namespace

// Sizes are compared first, so std::equal never reads past the end of name. For example,
// kEnterpriseCommands followed by 5.0 matches with extra 2, but not with extra 1.
bool HasPrefix(const ber::Oid& name, const ber::Oid& prefix, std::size_t extra) {
  return name.size() == prefix.size() + extra && std::equal(prefix.begin(), prefix.end(), name.begin());
}

// An unknown OID returns before LiveValues is computed. `second` only reaches LiveValues, so the
// value read depends on the time asked for.
std::optional<ber::Value> ReadObject(const SimUnit& unit, const ber::Oid& name, double second) {
  const MibObject* object = FindObject(name);
  if (object == nullptr) return std::nullopt;
  return object->get(unit.LiveValues(second), unit);
}

std::string ObjectName(const ber::Oid& name) {
  const MibObject* object = FindObject(name);
  return object != nullptr ? object->name : ber::OidText(name);
}

// The pairs are separated by single spaces; no bindings give an empty string.
std::string BindingsText(const std::vector<VarBind>& bindings) {
  std::string text;
  for (const VarBind& binding : bindings) {
    if (!text.empty()) text += ' ';
    text += ObjectName(binding.name) + "=" + ValueText(binding.value);
  }
  return text;
}

}  // namespace kestra::sim
