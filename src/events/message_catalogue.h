// The 37 texts of the agent's event log and measurement headers, in the
// manager's language.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestra::events {

inline constexpr std::size_t kMessageCount = 37;

// The keys in the order they are loaded.
extern const std::array<std::string_view, kMessageCount> kMessageKeys;

class MessageCatalogue {
 public:
  // Fills every key from a language file's text: the first line whose part
  // before its first "=" equals the key (ignoring case) gives the rest of the
  // line, untrimmed; a key no line carries stays empty.
  void LoadFrom(std::string_view languageFileText);

  // The text of a key; empty for an unknown or unloaded key.
  const std::string& Text(std::string_view key) const;

 private:
  std::array<std::string, kMessageCount> texts_{};
};

// What KESTRAManager.ini, section Main, says.
struct ManagerSettings {
  std::string DefLang;
  std::int64_t Language = 0;
  std::uint8_t DebugFlag = 0;
  std::string SnmpCommunity = "public";
};

ManagerSettings ParseManagerSettings(std::string_view iniText);

// "English", "Chinese", "Russian", "Chinese_s" or DefLang, by the rules of
// the language choice.
std::string ChooseLanguage(const ManagerSettings& settings, int systemLanguageId);

}  // namespace kestra::events
