// The users file as one table of settings, each with the rule that reads its
// values.
#include "servers/upsd/users_file.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/folder_access.h"
#include "servers/upsd/protocol_line.h"

namespace kestra::upsd {
namespace {

using Words = std::vector<std::string>;

// [key, value...] from "key = value", "key=value", "key =value" or "key value".
Words KeyAndValues(Words words) {
  if (const std::size_t equals = words[0].find('='); equals != std::string::npos) {
    std::string value = words[0].substr(equals + 1);
    words[0].resize(equals);
    if (!value.empty()) words.insert(words.begin() + 1, value);
    return words;
  }
  if (words.size() > 1 && words[1].starts_with('=')) {
    words[1].erase(0, 1);
    if (words[1].empty()) words.erase(words.begin() + 1);
  }
  return words;
}

// Each rule reads the values (words after the key) into the rights; an
// empty text means done, otherwise it is the fault.
std::string ReadPassword(const Words& values, UserRights& rights) {
  if (values.size() != 1) return "password takes one word without blanks (upsmon sends it unquoted)";
  rights.password = values[0];
  return "";
}

std::string ReadMonitorRole(const Words& values, UserRights& rights) {
  const std::string role = values.size() == 1 ? LowerWord(values[0]) : "";
  if (role == "primary" || role == "master") {
    rights.monitor = MonitorRole::kPrimary;
  } else if (role == "secondary" || role == "slave") {
    rights.monitor = MonitorRole::kSecondary;
  } else {
    return "upsmon takes primary or secondary";
  }
  return "";
}

std::string ReadCommands(const Words& values, UserRights& rights) {
  if (values.empty()) return "instcmds needs a command name or all";
  for (const std::string& value : values) {
    const std::string command = LowerWord(value);
    if (command == "all") {
      rights.allCommands = true;
    } else {
      rights.commands.insert(command);
    }
  }
  return "";
}

std::string ReadActions(const Words& values, UserRights& rights) {
  if (values.empty()) return "actions needs SET or FSD";
  for (const std::string& value : values) {
    const std::string action = LowerWord(value);
    if (action == "fsd") {
      rights.mayForceShutdown = true;
    } else if (action == "set") {
      rights.maySet = true;
    } else {
      return "unknown action " + value + " (SET, FSD)";
    }
  }
  return "";
}

struct SettingRule {
  std::string_view key;
  std::string (*read)(const Words& values, UserRights& rights);
};

constexpr SettingRule kSettings[] = {
    {"password", ReadPassword},
    {"upsmon", ReadMonitorRole},
    {"instcmds", ReadCommands},
    {"actions", ReadActions},
};

// "[name]" as the only word: the user's name, otherwise nothing.
std::optional<std::string> SectionName(const Words& words) {
  if (words.size() != 1 || words[0].size() < 2 || !words[0].starts_with('[') || !words[0].ends_with(']')) {
    return std::nullopt;
  }
  return words[0].substr(1, words[0].size() - 2);
}

std::string ReadSetting(const Words& words, UserRights& rights) {
  const Words setting = KeyAndValues(words);
  const std::string key = LowerWord(setting[0]);
  for (const SettingRule& rule : kSettings) {
    if (key == rule.key) return rule.read(Words(setting.begin() + 1, setting.end()), rights);
  }
  constexpr const char* kKnown = " (password, upsmon, instcmds, actions)";
  // A word alone may be a password run into its key ("passwordS3cret"), or a
  // password on a line of its own: only a key that values follow is named.
  if (setting.size() == 1) {
    return std::string("unknown setting without a value, not shown in case it holds a password") + kKnown;
  }
  return "unknown setting " + setting[0] + kKnown;
}

// One line's words into `users`; `current` is the section being read.
std::string ReadLine(const Words& words, Users& users, UserRights*& current) {
  if (const auto name = SectionName(words)) {
    if (name->empty()) return "a user's name is empty";
    const auto [entry, added] = users.byName.try_emplace(*name);
    if (!added) return "user " + *name + " is defined twice";
    current = &entry->second;
    return "";
  }
  if (current == nullptr) return "a setting before the first [user] line";
  return ReadSetting(words, *current);
}

std::string LineFault(LineError error) {
  switch (error) {
    case LineError::kUnterminatedQuote: return "a quote is not closed";
    case LineError::kDanglingEscape: return "the line ends with a backslash";
    case LineError::kTooLong: return "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes";
    case LineError::kNone: break;
  }
  return "";
}

}  // namespace

bool ParseUsers(std::string_view text, const std::string& fileName, Users& users, std::string& error) {
  Users parsed;
  UserRights* current = nullptr;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = std::min(text.find('\n'), text.size());
    const SplitLine line = SplitProtocolLine(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    std::string fault = LineFault(line.error);
    if (fault.empty() && !line.words.empty()) fault = ReadLine(line.words, parsed, current);
    if (!fault.empty()) {
      error = fileName + ":" + std::to_string(number) + ": " + fault;
      return false;
    }
  }
  users = std::move(parsed);
  return true;
}

bool SameSecret(std::string_view a, std::string_view b) {
  // Every byte of the longer text is looked at, whatever matched before.
  const std::size_t length = std::max(a.size(), b.size());
  unsigned difference = a.size() == b.size() ? 0U : 1U;
  for (std::size_t i = 0; i < length; ++i) {
    const auto left = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
    const auto right = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    difference |= static_cast<unsigned>(left ^ right);
  }
  return difference == 0;
}

const UserRights* Authenticate(const Users& users, std::string_view name, std::string_view password) {
  const auto found = users.byName.find(name);
  if (found == users.byName.end()) return nullptr;
  const bool same = SameSecret(found->second.password, password);
  return same && !found->second.password.empty() ? &found->second : nullptr;
}

bool LoadUsers(const std::string& path, bool mayBeMissing, Users& users, std::string& error) {
  std::string text;
  // No lock: an administrator's editor or another program that locks the
  // file must not stop the server's start or its reload.
  switch (platform::ReadUnlockedFile(path, text)) {
    case platform::OpenStatus::kOk: return ParseUsers(text, path, users, error);
    case platform::OpenStatus::kMissing:
      if (mayBeMissing) {
        users = Users();
        return true;
      }
      error = path + ": no such file";
      return false;
    case platform::OpenStatus::kBusy:
    case platform::OpenStatus::kFailed: break;
  }
  error = path + ": cannot be read: " + platform::WhyNotOpened(path);
  return false;
}

}  // namespace kestra::upsd
