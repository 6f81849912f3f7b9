/*
 * Decides who may use a file in a working folder, sets that on POSIX, and turns the last failed
 * system call into words. On Windows both folder-owner calls do nothing and return true. On POSIX
 * they compare the folder's owner and group, read with stat, to the file's, or apply them to it.
 * The owner's groups come from the user database.
 */
#include "platform/folder_access.h"

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#endif

namespace kestra::platform {

#ifdef _WIN32

std::string LastErrorText() {
  char text[256] = {};
  // GetLastError is read as an argument before FormatMessageA runs, so the lookup's own outcome
  // cannot replace the code it describes.
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        ::GetLastError(), 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  return reason.empty() ? "unknown reason" : reason;
}

bool ShareWithFolderOwner(const std::string&, const std::string&) { return true; }

bool WritableByFolderOwner(const std::string&, const std::string&) { return true; }

#else

namespace {

constexpr mode_t kSharedMode = 0660;

// Groups the user belongs to, its primary group first; none when the user
// database does not know it.
std::vector<gid_t> GroupsOf(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  if (entry == nullptr) return {};
  int count = 16;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // getgrouplist returns -1 when the buffer is too small and sets count to the number needed; the
  // vector grows to that and the call is tried again.
  while (::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
  }
  // Shrinks the vector to the number of groups actually filled in.
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

}  // namespace

std::string LastErrorText() { return std::strerror(errno); }

bool ShareWithFolderOwner(const std::string& file, const std::string& folder) {
  struct stat owner {};
  if (::stat(folder.c_str(), &owner) != 0) return false;
  // Not following a link and not blocking on a FIFO; the changes go through this descriptor, so
  // they land on the file that was opened.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // Only root may give a file away; otherwise -1 leaves the owner as it is and only the group
  // changes.
  const uid_t user = ::geteuid() == 0 ? owner.st_uid : static_cast<uid_t>(-1);
  const bool done = ::fchown(fd, user, owner.st_gid) == 0;
  // Kept so that LastErrorText reports the fchown failure rather than the outcome of fchmod.
  const int savedError = errno;
  const bool moded = ::fchmod(fd, kSharedMode) == 0;  // also when the group could not be given
  if (!done) errno = savedError;
  ::close(fd);
  return done && moded;
}

bool WritableByFolderOwner(const std::string& file, const std::string& folder) {
  struct stat owner {};
  struct stat info {};
  // A missing file or folder counts as writable.
  if (::stat(folder.c_str(), &owner) != 0 || ::lstat(file.c_str(), &info) != 0) return true;
  if (owner.st_uid == 0 || (info.st_mode & S_IWOTH) != 0) return true;
  // As in the system's own check, a file owned by the folder's owner is judged by its owner bits
  // alone, whatever the group bits say.
  if (info.st_uid == owner.st_uid) return (info.st_mode & S_IWUSR) != 0;
  const std::vector<gid_t> groups = GroupsOf(owner.st_uid);
  const bool inGroup = std::find(groups.begin(), groups.end(), info.st_gid) != groups.end();
  return inGroup && (info.st_mode & S_IWGRP) != 0;
}

#endif

std::string WhyNotOpened(const std::string& path) {
  // Taken first, because the existence checks below make calls of their own that can change the
  // last error.
  const std::string reason = LastErrorText();
  const bool exists = FileExists(path) || FolderExists(path);
  return exists && !IsRegularFile(path) ? "not a plain file" : reason;
}

}  // namespace kestra::platform
