/*
 * Fills the catalogue's texts from a language file and looks them up by key. It also reads the
 * manager's settings from section Main and picks a language name from them and the system language
 * id.
 */
#include "events/message_catalogue.h"

#include "platform/ini_file.h"
#include "platform/text_lines.h"

namespace kestra::events {

const std::array<std::string_view, kMessageCount> kMessageKeys = {
    "Sta20", "Sta21", "Sta3",  "Sta4",  "Sta15", "Sta16", "Sta14", "Sta24", "Sta27", "Sta25",
    "Sta9",  "Sta39", "Dat0",  "Dat11", "Dat12", "Dat13", "Dat16", "Dat15", "Dat14", "Sta18",
    "Sta34", "Sta35", "Sta36", "Sta37", "Sta38", "Sta11", "Sta12", "Sta10", "Sta13", "Sta19",
    "Sta26", "Sta28", "Sta29", "Sta30", "Sta31", "Sta32", "Sta33"};

void MessageCatalogue::LoadFrom(std::string_view languageFileText) {
  const platform::TextLines lines = platform::ParseLines(languageFileText);
  for (std::size_t k = 0; k < kMessageCount; ++k) {
    // Each text is emptied first, so on a later load a key the new file lacks does not keep its
    // old text.
    texts_[k].clear();
    for (const std::string& line : lines) {
      const std::size_t equals = line.find('=');
      if (equals != std::string::npos &&
          platform::EqualsIgnoreCase(std::string_view(line).substr(0, equals), kMessageKeys[k])) {
        texts_[k] = line.substr(equals + 1);
        break;
      }
    }
  }
}

const std::string& MessageCatalogue::Text(std::string_view key) const {
  static const std::string kEmpty;
  for (std::size_t k = 0; k < kMessageCount; ++k) {
    // Unlike the matching in LoadFrom, this match is exact and case-sensitive.
    if (kMessageKeys[k] == key) return texts_[k];
  }
  return kEmpty;
}

ManagerSettings ParseManagerSettings(std::string_view iniText) {
  const platform::IniFile ini = platform::IniFile::Parse(iniText);
  ManagerSettings settings;
  auto integer = [&](std::string_view key) -> std::int64_t {
    const auto text = ini.Read("Main", key);
    // Hex is accepted here; a missing or unparsable value reads as 0.
    return text ? platform::ParseInteger(*text, true).value_or(0) : 0;
  };
  settings.DefLang = ini.Read("Main", "DefLang").value_or("");
  settings.Language = integer("Language");
  // Only the low 8 bits are kept: 257 gives 1.
  settings.DebugFlag = static_cast<std::uint8_t>(integer("DebugFlag") & 0xFF);
  // A missing or empty community leaves the default in place.
  if (auto community = ini.Read("Main", "SnmpCommunity"); community && !community->empty()) {
    settings.SnmpCommunity = *community;
  }
  return settings;
}

std::string ChooseLanguage(const ManagerSettings& settings, int systemLanguageId) {
  std::string name = settings.DefLang;
  if (name.empty()) {
    name = "English";
    switch (systemLanguageId) {
      case 1028: name = "Chinese"; break;
      case 1049: name = "Russian"; break;
      case 2052: name = "Chinese_s"; break;
      default: break;
    }
  }
  // Language 1 forces English even over a non-empty DefLang.
  if (settings.Language == 1) name = "English";
  return name;
}

}  // namespace kestra::events
