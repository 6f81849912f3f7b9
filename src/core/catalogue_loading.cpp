// KESTRAManager.ini and the language file, read once by the start-up.
#include "core/agent.h"
#include "platform/files.h"

namespace kestra::core {

using platform::OpenStatus;

namespace {
// The settings file is looked for in DataRoot, while the language file below is looked for in
// ExeDir.
constexpr const char* kManagerSettingsFile = "KESTRAManager.ini";
constexpr std::size_t kMaxCommunityLength = 64;
}  // namespace

void Agent::LoadMessageCatalogue() {
  std::string iniText;
  const std::string iniPath = DataRoot + kManagerSettingsFile;
  const OpenStatus iniStatus = platform::ReadWholeFile(iniPath, iniText);
  // Any other status leaves the debug flag, the community and the catalogue as they were. A
  // missing file still goes on to the parse and to the language file.
  if (iniStatus != OpenStatus::kOk && iniStatus != OpenStatus::kMissing) return;

  const events::ManagerSettings settings = events::ParseManagerSettings(iniText);
  DebugFlag = settings.DebugFlag;
  // The length is counted in bytes. A community of exactly 64 bytes is kept; one of 65 is
  // reported, and SnmpCommunity keeps its current value.
  if (settings.SnmpCommunity.size() <= kMaxCommunityLength) {
    SnmpCommunity = settings.SnmpCommunity;
  } else {
    errors_.Report("community", iniPath + ": SnmpCommunity is longer than 64 bytes; using the default");
  }

  const std::string languagePath = ExeDir + events::ChooseLanguage(settings, process_.systemLanguage) + ".txt";
  std::string languageText;
  if (platform::ReadWholeFile(languagePath, languageText) != OpenStatus::kOk) {
    // The catalogue and LanguageFile are left untouched, and the start-up ends here with
    // StartupDone still false.
    throw StepError("start-up: cannot read language file " + languagePath);
  }
  MessageCatalogue.LoadFrom(languageText);
  // LanguageFile is set only after a successful load, and AnnounceMonitoring names it.
  LanguageFile = languagePath;
}

}  // namespace kestra::core
