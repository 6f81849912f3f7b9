/*
 * Defines the fixed SNMP requests the agent sends and writes each one through WriteSnmpRequest.
 * Polls are GetRequests whose bindings carry NULL values. Commands are SetRequests whose value is
 * an OBJECT IDENTIFIER (a test) or the INTEGER 2 (an enterprise object). Each message uses a fixed
 * request-id. The enterprise command's request-id joins a fixed high part with a low byte taken
 * from a table indexed by object number minus 7.
 */
#include "requests/snmp_messages.h"

#include <array>

#include "requests/snmp_request.h"

namespace kestra::requests {
namespace {

using ber::Oid;

// Each message kind always carries the same request-id; the agent never
// matches replies by it.
constexpr std::uint32_t kDetectionProbeId = 0x67477003;
constexpr std::uint32_t kFullStatusPollId = 4;
constexpr std::uint32_t kShortStatusPollId = 0x26C2D88E;
constexpr std::uint32_t kTestCommandId = 0x6E284F9E;
constexpr std::uint32_t kEnterpriseCommandIdHigh = 0x52FC7400;  // low byte by object
// There are 17 - 7 + 1 = 11 entries, one per enterprise object; object 7 uses the first and object
// 17 the last.
constexpr std::array<std::uint8_t, kLastEnterpriseObject - kFirstEnterpriseObject + 1> kEnterpriseCommandIdLow = {
    0xB0, 0xA6, 0xB5, 0xAB, 0x98, 0x9D, 0x86, 0x90, 0x8B, 0x7C, 0x77};

// The full poll alone names error-index 1; the other requests name 0.
constexpr std::uint32_t kFullStatusPollErrorIndex = 1;

constexpr std::uint32_t kEnterpriseCommandValue = 2;

// A GetRequest binding pairs the name with NULL, which is how each of the polls is built.
constexpr VarBind Get(Oid name) { return {name, Null{}}; }

// upsIdent 1, upsBattery 2, upsInput 3, upsOutput 4, upsAlarm 6, upsConfig 9
// under upsObjects 1.3.6.1.2.1.33.1; table columns are asked for row 1.
constexpr std::array<VarBind, 12> kFullStatusBindings = {
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 1, 2, 0}}),        // upsIdentModel.0
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 2, 4, 0}}),        // upsEstimatedChargeRemaining.0
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 2, 7, 0}}),        // upsBatteryTemperature.0
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 3, 3, 1, 2, 1}}),  // upsInputFrequency.1
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 3, 3, 1, 3, 1}}),  // upsInputVoltage.1
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 4, 1, 0}}),        // upsOutputSource.0
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 4, 2, 0}}),        // upsOutputFrequency.0
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 4, 4, 1, 2, 1}}),  // upsOutputVoltage.1
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 4, 4, 1, 5, 1}}),  // upsOutputPercentLoad.1
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 6, 1, 0}}),        // upsAlarmsPresent.0
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 9, 1, 0}}),        // upsConfigInputVoltage.0
    Get({{1, 3, 6, 1, 2, 1, 33, 1, 2, 1, 0}}),        // upsBatteryStatus.0
};

// sysName.0 sits in the MIB-2 system group, so any SNMP agent can answer it, whatever its device.
constexpr VarBind kSysName = Get({{1, 3, 6, 1, 2, 1, 1, 5, 0}});
constexpr VarBind kEstimatedMinutesRemaining = Get({{1, 3, 6, 1, 2, 1, 33, 1, 2, 3, 0}});

// Wraps the one binding as a one-element span, with error-index 0. The span refers to the caller's
// binding, which lives until the write returns.
std::size_t WriteOne(PduType type, std::uint32_t requestId, const VarBind& binding, std::string_view community,
                     std::span<std::uint8_t> out) {
  return WriteSnmpRequest({type, requestId, 0, {&binding, 1}}, community, out);
}

}  // namespace

std::size_t WriteDetectionProbe(std::string_view community, std::span<std::uint8_t> out) {
  return WriteOne(PduType::kGetRequest, kDetectionProbeId, kSysName, community, out);
}

std::size_t WriteFullStatusPoll(std::string_view community, std::span<std::uint8_t> out) {
  // The constexpr array is passed directly as the bindings span, with the only nonzero
  // error-index.
  return WriteSnmpRequest(
      {PduType::kGetRequest, kFullStatusPollId, kFullStatusPollErrorIndex, kFullStatusBindings}, community, out);
}

std::size_t WriteShortStatusPoll(std::string_view community, std::span<std::uint8_t> out) {
  return WriteOne(PduType::kGetRequest, kShortStatusPollId, kEstimatedMinutesRemaining, community, out);
}

std::size_t WriteTestCommand(std::string_view community, std::uint8_t test, std::span<std::uint8_t> out) {
  // This binding is built at run time because `test` becomes the last arc of the value. Here
  // `test` is not range-checked, so any byte value is sent.
  const VarBind binding = {Oid({1, 3, 6, 1, 2, 1, 33, 1, 7, 1, 0}),            // upsTestId.0
                           Oid({1, 3, 6, 1, 2, 1, 33, 1, 7, 7, test})};        // upsWellKnownTests.<test>
  return WriteOne(PduType::kSetRequest, kTestCommandId, binding, community, out);
}

std::size_t WriteEnterpriseCommand(std::string_view community, std::uint8_t object,
                                   std::span<std::uint8_t> out) {
  // This check keeps the table index within 0..10; for example, object 17 gives index 10. Any
  // other object returns 0, which callers read as no datagram.
  if (object < kFirstEnterpriseObject || object > kLastEnterpriseObject) return 0;
  // OR works here because the low byte of kEnterpriseCommandIdHigh is 00, so the table byte fills
  // it exactly.
  const std::uint32_t requestId = kEnterpriseCommandIdHigh | kEnterpriseCommandIdLow[object - kFirstEnterpriseObject];
  const VarBind binding = {Oid({1, 3, 6, 1, 4, 1, 935, 1, 1, 1, 6, 2, object, 0}), kEnterpriseCommandValue};
  return WriteOne(PduType::kSetRequest, requestId, binding, community, out);
}

}  // namespace kestra::requests
