// Arbitrary bytes as kestra-upsd's users file: a fault names the file and a
// line of it, on one line, and never quotes a password read before it; the
// users read are named, log in with their password alone and only when it
// is set, and written back as a users file they are read again the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "servers/upsd/protocol_line.h"
#include "servers/upsd/users_file.h"

namespace {

using namespace kestra::upsd;
using kestra::fuzzing::Require;

constexpr const char* kRoles[] = {"", "secondary", "primary"};

bool SameRights(const UserRights& a, const UserRights& b) {
  return a.password == b.password && a.monitor == b.monitor && a.allCommands == b.allCommands &&
         a.commands == b.commands && a.mayForceShutdown == b.mayForceShutdown && a.maySet == b.maySet;
}

bool SameUsers(const Users& a, const Users& b) {
  return std::equal(a.byName.begin(), a.byName.end(), b.byName.begin(), b.byName.end(),
                    [](const auto& x, const auto& y) { return x.first == y.first && SameRights(x.second, y.second); });
}

// `users` as a users file, each text quoted; empty when a text cannot be
// written so (a line end, a line over the limit).
std::string Written(const Users& users) {
  std::string file;
  const auto line = [&file](const std::string& text) {
    if (text.size() > kMaxLineBytes) return false;
    file += text + '\n';
    return true;
  };
  for (const auto& [name, rights] : users.byName) {
    if ((name + rights.password).find_first_of("\r\n") != std::string::npos) return "";
    bool whole = line(QuoteValue("[" + name + "]"));
    if (!rights.password.empty()) whole = whole && line("password = " + QuoteValue(rights.password));
    if (rights.monitor != MonitorRole::kNone) line(std::string("upsmon ") + kRoles[static_cast<int>(rights.monitor)]);
    for (const std::string& command : rights.commands) {
      whole = whole && command.find_first_of("\r\n") == std::string::npos && line("instcmds = " + QuoteValue(command));
    }
    if (rights.allCommands) line("instcmds all");
    if (rights.mayForceShutdown) line("actions FSD");
    if (rights.maySet) line("actions SET");
    if (!whole) return "";
  }
  return file;
}

// Line `number` (from 1) of `text`.
std::string_view LineOf(std::string_view text, std::size_t number) {
  for (std::size_t line = 1; line < number; ++line) text.remove_prefix(std::min(text.find('\n'), text.size() - 1) + 1);
  return text.substr(0, text.find('\n'));
}

// A fault names the file and a line it has; on a password line (or a line
// the protocol's rules cannot split) it is one of fixed texts, quoting
// nothing of the line.
void CheckFault(std::string_view text, const std::string& error) {
  Require(error.starts_with("users:") && error.find('\n') == std::string::npos, "a fault not on one line of the file");
  const std::size_t number = std::strtoul(error.c_str() + 6, nullptr, 10);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  Require(number >= 1 && number <= lines, "a fault on a line the file does not have");
  const std::string_view reason = std::string_view(error).substr(error.find(": ") + 2);
  const SplitLine line = SplitProtocolLine(LineOf(text, number));
  const std::string key = line.words.empty() ? "" : LowerWord(line.words[0]);
  if (line.error == LineError::kNone && key != "password" && !key.starts_with("password=")) return;
  constexpr std::string_view kPasswordFaults[] = {
      "password takes one word without blanks (upsmon sends it unquoted)", "a quote is not closed",
      "the line ends with a backslash", "the line is longer than 1024 bytes", "a setting before the first [user] line"};
  Require(std::find(std::begin(kPasswordFaults), std::end(kPasswordFaults), reason) != std::end(kPasswordFaults),
          "a fault of a password line that quotes it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Users users;
  std::string error;
  if (!ParseUsers(text, "users", users, error)) {
    CheckFault(text, error);
    return 0;
  }
  Require(error.empty(), "a fault beside the users");
  for (const auto& [name, rights] : users.byName) {
    Require(!name.empty(), "a user without a name");
    Require((Authenticate(users, name, rights.password) == &rights) == !rights.password.empty(), "a login");
    Require(Authenticate(users, name, rights.password + "x") == nullptr, "a login with another password");
    for (const std::string& command : rights.commands) Require(command == LowerWord(command), "a command's case");
  }
  const std::string written = Written(users);
  if (written.empty() && !users.byName.empty()) return 0;
  Users again;
  Require(ParseUsers(written, "written", again, error) && SameUsers(users, again), "users written and read again differ");
  return 0;
}
