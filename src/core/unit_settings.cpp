// Per-unit settings from each unit's KESTRA.ini: the recording switch and
// the battery replacement date.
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
}  // namespace

void Agent::LoadUnitSettings() {
  for (std::size_t i = 0; i < UnitCount(); ++i) {
    const std::string& address = IPList[i];
    if (!IsUsableFolderName(address)) {
      errors_.Report("folder name: " + address,
                     "unit " + std::to_string(i) + ": address \"" + address +
                         "\" cannot name a folder; its settings are not loaded");
      continue;
    }
    const std::string folder = DataDir + address;
    if (!platform::FolderExists(folder) && !platform::CreateFolder(folder)) {
      throw StepError("settings: cannot create folder " + folder);
    }
    const std::string path = folder + platform::kPathSeparator + kSettingsFile;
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
