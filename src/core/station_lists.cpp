#include "core/station_lists.h"

#include <algorithm>
#include <utility>

#include "status/ups_status_record.h"

namespace kestra::core {

using platform::OpenStatus;

namespace {

// One list file for a reload. A file held by the manager for the moment is
// simply tried again on the next tick; any other failure is reported.
bool ReadListForReload(const std::string& path, platform::TextLines& list, platform::ErrorLog& errors) {
  const std::string cause = "list reload: " + path;
  const OpenStatus status = ReadStationList(path, list, errors);
  if (status == OpenStatus::kOk) {
    errors.Clear(cause);
    return true;
  }
  if (status != OpenStatus::kBusy) {
    const char* why = status == OpenStatus::kMissing ? " (missing)" : "";
    errors.Report(cause, "list reload: cannot read " + path + why + "; the current lists stay until it can be read");
  }
  return false;
}

// One list file at start-up; empty when loaded, else what failed.
std::string LoadList(const std::string& path, platform::TextLines& list, platform::ErrorLog& errors) {
  switch (ReadStationList(path, list, errors)) {
    case OpenStatus::kOk: return "";
    case OpenStatus::kMissing: return platform::SaveLines(path, list) ? "" : "cannot create " + path;
    default: return "cannot read " + path;
  }
}

}  // namespace

std::string StationLists::Load(const std::string& dataDir, platform::ErrorLog& errors) {
  dataDir_ = dataDir;
  std::string problem = LoadList(dataDir_ + kIpListFile, IPList, errors);
  if (problem.empty()) problem = LoadList(dataDir_ + kNameListFile, UPSNameList, errors);
  return problem;
}

bool StationLists::Reload(platform::ErrorLog& errors) {
  platform::TextLines addresses;
  platform::TextLines names;
  if (!ReadListForReload(dataDir_ + kIpListFile, addresses, errors) ||
      !ReadListForReload(dataDir_ + kNameListFile, names, errors)) {
    return false;
  }
  IPList = std::move(addresses);
  UPSNameList = std::move(names);
  return true;
}

bool StationLists::Register(const std::string& sender) {
  if (UnitCount() >= status::kMaxUnits) return false;
  // A name list loaded shorter than the address list is completed with
  // addresses first, so that the new unit is named by its address. One
  // loaded longer keeps every name the manager wrote, and the sender's text
  // follows them: the new unit then shows the name already on its line.
  while (UPSNameList.size() < IPList.size()) UPSNameList.push_back(IPList[UPSNameList.size()]);
  IPList.push_back(sender);
  UPSNameList.push_back(sender);
  return true;
}

void StationLists::Save(const std::string& sender, platform::ErrorLog& errors) const {
  for (const auto& [fileName, list] : {std::pair{kIpListFile, &IPList}, std::pair{kNameListFile, &UPSNameList}}) {
    const std::string path = dataDir_ + fileName;
    if (platform::SaveLines(path, *list)) {
      errors.Clear("list write: " + path);
    } else {
      errors.Report("list write: " + path,
                    "cannot write " + path + "; unit " + sender + " stays listed for this run");
    }
  }
}

std::optional<std::size_t> StationLists::FindUnit(std::string_view sender) const {
  const auto found = platform::FindIgnoreCase(IPList, sender);
  if (found && *found < status::kMaxUnits) return found;
  return std::nullopt;
}

const std::string& StationLists::UnitName(std::size_t i) const {
  if (i < UPSNameList.size()) return UPSNameList[i];
  static const std::string kNoName;
  return i < IPList.size() ? IPList[i] : kNoName;
}

}  // namespace kestra::core
