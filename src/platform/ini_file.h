// An INI file held in memory: read by section and key, changed, written whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestra::platform {

class IniFile {
 public:
  // Sections open at "[Name]" lines; "Key=Value" lines belong to the section
  // above them. Empty lines, ";" comments and lines before the first section
  // are dropped. Names match regardless of letter case.
  static IniFile Parse(std::string_view text);

  std::optional<std::string> Read(std::string_view section, std::string_view key) const;

  // Sets a value; a new key goes last in its section, a new section after the others.
  void Write(std::string_view section, std::string_view key, std::string_view value);

  // Every section in order: "[Name]", its Key=Value lines, one empty line; CR LF throughout.
  std::string Serialize() const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
};

// A decimal integer with optional sign, within 32 bits; with `allowHex` also
// hexadecimal after "0x" or "$". Anything else is no integer.
std::optional<std::int64_t> ParseInteger(std::string_view text, bool allowHex);

}  // namespace kestra::platform
