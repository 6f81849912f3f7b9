/*
 * Loads the station lists and checks whether an IPList entry can serve as a unit's folder name.
 * ReadStationList caps only the address list at kMaxUnits and reports the cut. FolderNameProblem
 * tests a name against path rules, the mailbox and table file names, the monthly event pattern and
 * the .txt ending, in that order, and returns the first reason it finds.
 */
#include "status/working_folder_files.h"

#include <algorithm>
#include <cstddef>

#include "status/status_file.h"
#include "status/ups_status_record.h"

namespace kestra::status {

namespace {
// Six digits followed by ".CSV"; the length is checked first, before the digit test.
constexpr std::size_t kMonthlyEventNameLength = 10;  // "yyyymm.CSV"
}  // namespace

platform::OpenStatus ReadStationList(const std::string& path, platform::TextLines& list,
                                     platform::ErrorLog& errors) {
  // The load status is returned as it came, so a list that was cut still counts as read.
  const platform::OpenStatus status = platform::LoadLines(path, list);
  // Only a path ending in IPList.txt is capped; any other list keeps all its lines.
  const bool addresses = path.ends_with(kIpListFile);
  if (addresses && list.size() > kMaxUnits) {
    errors.Report("list size: " + path, path + " holds " + std::to_string(list.size()) +
                                            " lines; only the first 64 are watched");
    list.resize(kMaxUnits);
  }
  return status;
}

std::string FolderNameProblem(std::string_view name) {
  constexpr const char* kCannot = "cannot name a folder";
  // An empty name, a dot name, a separator or an embedded NUL cannot be a single folder under
  // DataDir.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(platform::kPathSeparators) != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return kCannot;
  }
  // The .txt lists are caught by the check below, so only the two .Dat names are compared here,
  // ignoring case.
  for (const char* file : {kMailboxFileName, kStatusFileName}) {
    if (platform::EqualsIgnoreCase(name, file)) {
      return std::string(kCannot) + ": the working folder's file " + file + " has that name";
    }
  }
  const auto endsWith = [name](std::string_view end) {
    return name.size() >= end.size() && platform::EqualsIgnoreCase(name.substr(name.size() - end.size()), end);
  };
  // Ten characters ending in .CSV in any case, with six leading digits, such as "123456.csv".
  const bool monthly = name.size() == kMonthlyEventNameLength && endsWith(".CSV") &&
                       std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
  if (monthly) return std::string(kCannot) + ": the working folder's monthly event files are named so";
  // For example, "IPList.txt" is not in the loop above and is refused here with the .txt reason.
  if (endsWith(".txt")) return std::string(kCannot) + ": the working folder's lists and trace files end in .txt";
  return "";
}

bool IsUsableFolderName(std::string_view name) { return FolderNameProblem(name).empty(); }

}  // namespace kestra::status
