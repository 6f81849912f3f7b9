/*
 * Parses INI text into ordered sections of key and value pairs, looks up and sets values by
 * case-insensitive names, and writes the whole back as CR LF text. It also reads the integers such
 * files hold, limited to 32 bits.
 */
#include "platform/ini_file.h"

#include <charconv>

#include "platform/text_lines.h"

namespace kestra::platform {
namespace {

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  Section* current = nullptr;
  for (const std::string& rawLine : ParseLines(text)) {
    const std::string_view line = Trim(rawLine);
    // Only ';' starts a comment, and only as the first character after blanks.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      current = ini.FindSection(name);
      // A repeated header reopens the earlier section, so "[A] x=1 [B] [a] y=2" leaves x and y
      // both in A.
      if (current == nullptr) current = &ini.sections_.emplace_back(Section{std::string(name), {}});
      continue;
    }
    // Split at the first '=': "k = v=1" gives key "k" and value "v=1".
    const std::size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    // Parsed duplicate keys are both kept; Read and Write only ever find the first.
    current->entries.push_back(
        Entry{std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1)))});
  }
  return ini;
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  for (Section& section : sections_) {
    if (EqualsIgnoreCase(section.name, name)) return &section;
  }
  return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  // Reuses the non-const lookup, which only searches and changes nothing.
  return const_cast<IniFile*>(this)->FindSection(name);
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  if (const Section* found = FindSection(section)) {
    for (const Entry& entry : found->entries) {
      if (EqualsIgnoreCase(entry.key, key)) return entry.value;
    }
  }
  return std::nullopt;
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  Section* found = FindSection(section);
  if (found == nullptr) found = &sections_.emplace_back(Section{std::string(section), {}});
  for (Entry& entry : found->entries) {
    if (EqualsIgnoreCase(entry.key, key)) {
      entry.value = value;
      return;
    }
  }
  found->entries.push_back(Entry{std::string(key), std::string(value)});
}

std::string IniFile::Serialize() const {
  std::string text;
  for (const Section& section : sections_) {
    text += "[" + section.name + "]\r\n";
    for (const Entry& entry : section.entries) text += entry.key + "=" + entry.value + "\r\n";
    // Every section, the last included, ends with an empty line.
    text += "\r\n";
  }
  return text;
}

std::optional<std::int64_t> ParseInteger(std::string_view text, bool allowHex) {
  bool negative = false;
  // The sign comes before any hex prefix: "-0x10" is -16, while "0x-10" fails because from_chars
  // into an unsigned type takes no sign.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (allowHex && text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (allowHex && (text.starts_with("0x") || text.starts_with("0X"))) {
    base = 16;
    text.remove_prefix(2);
  }
  // "", "-" and a bare "0x" are no integer.
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Anything left over, such as "12abc" or a trailing blank, rejects the whole text.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Hexadecimal spells the 32 bits; decimal must fit a signed 32-bit integer.
  if (base == 16) {
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    // The low 32 bits are read as signed: "0xFFFFFFFF" gives -1, and "-0xFFFFFFFF" gives 1.
    const auto bits = static_cast<std::int64_t>(static_cast<std::int32_t>(magnitude));
    return negative ? -bits : bits;
  }
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  // The range is -2147483648 to 2147483647: "-2147483648" passes, while "2147483648" fails the
  // value test.
  if (magnitude > 0x80000000ull || value > 0x7FFFFFFF) return std::nullopt;
  return value;
}

}  // namespace kestra::platform
