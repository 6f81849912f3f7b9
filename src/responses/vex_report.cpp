/*
 * Recognises VEX frames and the 30-byte status report, and copies the report's fields into a
 * unit's record. IsVexStatusReport is the gate. DecodeVexReport reads through a zero-padded copy,
 * so a shorter span decodes as zeros, and it does not check the format itself. Status flag 8 is
 * the only field whose result depends on what the record held before.
 */
#include "responses/vex_report.h"

#include "responses/conversions.h"
#include "responses/padded_bytes.h"

namespace kestra::responses {
namespace {

constexpr std::uint8_t kMagic[] = {'V', 'E', 'X'};
constexpr std::uint8_t kEndMark[] = {'E', 'N', 'D'};
constexpr std::uint8_t kReportType = 'R';
// The end mark fills bytes 27 to 29, the last three of a 30-byte report.
constexpr std::size_t kEndMarkAt = 27;
constexpr std::uint8_t kFlag8Reported = 3;

}  // namespace

bool IsVexFrame(std::span<const std::uint8_t> datagram) {
  return datagram.size() >= sizeof kMagic && PaddedBytes<sizeof kMagic>(datagram).Matches(0, kMagic);
}

bool IsVexStatusReport(std::span<const std::uint8_t> datagram) {
  const PaddedBytes<kVexReportSize> bytes(datagram);
  return datagram.size() == kVexReportSize && bytes.Matches(0, kMagic) && bytes[3] == kReportType &&
         bytes[4] == 1 && bytes.Matches(kEndMarkAt, kEndMark);
}

void DecodeVexReport(std::span<const std::uint8_t> report, status::UpsStatusRecord& record) {
  const PaddedBytes<kVexReportSize> r(report);
  record.InputVoltage = r.U16Be(5);
  record.OutputVoltage = r.U16Be(7);
  record.BatteryRuntime = r.U16Be(9);
  record.OutputLoad = r[11];
  record.BatteryCharge = r[12];
  record.InputFrequency = r[13];
  record.OutputFrequency = r[14];
  record.BatteryTemperature = BatteryTemperatureOf(r[15]);
  record.AuxStatus = r[16];
  record.BypassState = r[17];
  record.OnBattery = r[18];
  record.BatteryLow = r[19];
  record.StatusFlag3 = r[20];
  record.StatusFlag4 = r[21];
  record.StatusFlag5 = r[22];
  record.TestInProgress = r[23];
  // Only the byte value 1 counts as set. Any other value, such as 2, leaves the flag false.
  record.StatusFlag7 = r[24] == 1;
  // Set means 3 while the field is 0; a non-zero field is kept as it is.
  if (r[25] != 1) {
    record.StatusFlag8 = 0;
  } else if (record.StatusFlag8 == 0) {
    record.StatusFlag8 = kFlag8Reported;
  }
}

}  // namespace kestra::responses
