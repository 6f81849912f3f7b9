// Arbitrary bytes as a language file and as KESTRAManager.ini: every text is
// the rest of the first line carrying its key, bytes above 0x7F included, and
// the language chosen is one the rules name.
#include <string>

#include "events/message_catalogue.h"
#include "fuzz_agent.h"
#include "platform/text_lines.h"

namespace {

using namespace kestra;
using fuzzing::Require;

// The text of each key by a second route: later lines are overwritten by earlier ones.
std::array<std::string, events::kMessageCount> ExpectedTexts(const std::string& text) {
  std::array<std::string, events::kMessageCount> expected{};
  const platform::TextLines lines = platform::ParseLines(text);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::size_t equals = line->find('=');
    if (equals == std::string::npos) continue;
    for (std::size_t k = 0; k < events::kMessageCount; ++k) {
      if (platform::EqualsIgnoreCase(line->substr(0, equals), events::kMessageKeys[k])) {
        expected[k] = line->substr(equals + 1);
      }
    }
  }
  return expected;
}

void CheckLanguage(const events::ManagerSettings& settings, int systemLanguage) {
  const std::string name = events::ChooseLanguage(settings, systemLanguage);
  if (settings.Language == 1) {
    Require(name == "English", "Language 1 without English");
  } else if (!settings.DefLang.empty()) {
    Require(name == settings.DefLang, "DefLang not followed");
  } else {
    Require(name == "English" || name == "Chinese" || name == "Russian" || name == "Chinese_s", "unknown language");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  events::MessageCatalogue catalogue;
  catalogue.LoadFrom(text);
  const auto expected = ExpectedTexts(text);
  for (std::size_t k = 0; k < events::kMessageCount; ++k) {
    Require(catalogue.Text(events::kMessageKeys[k]) == expected[k], "text not the first line with its key");
  }

  const events::ManagerSettings settings = events::ParseManagerSettings(text);
  Require(!settings.SnmpCommunity.empty(), "empty community");
  for (int systemLanguage : {1028, 1033, 1049, 2052}) CheckLanguage(settings, systemLanguage);
  return 0;
}
