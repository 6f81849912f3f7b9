// Daily measurement files of units with recording switched on.
#include "events/measurement_recording.h"

#include <array>

#include "events/elapsed_time.h"
#include "platform/files.h"

namespace kestra::events {

std::string MonthFolder(const std::string& dataDir, const std::string& address, int month) {
  // For address unitA and month 3, the result is dataDir + unitA + separator + 3 + separator; the
  // month has no leading zero.
  return dataDir + address + platform::kPathSeparator + std::to_string(month) +
         platform::kPathSeparator;
}

bool HeardRecently(double lastHeard, std::size_t unitCount, double now) {
  // The test is strict: with 4 units the allowance is 38,016 ms, and a unit heard exactly that
  // long ago is not recent. A NaN stamp gives false.
  return static_cast<double>(unitCount) * kFreshnessPerUnitMs > MillisecondsBetween(lastHeard, now);
}

std::string MeasurementHeaderLine(const MessageCatalogue& catalogue, std::string_view separator) {
  constexpr std::array<std::string_view, 7> kColumnKeys = {"Dat0",  "Dat11", "Dat12", "Dat13",
                                                           "Dat16", "Dat15", "Dat14"};
  std::string line;
  for (std::string_view key : kColumnKeys) {
    // A separator goes before each key except the first, which is found by comparing its text with
    // Dat0.
    if (key != kColumnKeys.front()) line.append(separator);
    line.append(catalogue.Text(key));
  }
  return line + "\r\n";
}

std::string MeasurementDataLine(std::string_view time, const status::UpsStatusRecord& record,
                                std::string_view separator) {
  std::string line(time);
  // The casts give the braced list a single element type, so the loop can deduce unsigned and each
  // value prints as a number.
  for (unsigned value : {unsigned{record.InputVoltage}, unsigned{record.OutputVoltage},
                         unsigned{record.InputFrequency}, unsigned{record.OutputLoad},
                         unsigned{record.BatteryCharge}, unsigned{record.BatteryTemperature}}) {
    line.append(separator).append(std::to_string(value));
  }
  return line + "\r\n";
}

}  // namespace kestra::events
