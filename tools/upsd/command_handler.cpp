// Each command as a row of one table: its name, the words it needs and the
// function that answers it.
#include "upsd/command_handler.h"

#include <algorithm>
#include <string_view>

#include "upsd/protocol_line.h"

namespace kestra::upsd {
namespace {

using Words = std::vector<std::string>;

// What `HELP` lists: the commands of the protocol's servers.
constexpr char kHelpLine[] = "Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS";

std::string Error(std::string_view word) { return "ERR " + std::string(word) + "\n"; }

const ServedUps* FindUps(const ServerSnapshot& snapshot, std::string_view name) {
  const auto found = std::find_if(snapshot.units.begin(), snapshot.units.end(),
                                  [&](const ServedUps& ups) { return SameWord(ups.name, name); });
  return found == snapshot.units.end() ? nullptr : &*found;
}

const UpsVariable* FindVariable(const ServedUps& ups, std::string_view name) {
  const auto found = std::find_if(ups.variables.begin(), ups.variables.end(),
                                  [&](const UpsVariable& variable) { return SameWord(variable.name, name); });
  return found == ups.variables.end() ? nullptr : &*found;
}

std::string VariableLine(const std::string& ups, const std::string& variable, const std::string& value) {
  return "VAR " + ups + " " + variable + " " + QuoteValue(value) + "\n";
}

// A command whose words are [command, subcommand, UPS, ...]: `answer` runs
// only for a known unit that is not stale.
template <typename Answer>
std::string ForFreshUps(const Words& words, const ServerSnapshot& snapshot, Answer answer) {
  const ServedUps* ups = FindUps(snapshot, words[2]);
  if (ups == nullptr) return Error("UNKNOWN-UPS");
  if (ups->stale) return Error("DATA-STALE");
  return answer(*ups);
}

// GET VAR|TYPE|DESC UPS VARIABLE: `line` builds the reply from the variable.
// Only a word that matched a served name is echoed, so no reply carries a
// byte that the client could use to break the reply's words.
template <typename Line>
std::string ForVariable(const Words& words, const ServerSnapshot& snapshot, Line line) {
  return ForFreshUps(words, snapshot, [&](const ServedUps& ups) {
    const UpsVariable* variable = FindVariable(ups, words[3]);
    return variable == nullptr ? Error("VAR-NOT-SUPPORTED") : line(*variable);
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

std::string GetUpsDesc(const Words& words, const ServerSnapshot& snapshot) {
  const ServedUps* ups = FindUps(snapshot, words[2]);
  if (ups == nullptr) return Error("UNKNOWN-UPS");
  return "UPSDESC " + words[2] + " " + QuoteValue(ups->description) + "\n";
}

std::string ListUps(const Words&, const ServerSnapshot& snapshot) {
  std::string reply = "BEGIN LIST UPS\n";
  for (const ServedUps& ups : snapshot.units) reply += "UPS " + ups.name + " " + QuoteValue(ups.description) + "\n";
  return reply + "END LIST UPS\n";
}

std::string ListVar(const Words& words, const ServerSnapshot& snapshot) {
  return ForFreshUps(words, snapshot, [&](const ServedUps& ups) {
    std::string reply = "BEGIN LIST VAR " + words[2] + "\n";
    for (const UpsVariable& variable : ups.variables) reply += VariableLine(words[2], variable.name, variable.value);
    return reply + "END LIST VAR " + words[2] + "\n";
  });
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
    {"GET", "UPSDESC", 3, kAnyWords, GetUpsDesc},
    {"LIST", "UPS", 2, kAnyWords, ListUps},
    {"LIST", "VAR", 3, kAnyWords, ListVar},
};

}  // namespace

std::string ReplyTo(const Words& words, const ServerSnapshot& snapshot) {
  if (words.empty()) return Error("UNKNOWN-COMMAND");
  bool commandKnown = false;
  for (const CommandRule& rule : kRules) {
    if (!SameWord(words[0], rule.command)) continue;
    commandKnown = true;
    if (!rule.subcommand.empty() && (words.size() < 2 || !SameWord(words[1], rule.subcommand))) continue;
    if (words.size() < rule.minWords || words.size() > rule.maxWords) return Error("INVALID-ARGUMENT");
    return rule.answer(words, snapshot);
  }
  // A known command with a missing or unknown subcommand.
  return Error(commandKnown ? "INVALID-ARGUMENT" : "UNKNOWN-COMMAND");
}

}  // namespace kestra::upsd
