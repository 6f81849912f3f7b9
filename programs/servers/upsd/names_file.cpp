// The names file's rules, each check with its message.
#include "servers/upsd/names_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "status/working_folder_files.h"
#include "platform/files.h"
#include "platform/folder_access.h"
#include "servers/upsd/protocol_line.h"

namespace kestra::upsd {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Cuts a names-file line at runs of spaces, tabs and carriage returns, so no word is ever empty.
// Because the file is read in binary, a CRLF line ending leaves a '\r' here, and it is dropped as
// a blank. For example, "  a\tb\r" gives "a" and "b".
std::vector<std::string_view> BlankSeparatedWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

// Only graphic ASCII passes: space, control bytes and bytes of 0x7F or above fail. Empty text
// passes.
bool IsPrintable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// `word` in quotes when it can be shown as it is; otherwise a description.
std::string Shown(std::string_view word) {
  // Non-printable bytes are described rather than echoed, which keeps the "FILE:LINE: reason"
  // message on one line.
  if (!IsPrintable(word)) return "a word with bytes that are not printable ASCII";
  std::string quoted(1, '"');  // appended, not concatenated: mingw-w64's GCC 12 warns falsely on the latter
  quoted.append(word);
  quoted += '"';
  return quoted;
}

// Why one line's words cannot pin a name; empty when they can.
std::string LineProblem(const std::vector<std::string_view>& words) {
  // Checks run in order, and only the first failing one is reported.
  if (words.size() != 3) {
    return "expected NAME FOLDER ADDRESS, found " + std::to_string(words.size()) + " word(s)";
  }
  if (!IsValidUpsName(words[0])) {
    return Shown(words[0]) + " is not a UPS name: letters, digits, '_', '-' and '.', starting and ending with a "
           "letter or digit, at most " + std::to_string(kMaxBaseNameBytes) + " bytes";
  }
  if (!IsPrintable(words[1])) return "the folder is " + Shown(words[1]);
  // The address must pass the IPList.txt entry check and also be printable. The reason from that
  // check is added in parentheses only when it gave one.
  if (const std::string problem = status::FolderNameProblem(words[2]); !problem.empty() || !IsPrintable(words[2])) {
    return "the address " + Shown(words[2]) + " cannot be an IPList.txt entry" +
           (problem.empty() ? "" : " (" + problem + ")");
  }
  return "";
}

}  // namespace

bool ParseNames(std::string_view text, const std::string& fileName, std::vector<PinnedName>& names,
                std::string& error) {
  std::vector<PinnedName> parsed;
  // Keyed by the lowered name, so "UPS1" and "ups1" collide. The value is the earlier line's
  // number, for the message.
  std::map<std::string, std::size_t> lineOfName;  // by LowerWord
  std::map<UnitId, std::size_t> lineOfUnit;
  std::size_t number = 0;  // of the line, from 1
  const auto fail = [&](const std::string& why) {
    error = fileName + ":" + std::to_string(number) + ": " + why;
    return false;
  };
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::vector<std::string_view> words = BlankSeparatedWords(text.substr(start, end - start));
    start = end + 1;
    ++number;
    // Only a first word starting with '#' marks a comment here. A '#' in a later word is kept as
    // part of that word.
    if (words.empty() || words[0].starts_with('#')) continue;
    if (const std::string problem = LineProblem(words); !problem.empty()) return fail(problem);
    // The folder goes through AsFolder so that it compares with the served paths, which are made
    // the same way.
    PinnedName pin{std::string(words[0]), MakeUnitId(platform::AsFolder(std::string(words[1])), words[2])};
    if (const auto [at, added] = lineOfName.emplace(LowerWord(pin.name), number); !added) {
      return fail("the name " + Shown(pin.name) + " is given on line " + std::to_string(at->second) + " already");
    }
    if (const auto [at, added] = lineOfUnit.emplace(pin.unit, number); !added) {
      return fail("the unit " + Described(pin.unit) + " is named on line " + std::to_string(at->second) + " already");
    }
    parsed.push_back(std::move(pin));
  }
  // `names` changes only when the whole file parses. On any fault it keeps what it held.
  names = std::move(parsed);
  return true;
}

bool LoadNames(const std::string& path, bool mayBeMissing, std::vector<PinnedName>& names, std::string& error) {
  std::error_code ignored;
  // The error_code form means a failed check counts as missing rather than throwing.
  if (!std::filesystem::exists(path, ignored)) {
    if (!mayBeMissing) error = path + ": no such file";
    names.clear();
    return mayBeMissing;
  }
  std::ifstream file(path, std::ios::binary);
  // This catches a path that exists but is not a file, or one that cannot be opened.
  if (!platform::FileExists(path) || !file) {
    error = path + ": cannot be read: " + platform::WhyNotOpened(path);
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return ParseNames(text.str(), path, names, error);
}

}  // namespace kestra::upsd
