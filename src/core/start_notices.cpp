// What the agent says on stderr about itself: where it works when it starts,
// warnings for start settings that lead somewhere unexpected, the start of
// monitoring, reloads and units it registers. Each line once, never per tick.
#include <cctype>

#include "core/agent.h"
#include "core/station_lists.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/version.h"
#include "requests/mailbox_file.h"

namespace kestra::core {
namespace {

constexpr std::int64_t kHighestPort = 65535;

bool HasOuterBlanks(const std::string& text) {
  return !text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                           std::isspace(static_cast<unsigned char>(text.back())));
}

// Why the first argument gives a port other than the one it seems to name;
// empty for a port number from 1 to 65535, for 0 (the default, after which
// the default folder is named) or no argument.
std::string PortArgumentProblem(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return "";
  const auto value = platform::ParseInteger(arguments.front(), /*allowHex=*/false);
  if (value && *value >= 0 && *value <= kHighestPort) return "";
  return value ? "is not a port number from 1 to 65535; its low 16 bits are taken" : "is no port number";
}

}  // namespace

void Agent::Notice(const std::string& cause, const std::string& message) {
  if (process_.notices != nullptr) process_.notices->Report(cause, message);
}

void Agent::AnnounceFolders() {
  const std::uint16_t listening = AgentPort != 0 ? AgentPort : kDefaultAgentPort;
  const std::string where = "working folder \"" + DataDir + "\"";
  // Keyed by the values, so that a changed UserPath.dat is announced again.
  Notice("start: " + DataDir, std::string("kestra-agent ") + platform::kVersion + ": UDP port " +
                                  std::to_string(listening) + ", data root \"" + DataRoot + "\", " + where);
  const std::string problem = PortArgumentProblem(process_.arguments);
  if (!problem.empty()) {
    Notice("start: port " + process_.arguments.front(),
           "warning: the first argument \"" + process_.arguments.front() + "\" " + problem + ": listening on UDP port " +
               std::to_string(listening) + ", " + where + " (for the usage: kestra-agent --help)");
  }
  if (DataRoot.empty() || platform::kPathSeparators.find(DataRoot.back()) == std::string_view::npos) {
    Notice("start: root end " + DataRoot, "warning: the data root \"" + DataRoot +
                                              "\" (first line of UserPath.dat) does not end with " +
                                              platform::kPathSeparator + ": the port is appended to it, " + where);
  }
  if (HasOuterBlanks(DataRoot)) {
    Notice("start: root blanks " + DataRoot, "warning: the data root \"" + DataRoot +
                                                 "\" (first line of UserPath.dat) has leading or trailing blanks, "
                                                 "which are part of the folder name: " + where);
  }
}

void Agent::AnnounceMonitoring() {
  Notice("start: monitoring", "monitoring starts: " + std::to_string(UnitCount()) + " units listed in " + DataDir +
                                  kIpListFile + ", language file \"" + LanguageFile + "\"");
}

void Agent::RequestReload() {
  // A storm of signals asks for the one reload already waiting: said once.
  if (ReloadRequested) return;
  ReloadRequested = true;
  AnnounceOnce("reload", "SIGHUP: the lists and unit settings are read again at the next tick");
}

void Agent::AnnounceMailboxReload(std::uint8_t code) {
  AnnounceOnce("reload", code == requests::kReloadLists ? "Cmdbuffer.Dat code 1: the lists and unit settings are read again, " +
                                         std::to_string(UnitCount()) + " units listed"
                                   : "Cmdbuffer.Dat code 3: the unit settings are read again");
}

void Agent::AnnounceRegistration(const std::string& sender) {
  AnnounceOnce("registration", "unit " + std::to_string(UnitCount() - 1) + " registered: " + sender +
                                   " answered and was not listed in " + DataDir + kIpListFile);
}

// Each occasion gets its line, however many come: they are counted by the
// caller (one reload waiting, at most 64 units listed).
void Agent::AnnounceOnce(const std::string& cause, const std::string& message) {
  if (process_.notices != nullptr) process_.notices->Clear(cause);
  Notice(cause, message);
}

}  // namespace kestra::core
