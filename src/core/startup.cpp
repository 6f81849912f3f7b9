// The start-up of the first tick: port, folders, status file, station lists,
// per-unit settings and the message catalogue.
#include <algorithm>
#include <charconv>

#include "core/agent.h"
#include "requests/mailbox_file.h"
#include "core/station_lists.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "status/status_file.h"

namespace kestra::core {

using platform::OpenStatus;

namespace {
constexpr const char* kUserPathFile = "UserPath.dat";
constexpr std::size_t kMonthlyEventNameLength = 10;  // "yyyymm.CSV"
}  // namespace

std::uint16_t AgentPortFromArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return 0;
  const auto value = platform::ParseInteger(arguments.front(), /*allowHex=*/false);
  return value ? static_cast<std::uint16_t>(*value & 0xFFFF) : 0;
}

UserPathSettings ParseUserPath(std::string_view text, const std::string& exeDir) {
  const platform::TextLines lines = platform::ParseLines(text);
  return {lines.empty() ? exeDir : lines[0], lines.size() > 1 ? lines[1] : ""};
}

std::string FolderNameProblem(std::string_view name) {
  constexpr const char* kCannot = "cannot name a folder";
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(platform::kPathSeparators) != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return kCannot;
  }
  for (const char* file : {requests::kMailboxFileName, status::kStatusFileName}) {
    if (platform::EqualsIgnoreCase(name, file)) {
      return std::string(kCannot) + ": the working folder's file " + file + " has that name";
    }
  }
  const auto endsWith = [name](std::string_view end) {
    return name.size() >= end.size() && platform::EqualsIgnoreCase(name.substr(name.size() - end.size()), end);
  };
  const bool monthly = name.size() == kMonthlyEventNameLength && endsWith(".CSV") &&
                       std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
  if (monthly) return std::string(kCannot) + ": the working folder's monthly event files are named so";
  if (endsWith(".txt")) return std::string(kCannot) + ": the working folder's lists and trace files end in .txt";
  return "";
}

bool IsUsableFolderName(std::string_view name) { return FolderNameProblem(name).empty(); }

void Agent::RunStartup() {
  AgentPort = AgentPortFromArguments(process_.arguments);
  const std::uint16_t port = AgentPort != 0 ? AgentPort : kDefaultAgentPort;
  if (endpoint_.port() != port) {
    std::string reason;
    if (!endpoint_.Bind(port, reason)) {
      throw FatalError("cannot listen on UDP port " + std::to_string(port) + ": " + reason);
    }
  }

  ExeDir = platform::FolderOf(process_.programPath);
  std::string userPath;
  switch (platform::ReadWholeFile(ExeDir + kUserPathFile, userPath)) {
    case OpenStatus::kOk:
    case OpenStatus::kMissing: break;
    default: throw StepError("start-up: cannot read " + ExeDir + kUserPathFile);
  }
  UserPathSettings settings = ParseUserPath(userPath, ExeDir);
  DataRoot = std::move(settings.DataRoot);
  CsvSeparator = std::move(settings.CsvSeparator);

  const std::string portFolder = DataRoot + std::to_string(AgentPort);
  DataDir = portFolder + platform::kPathSeparator;
  AnnounceFolders();
  if (!platform::FolderExists(portFolder) && !platform::CreateFolder(portFolder)) {
    const std::string parent = platform::FolderOf(portFolder);
    throw StepError("start-up: cannot create the working folder " + DataDir +
                    (platform::FolderExists(parent) ? "" : " (the folder " + parent + " does not exist)"));
  }

  ResetStatusFile();
  LoadStationLists();
  LoadUnitSettings();
  LoadMessageCatalogue();
  StartupDone = true;
  AnnounceMonitoring();
}

void Agent::LoadStationLists() {
  LoadStationList(kIpListFile, IPList);
  LoadStationList(kNameListFile, UPSNameList);
}

void Agent::LoadStationList(const std::string& fileName, platform::TextLines& list) {
  const std::string path = DataDir + fileName;
  switch (ReadStationList(path, list, errors_)) {
    case OpenStatus::kOk: break;
    case OpenStatus::kMissing:
      if (!platform::SaveLines(path, list)) throw StepError("start-up: cannot create " + path);
      break;
    default: throw StepError("start-up: cannot read " + path);
  }
}

}  // namespace kestra::core
