/*
 * Builds the report a simulated VEX unit sends and handles incoming VEX datagrams. AnswerVex
 * checks the frame's magic, type byte and trailer, then reads the unit's live values at the given
 * second. A status request is answered with VexReport's bytes. A command's first body byte goes to
 * CarryOut, which may start or abort the unit's test. Every outcome leaves a summary, and only a
 * status request fills the reply.
 */
#include "devtools/sim/vex_unit.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/byte_writer.h"

namespace kestra::sim {
namespace {

constexpr std::string_view kMagic = "VEX";
constexpr std::string_view kTrailer = "END";
constexpr std::uint8_t kStatusRequest = 'G';
constexpr std::uint8_t kCommand = 'S';
constexpr std::uint8_t kReport = 'R';

// Command functions with an effect on the simulated unit.
constexpr std::uint8_t kSelfTest = 0x01;
constexpr std::uint8_t kDeepTest = 0x07;
constexpr std::uint8_t kAbortTest = 0x0A;

// A value above 0xFFFF is clamped rather than wrapped: 1200 minutes of runtime is 72000 seconds,
// which is sent as 0xFFFF.
void PutU16Be(platform::ByteWriter& writer, std::uint32_t value) {
  const std::uint16_t clamped = static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF));
  writer.PutU8(static_cast<std::uint8_t>(clamped >> 8));
  writer.PutU8(static_cast<std::uint8_t>(clamped & 0xFF));
}

// Tenths of a hertz are rounded to whole hertz: 499 gives 50 and 504 gives 50. The result is
// capped at 255 so that it fits in a byte.
std::uint8_t Hertz(std::uint16_t tenths) {
  return static_cast<std::uint8_t>(std::min<long>(std::lround(tenths / 10.0), 255));
}

std::array<std::uint8_t, kVexStatusBytes> StatusBytes(const UnitValues& v, bool testing) {
  std::array<std::uint8_t, kVexStatusBytes> derived{};
  derived[1] = v.outputSource == kSourceBypass;
  derived[2] = v.outputSource == kSourceBattery;
  derived[3] = v.batteryStatus == kBatteryLow || v.batteryStatus == kBatteryDepleted;
  derived[7] = testing;
  // A status byte the scenario gives overrides the derived one, index by index. Indexes the code
  // does not derive stay 0 unless the scenario sets them.
  for (std::size_t i = 0; i < kVexStatusBytes; ++i) derived[i] = v.vexStatus[i].value_or(derived[i]);
  return derived;
}

// Both test functions start the same test. Any other function changes nothing, though AnswerVex
// still records the command.
void CarryOut(SimUnit& unit, std::uint8_t function, double second) {
  if (function == kSelfTest || function == kDeepTest) unit.StartTest(second);
  if (function == kAbortTest) unit.AbortTest();
}

}  // namespace

std::array<std::uint8_t, kVexReportSize> VexReport(const UnitValues& v, bool testing) {
  std::array<std::uint8_t, kVexReportSize> report{};
  platform::ByteWriter writer(report);
  writer.PutText(kMagic);
  writer.PutU8(kReport);
  writer.PutU8(1);
  // The report's offsets follow from the writes. Bytes 0 to 2 hold the magic, 3 the report type
  // and 4 the constant 1. Then come two big-endian input and output voltages, the runtime, load,
  // charge, both frequencies and the temperature at 15, so the status bytes start at 16.
  PutU16Be(writer, v.inputVoltage);
  PutU16Be(writer, v.outputVoltage);
  PutU16Be(writer, std::uint32_t{v.runtime} * 60);  // seconds
  writer.PutU8(v.load);
  writer.PutU8(v.charge);
  writer.PutU8(Hertz(v.inputFrequency));
  writer.PutU8(Hertz(v.outputFrequency));
  writer.PutU8(static_cast<std::uint8_t>(v.temperature));  // a byte, as the unit keeps it
  writer.PutBytes(StatusBytes(v, testing));
  writer.PutU8(0);  // not used
  writer.PutText(kTrailer);
  return report;
}

Answer AnswerVex(SimUnit& unit, std::span<const std::uint8_t> datagram, double second) {
  const std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  // The length check keeps the magic and the trailer from overlapping. "VEXEND" fails it, while
  // "VEXGEND" passes as a status request with an empty body.
  const bool framed = text.size() >= kMagic.size() + 1 + kTrailer.size() && text.starts_with(kMagic) &&
                      text.ends_with(kTrailer);
  Answer answer;
  answer.summary = "VEX frame " + HexText(datagram);
  if (!framed) {
    answer.summary += ": not a VEX frame";
    return answer;
  }
  const std::uint8_t type = datagram[kMagic.size()];
  // The body is everything between the type byte and the trailer.
  const auto body = datagram.subspan(kMagic.size() + 1, datagram.size() - kMagic.size() - 1 - kTrailer.size());
  const UnitValues values = unit.LiveValues(second);
  // A unit that is not answering sends no reply and carries out no command.
  if (!values.answering) {
    answer.summary += ": not answering";
  } else if (type == kStatusRequest) {
    const auto report = VexReport(values, unit.Testing(second));
    answer.summary = "VEXG status request -> report " + HexText(report);
    answer.reply = ber::Bytes(report.begin(), report.end());
  } else if (type == kCommand && !body.empty()) {
    answer.summary = "VEXS command, body " + HexText(body);
    // command is filled only for a carried command frame, with the same text as the summary.
    answer.command = answer.summary;
    CarryOut(unit, body[0], second);
  } else {
    answer.summary += ": not served";
  }
  return answer;
}

}  // namespace kestra::sim
