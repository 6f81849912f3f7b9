// Daily measurement files of units with recording switched on.
#include "events/measurement_recording.h"

#include <array>

#include "core/agent.h"
#include "events/append_line.h"
#include "events/elapsed_time.h"
#include "platform/date_text.h"
#include "platform/files.h"

namespace kestra::events {

std::string MonthFolder(const std::string& dataDir, const std::string& address, int month) {
  return dataDir + address + platform::kPathSeparator + std::to_string(month) +
         platform::kPathSeparator;
}

bool HeardRecently(double lastHeard, std::size_t unitCount, double now) {
  return static_cast<double>(unitCount) * kFreshnessPerUnitMs > MillisecondsBetween(lastHeard, now);
}

std::string MeasurementHeaderLine(const MessageCatalogue& catalogue, std::string_view separator) {
  constexpr std::array<std::string_view, 7> kColumnKeys = {"Dat0",  "Dat11", "Dat12", "Dat13",
                                                           "Dat16", "Dat15", "Dat14"};
  std::string line;
  for (std::string_view key : kColumnKeys) {
    if (key != kColumnKeys.front()) line.append(separator);
    line.append(catalogue.Text(key));
  }
  return line + "\r\n";
}

std::string MeasurementDataLine(std::string_view time, const status::UpsStatusRecord& record,
                                std::string_view separator) {
  std::string line(time);
  for (unsigned value : {unsigned{record.InputVoltage}, unsigned{record.OutputVoltage},
                         unsigned{record.InputFrequency}, unsigned{record.OutputLoad},
                         unsigned{record.BatteryCharge}, unsigned{record.BatteryTemperature}}) {
    line.append(separator).append(std::to_string(value));
  }
  return line + "\r\n";
}

}  // namespace kestra::events

namespace kestra::core {

// A visit that creates the month folder writes nothing; one that creates the
// daily file writes the header only; later visits add a data line each.
void Agent::RecordMeasurements() {
  const std::size_t unit = CurrentIndex;
  if (unit >= UnitCount() || RecordSetting.at(unit).Enable != 1) return;
  // One clock reading for the whole step, so that the folder, the file name
  // and the line always name the same day.
  const platform::LocalDateTime now = clock().Now();
  const status::UpsStatusRecord& record = Record(unit);
  if (!events::HeardRecently(record.LastHeard, UnitCount(), platform::DateTimeNumber(now))) return;
  if (SuppressCount.at(unit) != 0) return;

  const std::string& address = IPList[unit];
  const std::string cause = "recording: " + address;
  if (!IsUsableFolderName(address)) {
    errors().Report(cause, "unit " + std::to_string(unit) + ": address \"" + address +
                               "\" cannot name a folder; no measurements are recorded");
    return;
  }
  const std::string folder = events::MonthFolder(DataDir, address, now.month);
  // A link in the folder's place could lead anywhere: only a folder of its own is written to.
  if (!platform::IsPlainFolder(folder)) {
    // The unit folder too may have gone with DataDir, removed and made again
    // while the agent runs: made again here, recording resumes by itself.
    platform::CreateFolder(DataDir + address);  // nothing done where it is
    if (platform::CreateFolder(folder) && platform::IsPlainFolder(folder)) {
      errors().Clear(cause);
    } else {
      errors().Report(cause, "cannot create " + folder + " as a folder of its own; measurements of unit " +
                                 address + " are not recorded");
    }
    return;
  }
  const std::string path = folder + platform::YearMonthDayText(now) + ".CSV";
  const bool created = !platform::FileExists(path);
  events::AppendLine(errors(), cause, path,
                     created ? events::MeasurementHeaderLine(MessageCatalogue, CsvSeparator)
                             : events::MeasurementDataLine(platform::TimeText(now), record,
                                                           CsvSeparator));
}

}  // namespace kestra::core
