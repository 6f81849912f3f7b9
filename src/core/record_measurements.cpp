// The recording step: a measurement line of the unit of the tick, when its
// recording is switched on.
#include "core/agent.h"
#include "events/append_line.h"
#include "events/measurement_recording.h"
#include "platform/date_text.h"
#include "platform/files.h"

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

  const std::string& address = Lists.IPList[unit];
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
    platform::CreateFolder(Lists.UnitFolder(unit));  // nothing done where it is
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
