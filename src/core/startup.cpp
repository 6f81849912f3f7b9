// The start-up of the first tick: port, folders, status file, station lists,
// per-unit settings and the message catalogue.
#include <charconv>

#include "core/agent.h"
#include "core/station_lists.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace kestra::core {

using platform::OpenStatus;

namespace {
constexpr const char* kUserPathFile = "UserPath.dat";
}  // namespace

// Gives 0 when there is no argument or when it is not a decimal number. A larger value keeps its
// low 16 bits: 70000 & 0xFFFF = 4464.
std::uint16_t AgentPortFromArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return 0;
  const auto value = platform::ParseInteger(arguments.front(), /*allowHex=*/false);
  return value ? static_cast<std::uint16_t>(*value & 0xFFFF) : 0;
}

UserPathSettings ParseUserPath(std::string_view text, const std::string& exeDir) {
  const platform::TextLines lines = platform::ParseLines(text);
  // The first line is the data root and the second the CSV separator. Empty text gives exeDir and
  // an empty separator.
  return {lines.empty() ? exeDir : lines[0], lines.size() > 1 ? lines[1] : ""};
}

// Built without an Agent, by the same rules as RunStartup. With no port argument the name is
// "kestra-agent-0.log".
std::string MessageLogPath(const std::string& programPath, const std::vector<std::string>& arguments) {
  const std::string exeDir = platform::FolderOf(programPath);
  std::string userPath;
  if (platform::ReadWholeFile(exeDir + kUserPathFile, userPath) != OpenStatus::kOk) userPath.clear();
  return ParseUserPath(userPath, exeDir).DataRoot + "kestra-agent-" +
         std::to_string(AgentPortFromArguments(arguments)) + ".log";
}

void Agent::RunStartup() {
  AgentPort = AgentPortFromArguments(process_.arguments);
  const std::uint16_t port = AgentPort != 0 ? AgentPort : kDefaultAgentPort;
  // The endpoint is bound only when it is not already on that port.
  if (endpoint_.port() != port) {
    std::string reason;
    if (!endpoint_.Bind(port, reason)) {
      throw FatalError("cannot listen on UDP port " + std::to_string(port) + ": " + reason);
    }
  }

  ExeDir = platform::FolderOf(process_.programPath);
  std::string userPath;
  // A missing UserPath.dat is not an error: the data root falls back to ExeDir.
  switch (platform::ReadWholeFile(ExeDir + kUserPathFile, userPath)) {
    case OpenStatus::kOk:
    case OpenStatus::kMissing: break;
    default: throw StepError("start-up: cannot read " + ExeDir + kUserPathFile);
  }
  UserPathSettings settings = ParseUserPath(userPath, ExeDir);
  DataRoot = std::move(settings.DataRoot);
  CsvSeparator = std::move(settings.CsvSeparator);

  // The folder is named after AgentPort, not after the port listened on, so the default port gives
  // the folder "0". DataRoot is joined without a separator; AnnounceFolders warns when it lacks
  // one.
  const std::string portFolder = DataRoot + std::to_string(AgentPort);
  DataDir = portFolder + platform::kPathSeparator;
  // This is announced before the folder is made, so the intended place is reported even when
  // creation fails.
  AnnounceFolders();
  if (!platform::FolderExists(portFolder) && !platform::CreateFolder(portFolder)) {
    const std::string parent = platform::FolderOf(portFolder);
    throw StepError("start-up: cannot create the working folder " + DataDir +
                    (platform::FolderExists(parent) ? "" : " (the folder " + parent + " does not exist)"));
  }

  ResetStatusFile();
  // Lists.Load returns empty text on success and the reason otherwise.
  if (const std::string problem = Lists.Load(DataDir, errors_); !problem.empty()) {
    throw StepError("start-up: " + problem);
  }
  LoadUnitSettings();
  LoadMessageCatalogue();
  // This is set only after every step has succeeded. Until then OnDatagram ignores every datagram.
  StartupDone = true;
  AnnounceMonitoring();
}

}  // namespace kestra::core
