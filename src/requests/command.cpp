/*
 * Turns a mailbox command code and its parameter into a message for the unit's DeviceKind, then
 * into a datagram. ChooseCommand sends VEX units to VexCommand and the two SNMP kinds to
 * SnmpCommand; each maps codes 5 to 13 to a test arc, an enterprise object or a VEX function with
 * its body. BuildCommand writes the chosen message into a Request on port 161, or port 2601 for
 * VEX. kNothing and kBadParameter leave the size at 0, so they yield nullopt just like a message
 * that does not fit.
 */
#include "requests/command.h"

#include <algorithm>

#include "requests/snmp_messages.h"
#include "requests/vex_frame.h"
#include "status/ups_status_record.h"

namespace kestra::requests {
namespace {

using Kind = CommandMessage::Kind;

// upsWellKnownTests arcs (RFC 1628).
constexpr std::uint8_t kAbortTestInProgress = 2;
constexpr std::uint8_t kGeneralSystemsTest = 3;
constexpr std::uint8_t kDeepBatteryCalibration = 5;

// The arc defaults to 0 for kNothing and kBadParameter, which BuildCommand never writes. The VEX
// body stays empty.
constexpr CommandMessage Message(Kind kind, std::uint8_t arc = 0) { return {kind, arc, {}, 0}; }
// With vexBodySize 1 only the function byte is sent. BuildCommand cuts the body to its size, so
// the zero after it never goes out.
constexpr CommandMessage Vex(std::uint8_t function) { return {Kind::kVex, 0, {function, 0}, 1}; }
constexpr CommandMessage Vex(std::uint8_t function, std::uint8_t param) {
  return {Kind::kVex, 0, {function, param}, 2};
}

// By the parameter: zero or not.
constexpr CommandMessage ByZero(std::uint8_t param, CommandMessage zero, CommandMessage other) {
  return param == 0 ? zero : other;
}

CommandMessage SnmpCommand(std::uint8_t code, std::uint8_t param) {
  const auto enterprise = [](std::uint8_t object) { return Message(Kind::kEnterprise, object); };
  // Codes 6 and 7 both start the deep battery calibration. Codes outside 5 to 13 fall to kNothing.
  switch (code) {
    case 5: return Message(Kind::kTest, kGeneralSystemsTest);
    case 6:
    case 7: return Message(Kind::kTest, kDeepBatteryCalibration);
    case 8: return Message(Kind::kTest, kAbortTestInProgress);
    case 9: return ByZero(param, enterprise(11), enterprise(12));
    // Parameters 0, 1 and 2 pick objects 13, 14 and 15; for example, parameter 2 gives 13 + 2 =
    // 15. A parameter of 3 or more gives kBadParameter.
    case 10: return param <= 2 ? enterprise(static_cast<std::uint8_t>(13 + param)) : Message(Kind::kBadParameter);
    case 11: return ByZero(param, enterprise(16), enterprise(17));
    case 12: return ByZero(param, enterprise(7), enterprise(8));
    case 13: return ByZero(param, enterprise(9), enterprise(10));
    default: return Message(Kind::kNothing);
  }
}

CommandMessage VexCommand(std::uint8_t code, std::uint8_t param) {
  switch (code) {
    case 5: return Vex(0x01);
    case 7: return Vex(0x07);
    case 8: return Vex(0x0A);
    case 9: return ByZero(param, Vex(0x0C, 0x01), Vex(0x0C, 0x02));
    case 10:
      // Parameter 0 uses function 0x0D, while parameters 1 and 2 use function 0x0C with a
      // different second byte.
      switch (param) {
        case 0: return Vex(0x0D, 0x01);
        case 1: return Vex(0x0C, 0x02);
        case 2: return Vex(0x0C, 0x03);
        default: return Message(Kind::kBadParameter);
      }
    case 12: return ByZero(param, Vex(0x02, 0x02), Vex(0x02, 0x01));
    case 13: return ByZero(param, Vex(0x02, 0x04), Vex(0x02, 0x03));
    default: return Message(Kind::kNothing);  // 6 and 11 have no VEX frame
  }
}

}  // namespace

// Any DeviceKind other than the three matched, including an unclassified unit, gets kNothing, so
// no command is sent to it.
CommandMessage ChooseCommand(std::uint8_t code, std::uint8_t param, std::uint8_t deviceKind) {
  switch (deviceKind) {
    case status::kKindVex: return VexCommand(code, param);
    case status::kKindEnterpriseCard:
    case status::kKindUpsMibAgent: return SnmpCommand(code, param);
    default: return Message(Kind::kNothing);
  }
}

std::optional<Request> BuildCommand(const CommandMessage& message, std::string_view community) {
  Request request;
  request.port = kSnmpPort;
  switch (message.kind) {
    case Kind::kTest: request.size = WriteTestCommand(community, message.arc, request.buffer); break;
    case Kind::kEnterprise: request.size = WriteEnterpriseCommand(community, message.arc, request.buffer); break;
    case Kind::kVex:
      request.port = kVexPort;
      // The min keeps vexBodySize from reaching past the two-byte array, even when the size field
      // holds more than 2.
      request.size = WriteVexFrame(
          kVexCommand, std::span(message.vexBody).first(std::min(message.vexBodySize, message.vexBody.size())),
          request.buffer);
      break;
    case Kind::kNothing:
    case Kind::kBadParameter: break;
  }
  // A size of 0 covers both the kinds that write nothing and any writer that reported it did not
  // fit.
  if (request.size == 0) return std::nullopt;
  return request;
}

}  // namespace kestra::requests
