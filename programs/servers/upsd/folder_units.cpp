#include "servers/upsd/folder_units.h"

#include <algorithm>
#include <set>

#include "shared/mailbox_command.h"
#include "shared/unit_view.h"
#include "shared/working_folder.h"
#include "platform/date_text.h"
#include "platform/files.h"
#include "servers/upsd/command_handler.h"
#include "servers/upsd/unit_commands.h"
#include "servers/upsd/unit_variables.h"

namespace kestra::upsd {
namespace {

using status::UpsStatusRecord;
using working_folder::LoadOutcome;
using working_folder::UnitRow;

// LIST UPS's description: the display name (when there is one), the
// address, the position in IPList.txt and the folder. A control byte in them
// is shown escaped, as the log shows it: the protocol has no escape that
// would keep it from a client's terminal.
std::string Description(const UnitRow& row, const std::string& folder) {
  const bool unnamed = row.name.empty() || row.name == row.address;
  const std::string named = unnamed ? row.address : row.name + " at " + row.address;
  return servers::WithControlBytesEscaped(named + ", unit " + std::to_string(row.index) + " of " + folder);
}

}  // namespace

FolderUnits::FolderUnits(const std::vector<std::string>& folders, const platform::Clock& clock, std::string version,
                         servers::ServerLog& log)
    : clock_(clock), log_(log), version_(std::move(version)) {
  for (const std::string& folder : folders) folders_.push_back({platform::AsFolder(folder), {}, std::nullopt, ""});
  snapshot_.version = std::string(kServerName) + " " + version_;
}

void FolderUnits::Refresh() {
  const double now = platform::DateTimeNumber(clock_.Now());
  for (Folder& folder : folders_) ReadFolder(folder, now);
  BuildSnapshot(now);
}

void FolderUnits::ReadFolder(Folder& folder, double now) {
  working_folder::FolderStatus reading;
  working_folder::ReadProblem problem;
  const LoadOutcome outcome = working_folder::LoadFolderStatus(folder.path, 0, reading, problem);
  if (outcome == LoadOutcome::kFailed) {
    if (problem.text != folder.error) log_.Write(problem.text);
    folder.error = std::move(problem.text);
    folder.tableAgeSeconds.reset();
    return;
  }
  // Locked by the agent writing it: the last reading stands for this second,
  // but a table that stays locked grows old.
  if (outcome == LoadOutcome::kOk) {
    folder.reading = std::move(reading);
    folder.owners.Follow(folder.reading.units);
    folder.error.clear();
  }
  folder.tableAgeSeconds = working_folder::TableAgeSeconds(folder.path, now);
}

void FolderUnits::BuildSnapshot(double now) {
  snapshot_.units.clear();
  served_.clear();
  std::set<UnitId> listed;
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    const Folder& folder = folders_[f];
    for (const UnitRow& row : folder.reading.units) {
      UnitId unit = MakeUnitId(folder.path, row.address);
      // An address listed twice: the agent hears it in its first row only.
      if (!listed.insert(unit).second) continue;
      const bool ownRow = folder.owners.HistoryOf(row.index) == unit_view::RowHistory::kOwn;
      bool stale = true;
      const UpsStatusRecord& values = ValuesOf(unit, row, ownRow, folder, now, stale);
      snapshot_.units.push_back({"", Description(row, folder.path), stale, UnitVariables(values, now, version_),
                                 UnitCommands(values.DeviceKind), std::move(unit), row.name, row.index});
      served_.push_back({f, &row, ownRow});
    }
  }
  std::erase_if(ownReadings_, [&](const auto& reading) { return !listed.contains(reading.first); });
}

const UpsStatusRecord& FolderUnits::ValuesOf(const UnitId& unit, const UnitRow& row, bool ownRow, const Folder& folder,
                                             double now, bool& stale) {
  static const UpsStatusRecord kNeverRead{};
  if (ownRow) {
    stale = IsStale(row.record, folder.tableAgeSeconds);
    return ownReadings_[unit] = row.record;
  }
  const auto kept = ownReadings_.find(unit);
  if (kept == ownReadings_.end()) return kNeverRead;  // stale
  // As long as the agent would not call the unit lost.
  const unit_view::UnitView view = unit_view::ViewOf(
      kept->second, {now, folder.reading.units.size(), folder.tableAgeSeconds, unit_view::RowHistory::kOwn});
  stale = !view.current || view.silentSeconds.value_or(0) > view.lossAllowanceSeconds;
  return kept->second;
}

PostAttempt FolderUnits::TryPost(const UnitId& id, std::string_view command) {
  const auto found = std::find_if(snapshot_.units.begin(), snapshot_.units.end(),
                                  [&](const ServedUps& ups) { return ups.unit == id; });
  const std::optional<std::uint8_t> code = MailboxCode(command);
  if (found == snapshot_.units.end() || !code) return {PostOutcome::kNotSupported, "", ""};
  const ServedUnit& unit = served_[static_cast<std::size_t>(found - snapshot_.units.begin())];
  // The code names a row: until the agent has heard the unit in its new row,
  // its lists may still put another unit there.
  if (!unit.ownRow) {
    return {PostOutcome::kFailed, "",
            "its line in IPList.txt moved and the agent has not heard it there yet (kestra-cmd reload-lists has "
            "it read the lists again)"};
  }
  if (!AgentSends(*code, unit.row->record.DeviceKind)) return {PostOutcome::kNotSupported, "", ""};

  const std::string& folder = folders_[unit.folder].path;
  const command_tool::MailboxCommand mailboxCommand{
      *code, static_cast<std::uint8_t>(unit.row->index), 0,
      std::string(command) + " (code " + std::to_string(*code) + ") for unit " + std::to_string(unit.row->index) +
          " (" + unit.row->address + ")",
      ""};
  std::uint8_t pending = 0;
  const std::optional<command_tool::PostReport> written = command_tool::WriteCommandOnce(folder, mailboxCommand, pending);
  const std::string mailbox = folder + command_tool::kMailboxFileName;
  if (!written) {
    return {PostOutcome::kBusy, "",
            pending != 0 ? "an earlier code (" + std::to_string(pending) + ") still waits in " + mailbox
                         : mailbox + " is locked by another program"};
  }
  if (written->result != command_tool::PostResult::kWritten) return {PostOutcome::kFailed, "", written->message};
  return {PostOutcome::kWritten, mailbox, written->warning};
}

bool FolderUnits::Taken(const std::string& mailbox) {
  platform::OpenStatus status = platform::OpenStatus::kOk;
  return command_tool::ReadWaitingCode(mailbox, status) == 0;
}

}  // namespace kestra::upsd
