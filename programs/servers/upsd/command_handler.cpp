// Each command as a row of one table: its name, the words it needs and the
// function that answers it.
#include "servers/upsd/command_handler.h"

#include <algorithm>
#include <string_view>

#include "servers/upsd/protocol_line.h"

namespace kestra::upsd {
namespace {

using Words = std::vector<std::string>;

// What `HELP` lists: the commands of the protocol's servers.
constexpr char kHelpLine[] = "Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS";

// The entry of `entries` (units, variables, commands) called `name`; null when none is.
template <typename Entry>
const Entry* FindNamed(const std::vector<Entry>& entries, std::string_view name) {
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return SameWord(entry.name, name); });
  return found == entries.end() ? nullptr : &*found;
}

std::string VariableLine(const std::string& ups, const std::string& variable, const std::string& value) {
  return "VAR " + ups + " " + variable + " " + QuoteValue(value) + "\n";
}

// A command whose words are [command, subcommand, UPS, ...]: `answer` runs
// only for a known unit that is not stale.
template <typename Answer>
std::string ForFreshUps(const Words& words, const ServerSnapshot& snapshot, Answer answer) {
  const ServedUps* ups = FindUps(snapshot, words[2]);
  if (ups == nullptr) return ErrorReply("UNKNOWN-UPS");
  if (ups->stale) return ErrorReply("DATA-STALE");
  return answer(*ups);
}

// [command, subcommand, UPS, VARIABLE, ...]: `answer` builds the reply from
// the variable. Only a word that matched a served name is echoed, so no
// reply carries a byte that the client could use to break the reply's words.
template <typename Answer>
std::string ForVariable(const Words& words, const ServerSnapshot& snapshot, Answer answer) {
  return ForFreshUps(words, snapshot, [&](const ServedUps& ups) {
    const UpsVariable* variable = FindNamed(ups.variables, words[3]);
    return variable == nullptr ? ErrorReply("VAR-NOT-SUPPORTED") : answer(*variable);
  });
}

std::string GetVar(const Words& words, const ServerSnapshot& snapshot) {
  return ForVariable(words, snapshot, [&](const UpsVariable& v) { return VariableLine(words[2], words[3], v.value); });
}

std::string GetType(const Words& words, const ServerSnapshot& snapshot) {
  return ForVariable(words, snapshot,
                     [&](const UpsVariable& v) { return "TYPE " + words[2] + " " + words[3] + " " + v.type + "\n"; });
}

std::string GetDesc(const Words& words, const ServerSnapshot& snapshot) {
  return ForVariable(words, snapshot, [&](const UpsVariable& v) {
    return "DESC " + words[2] + " " + words[3] + " " + QuoteValue(v.description) + "\n";
  });
}

std::string GetCmdDesc(const Words& words, const ServerSnapshot& snapshot) {
  return ForFreshUps(words, snapshot, [&](const ServedUps& ups) {
    const UpsCommand* command = FindNamed(ups.commands, words[3]);
    if (command == nullptr) return ErrorReply("CMD-NOT-SUPPORTED");
    return "CMDDESC " + words[2] + " " + words[3] + " " + QuoteValue(command->description) + "\n";
  });
}

// "BEGIN LIST <query>", the lines, "END LIST <query>"; the query is the
// subcommand and then `arguments` words from the UPS name on, as the client
// wrote them.
std::string ListReply(std::string_view subcommand, const Words& words, std::size_t arguments,
                      const std::string& lines) {
  std::string query(subcommand);
  for (std::size_t i = 2; i < 2 + arguments; ++i) query += " " + words[i];
  return "BEGIN LIST " + query + "\n" + lines + "END LIST " + query + "\n";
}

std::string GetUpsDesc(const Words& words, const ServerSnapshot& snapshot) {
  const ServedUps* ups = FindUps(snapshot, words[2]);
  if (ups == nullptr) return ErrorReply("UNKNOWN-UPS");
  return "UPSDESC " + words[2] + " " + QuoteValue(ups->description) + "\n";
}

std::string ListUps(const Words& words, const ServerSnapshot& snapshot) {
  std::string lines;
  for (const ServedUps& ups : snapshot.units) lines += "UPS " + ups.name + " " + QuoteValue(ups.description) + "\n";
  return ListReply("UPS", words, 0, lines);
}

std::string ListVar(const Words& words, const ServerSnapshot& snapshot) {
  return ForFreshUps(words, snapshot, [&](const ServedUps& ups) {
    std::string lines;
    for (const UpsVariable& variable : ups.variables) lines += VariableLine(words[2], variable.name, variable.value);
    return ListReply("VAR", words, 1, lines);
  });
}

std::string ListCmd(const Words& words, const ServerSnapshot& snapshot) {
  return ForFreshUps(words, snapshot, [&](const ServedUps& ups) {
    std::string lines;
    for (const UpsCommand& command : ups.commands) lines += "CMD " + words[2] + " " + command.name + "\n";
    return ListReply("CMD", words, 1, lines);
  });
}

// LIST RW: no variable can be set.
std::string ListWritable(const Words& words, const ServerSnapshot& snapshot) {
  return ForFreshUps(words, snapshot, [&](const ServedUps&) { return ListReply("RW", words, 1, ""); });
}

// LIST ENUM and LIST RANGE: the values a variable can be set to, none.
std::string ListEnum(const Words& words, const ServerSnapshot& snapshot) {
  return ForVariable(words, snapshot, [&](const UpsVariable&) { return ListReply("ENUM", words, 2, ""); });
}

std::string ListRange(const Words& words, const ServerSnapshot& snapshot) {
  return ForVariable(words, snapshot, [&](const UpsVariable&) { return ListReply("RANGE", words, 2, ""); });
}

std::string Version(const Words&, const ServerSnapshot& snapshot) { return snapshot.version + "\n"; }
std::string ProtocolVersion(const Words&, const ServerSnapshot&) { return std::string(kProtocolVersion) + "\n"; }
std::string Help(const Words&, const ServerSnapshot&) { return std::string(kHelpLine) + "\n"; }

struct CommandRule {
  std::string_view command;
  std::string_view subcommand;  // empty for a command without one
  std::size_t minWords;         // including the command (and subcommand)
  std::size_t maxWords;         // more are refused; kAnyWords ignores them
  std::string (*answer)(const Words&, const ServerSnapshot&);
};

constexpr std::size_t kAnyWords = static_cast<std::size_t>(-1);

constexpr CommandRule kRules[] = {
    {"VER", "", 1, 1, Version},
    {"NETVER", "", 1, 1, ProtocolVersion},
    {"PROTVER", "", 1, 1, ProtocolVersion},
    {"HELP", "", 1, 1, Help},
    {"GET", "VAR", 4, kAnyWords, GetVar},
    {"GET", "TYPE", 4, kAnyWords, GetType},
    {"GET", "DESC", 4, kAnyWords, GetDesc},
    {"GET", "CMDDESC", 4, kAnyWords, GetCmdDesc},
    {"GET", "UPSDESC", 3, kAnyWords, GetUpsDesc},
    {"LIST", "UPS", 2, kAnyWords, ListUps},
    {"LIST", "VAR", 3, kAnyWords, ListVar},
    {"LIST", "RW", 3, kAnyWords, ListWritable},
    {"LIST", "CMD", 3, kAnyWords, ListCmd},
    {"LIST", "ENUM", 4, kAnyWords, ListEnum},
    {"LIST", "RANGE", 4, kAnyWords, ListRange},
};

}  // namespace

std::string ErrorReply(std::string_view word) { return "ERR " + std::string(word) + "\n"; }

const ServedUps* FindUps(const ServerSnapshot& snapshot, std::string_view name) {
  return FindNamed(snapshot.units, name);
}

std::string ReplyTo(const Words& words, const ServerSnapshot& snapshot) {
  if (words.empty()) return ErrorReply("UNKNOWN-COMMAND");
  bool commandKnown = false;
  for (const CommandRule& rule : kRules) {
    if (!SameWord(words[0], rule.command)) continue;
    commandKnown = true;
    if (!rule.subcommand.empty() && (words.size() < 2 || !SameWord(words[1], rule.subcommand))) continue;
    if (words.size() < rule.minWords || words.size() > rule.maxWords) return ErrorReply("INVALID-ARGUMENT");
    return rule.answer(words, snapshot);
  }
  // A known command with a missing or unknown subcommand.
  return ErrorReply(commandKnown ? "INVALID-ARGUMENT" : "UNKNOWN-COMMAND");
}

}  // namespace kestra::upsd
