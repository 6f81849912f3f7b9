/*
 * Turns a check of a path by platform::CheckReadable into a ReadProblem: a cause plus one line
 * naming the path, its owner, group and octal mode, and what the user can do. FolderProblem checks
 * a working folder and FileProblem a file that already failed; each maps every Reach value to a
 * cause, and a denial in either is worded by PermissionText with WhoAndWhatToDo's advice. CauseKey
 * gives the key that JSON carries, and CauseWords gives the same key with spaces.
 */
#include "shared/read_problem.h"

#include <algorithm>
#include <cstdio>

namespace kestra::working_folder {
namespace {

using platform::Reach;
using platform::ReachReport;

// Gives at least four octal digits, so mode 0640 reads "0640".
std::string ModeText(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// Who the mode lets in, and what the user can do about it.
std::string WhoAndWhatToDo(const ReachReport& r) {
  // The advice to join the group is shared by two cases below. It names user U and group G twice,
  // once as the usermod command.
  const std::string join = "add " + r.user + " to the group " + r.group + " (usermod -aG " + r.group + " " + r.user +
                           ", then log in again)";
  if (r.ownerMay && r.groupMay) {
    return "lets in user " + r.owner + " and group " + r.group + ", not user " + r.user + ": run as " + r.owner +
           ", or " + join;
  }
  if (r.ownerMay) return "lets in user " + r.owner + " only, not user " + r.user + ": run as " + r.owner;
  if (r.groupMay) return "lets in group " + r.group + ", not user " + r.user + ": " + join;
  // When the mode admits neither the owner nor the group, only root gets in, so the advice is to
  // open the refusing path to its owner.
  return "lets in no user but root: give its owner access (chmod u+rX " + r.refusing + ")";
}

}  // namespace

std::string_view CauseKey(ReadCause cause) {
  switch (cause) {
    case ReadCause::kNone: return "";
    case ReadCause::kNotFound: return "not_found";
    case ReadCause::kPermissionDenied: return "permission_denied";
    case ReadCause::kLocked: return "locked";
    case ReadCause::kMalformed: return "malformed";
    case ReadCause::kUnreadable: return "unreadable";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string CauseWords(ReadCause cause) {
  std::string words(CauseKey(cause));
  std::replace(words.begin(), words.end(), '_', ' ');
  return words;
}

std::string PermissionText(const ReachReport& report) {
  return "permission denied: " + report.refusing + " (owner " + report.owner + ", group " + report.group + ", mode " +
         ModeText(report.mode) + ") " + WhoAndWhatToDo(report);
}

ReadProblem FolderProblem(const std::string& folder) {
  const ReachReport report = platform::CheckReadable(folder, true);
  switch (report.reach) {
    case Reach::kReadable: return {};
    case Reach::kDenied: return {ReadCause::kPermissionDenied, PermissionText(report)};
    // A missing folder and a file in its place both count as not found, because the user named the
    // wrong path.
    case Reach::kMissing:
      return {ReadCause::kNotFound,
              "no folder " + folder + ": give the agent's working folder, its data root followed by its port"};
    case Reach::kWrongKind:
      return {ReadCause::kNotFound, folder + " is a file, not a folder: give the agent's working folder"};
    // kFailed leaves the switch so that the return below gives the system's reason.
    case Reach::kFailed: break;
  }
  return {ReadCause::kUnreadable, "cannot open the folder " + folder + ": " + report.reason};
}

ReadProblem FileProblem(const std::string& path, const std::string& failure, ReadCause otherwise) {
  const ReachReport report = platform::CheckReadable(path, false);
  switch (report.reach) {
    // The check runs after the read already failed. A file it finds readable puts the fault in its
    // content, so the caller's cause (such as kMalformed or kLocked) goes out with the caller's
    // text.
    case Reach::kReadable: return {otherwise, failure};
    case Reach::kDenied: return {ReadCause::kPermissionDenied, PermissionText(report)};
    case Reach::kMissing: return {ReadCause::kNotFound, failure};
    case Reach::kWrongKind:
      return {ReadCause::kMalformed, path + " is a folder or a device, not a plain file as the agent writes"};
    case Reach::kFailed: break;
  }
  return {ReadCause::kUnreadable, failure};
}

}  // namespace kestra::working_folder
