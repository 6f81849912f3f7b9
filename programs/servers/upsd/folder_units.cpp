#include "servers/upsd/folder_units.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

#include "shared/mailbox_command.h"
#include "shared/unit_view.h"
#include "shared/working_folder.h"
#include "platform/date_text.h"
#include "platform/files.h"
#include "servers/upsd/command_handler.h"
#include "servers/upsd/protocol_line.h"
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

// Whether each row is the first to list its address: the agent hears an
// address listed twice in its first row only.
std::vector<bool> FirstListings(const std::vector<UnitRow>& rows) {
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return WordBefore(rows[a].address, rows[b].address); });
  std::vector<bool> first(rows.size(), true);
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (SameWord(rows[order[i - 1]].address, rows[order[i]].address)) first[order[i]] = false;
  }
  return first;
}

// The units of the last snapshot, each taken over once by the same unit in
// the next: found at the same position while the lists stay as they were,
// else through an index made at the first unit that moved.
class EarlierUnits {
 public:
  explicit EarlierUnits(const std::vector<ServedUps>& units) : units_(units), taken_(units.size(), false) {}

  // Where the unit at `address` in `folder` was, if it was served and not
  // taken yet; `expected` is where it was if nothing moved.
  std::optional<std::size_t> Take(const std::string& folder, const std::string& address, std::size_t expected) {
    if (expected < units_.size() && !taken_[expected] && units_[expected].unit.folder == folder &&
        SameWord(units_[expected].unit.address, address)) {
      return Mark(expected);
    }
    if (!indexed_) {
      for (std::size_t i = 0; i < units_.size(); ++i) {
        if (!taken_[i]) index_.emplace(units_[i].unit, i);
      }
      indexed_ = true;
    }
    const auto found = index_.find(MakeUnitId(folder, address));
    if (found == index_.end() || taken_[found->second]) return std::nullopt;
    return Mark(found->second);
  }

 private:
  std::size_t Mark(std::size_t position) {
    taken_[position] = true;
    return position;
  }

  const std::vector<ServedUps>& units_;
  std::vector<bool> taken_;
  std::map<UnitId, std::size_t> index_;  // of the units not taken when it was made
  bool indexed_ = false;
};

}  // namespace

FolderUnits::FolderUnits(const std::vector<std::string>& folders, const platform::Clock& clock, std::string version,
                         servers::ServerLog& log, VariablesBuilder buildVariables)
    : clock_(clock), log_(log), version_(std::move(version)), buildVariables_(std::move(buildVariables)) {
  for (const std::string& folder : folders) folders_.push_back({platform::AsFolder(folder), {}, std::nullopt, ""});
  snapshot_.version = std::string(kServerName) + " " + version_;
}

bool FolderUnits::Refresh() {
  const double now = platform::DateTimeNumber(clock_.Now());
  for (Folder& folder : folders_) ReadFolder(folder, now);
  return BuildSnapshot(now);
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

bool FolderUnits::BuildSnapshot(double now) {
  std::vector<ServedUps> before = std::exchange(snapshot_.units, {});
  const std::vector<ServedUnit> builtBefore = std::exchange(served_, {});
  snapshot_.units.reserve(before.size());
  served_.reserve(before.size());
  EarlierUnits earlier(before);
  bool changed = false;
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    const Folder& folder = folders_[f];
    const std::vector<bool> first = FirstListings(folder.reading.units);
    for (std::size_t r = 0; r < first.size(); ++r) {
      if (!first[r]) continue;
      const UnitRow& row = folder.reading.units[r];
      const std::size_t position = snapshot_.units.size();
      const std::optional<std::size_t> kept = earlier.Take(folder.path, row.address, position);
      ServedUnit unit{f, &row, folder.owners.HistoryOf(row.index) == unit_view::RowHistory::kOwn, {},
                      kept ? builtBefore[*kept].ownReading : std::nullopt};
      bool stale = true;
      const UpsStatusRecord values = ValuesOf(unit, folder, now, stale);
      unit.inputs = InputsOfVariables(values, now);
      if (kept && builtBefore[*kept].inputs == unit.inputs && before[*kept].displayName == row.name &&
          before[*kept].index == row.index) {
        changed = changed || *kept != position || before[*kept].stale != stale;
        snapshot_.units.push_back(std::move(before[*kept]));
        snapshot_.units.back().stale = stale;
      } else {
        changed = true;
        snapshot_.units.push_back({"", Description(row, folder.path), stale, buildVariables_(values, now, version_),
                                   UnitCommands(values.DeviceKind), MakeUnitId(folder.path, row.address), row.name,
                                   row.index});
      }
      served_.push_back(std::move(unit));
    }
  }
  return changed || snapshot_.units.size() != before.size();
}

UpsStatusRecord FolderUnits::ValuesOf(ServedUnit& unit, const Folder& folder, double now, bool& stale) {
  if (unit.ownRow) {
    unit.ownReading = unit.row->record;
    stale = IsStale(unit.row->record, folder.tableAgeSeconds);
    return unit.row->record;
  }
  if (!unit.ownReading) return {};  // never read: stale
  // As long as the agent would not call the unit lost.
  const unit_view::UnitView view = unit_view::ViewOf(
      *unit.ownReading, {now, folder.reading.units.size(), folder.tableAgeSeconds, unit_view::RowHistory::kOwn});
  stale = !view.current || view.silentSeconds.value_or(0) > view.lossAllowanceSeconds;
  return *unit.ownReading;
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
