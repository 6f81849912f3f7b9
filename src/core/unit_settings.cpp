// Per-unit settings from each unit's KESTRA.ini: the recording switch and
// the battery replacement date.
#include <optional>

#include "core/agent.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace kestra::core {

using platform::OpenStatus;

namespace {
constexpr const char* kSettingsFile = "KESTRA.ini";
constexpr std::int32_t kBatteryLifeDays = 1095;

std::int64_t IniInteger(const platform::IniFile& ini, std::string_view section, std::string_view key) {
  const auto text = ini.Read(section, key);
  return text ? platform::ParseInteger(*text, /*allowHex=*/false).value_or(0) : 0;
}

// The unit's folder, made when missing. A unit whose address cannot name a
// folder (among them the names of DataDir's own files, which may not exist
// yet), or whose folder cannot be made (a name longer than the file system
// allows, a file of DataDir in its way), has none: it is reported once and
// gets no settings and no recording, while it is still polled and every
// other unit goes on.
std::optional<std::string> UnitFolder(const StationLists& lists, std::size_t unit, platform::ErrorLog& errors) {
  const std::string& address = lists.IPList[unit];
  if (const std::string problem = FolderNameProblem(address); !problem.empty()) {
    errors.Report("folder name: " + address, "unit " + std::to_string(unit) + ": address \"" + address + "\" " +
                                                 problem + "; its settings are not loaded and it is not recorded");
    return std::nullopt;
  }
  const std::string folder = lists.UnitFolder(unit);
  const std::string cause = "unit folder: " + folder;
  if (!platform::FolderExists(folder) && !platform::CreateFolder(folder)) {
    errors.Report(cause, "unit " + std::to_string(unit) + ": cannot create folder " + folder +
                             "; its settings are not loaded and it is not recorded");
    return std::nullopt;
  }
  errors.Clear(cause);
  return folder;
}

}  // namespace

void Agent::LoadUnitSettings() {
  for (std::size_t i = 0; i < UnitCount(); ++i) {
    const std::optional<std::string> folder = UnitFolder(Lists, i, errors_);
    if (!folder) {
      // Not recorded, as reported: no switch left from before, or from the
      // unit that held this index before a reload.
      RecordSetting[i].Enable = 0;
      continue;
    }
    const std::string path = *folder + platform::kPathSeparator + kSettingsFile;
    std::string text;
    const OpenStatus status = platform::ReadWholeFile(path, text);
    if (status != OpenStatus::kOk && status != OpenStatus::kMissing) continue;

    platform::IniFile ini = platform::IniFile::Parse(text);
    RecordSetting[i].Enable = static_cast<std::uint8_t>(IniInteger(ini, "Record", "Enable") & 0xFF);
    status::UpsStatusRecord& record = Record(i);
    record.BatteryDate = static_cast<std::uint16_t>(IniInteger(ini, "Setting", "BatteryDate") & 0xFFFF);
    if (record.BatteryDate != 0) continue;

    const std::int32_t today = platform::DateNumber(clock_.Now());
    record.BatteryDate = static_cast<std::uint16_t>((today + kBatteryLifeDays) & 0xFFFF);
    ini.Write("Setting", "BatteryDate", std::to_string(record.BatteryDate));
    // An unwritable file would fail every later pass the same way: the date
    // holds in memory for this run and the file is tried again at the next pass.
    if (platform::WriteWholeFile(path, ini.Serialize())) {
      errors_.Clear("settings write: " + path);
    } else {
      errors_.Report("settings write: " + path, "cannot write " + path);
    }
  }
}

}  // namespace kestra::core
