#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/path_access.h"

namespace kestra::platform {
namespace {

std::string UserName(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry != nullptr ? entry->pw_name : std::to_string(user);
}

std::string GroupName(gid_t id) {
  const struct group* entry = ::getgrgid(id);
  return entry != nullptr ? entry->gr_name : std::to_string(id);
}

// `needed` of R_OK and X_OK as the owner's and the group's bits of `mode`.
bool BitsGive(mode_t mode, int needed, mode_t read, mode_t search) {
  return ((needed & R_OK) == 0 || (mode & read) != 0) && ((needed & X_OK) == 0 || (mode & search) != 0);
}

ReachReport Denied(const std::string& entry, const struct stat& info, int needed) {
  ReachReport report;
  report.reach = Reach::kDenied;
  report.refusing = entry;
  report.owner = UserName(info.st_uid);
  report.group = GroupName(info.st_gid);
  report.mode = static_cast<unsigned>(info.st_mode & 07777);
  report.ownerMay = BitsGive(info.st_mode, needed, S_IRUSR, S_IXUSR);
  report.groupMay = BitsGive(info.st_mode, needed, S_IRGRP, S_IXGRP);
  report.user = UserName(::geteuid());
  return report;
}

ReachReport Failed(int error) {
  ReachReport report;
  report.reach = error == ENOENT || error == ENOTDIR ? Reach::kMissing : Reach::kFailed;
  report.reason = std::strerror(error);
  return report;
}

// One step of the walk: `entry` exists, is of its kind and grants `needed`.
ReachReport CheckEntry(const std::string& entry, bool folder, int needed) {
  struct stat info {};
  if (::stat(entry.c_str(), &info) != 0) return Failed(errno);
  if (S_ISDIR(info.st_mode) != folder) {
    ReachReport report;
    report.reach = Reach::kWrongKind;
    return report;
  }
  if (::faccessat(AT_FDCWD, entry.c_str(), needed, AT_EACCESS) == 0) return {};
  return errno == EACCES ? Denied(entry, info, needed) : Failed(errno);
}

}  // namespace

ReachReport CheckReadable(const std::string& path, bool folder) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // Each folder on the way, from the first: "/", "/var", "/var/lib"...
  for (std::size_t slash = trimmed.find('/'); slash != std::string::npos; slash = trimmed.find('/', slash + 1)) {
    const std::string onTheWay = slash == 0 ? "/" : trimmed.substr(0, slash);
    ReachReport report = CheckEntry(onTheWay, true, X_OK);
    if (report.reach == Reach::kWrongKind) report.reach = Reach::kMissing;  // a file on the way: no such folder
    if (report.reach != Reach::kReadable) return report;
  }
  return CheckEntry(trimmed, folder, folder ? R_OK | X_OK : R_OK);
}

}  // namespace kestra::platform
