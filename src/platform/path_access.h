// Whether this program may read a file or folder, and when it may not, what
// stands in the way: a missing entry, or a folder on the way (or the entry
// itself) whose owner, group and mode leave this program's user out. Tools
// name the real cause with it instead of the system's bare "No such file".
#pragma once

#include <string>

namespace kestra::platform {

enum class Reach {
  kReadable,
  kMissing,    // the entry, or a folder on the way, does not exist
  kDenied,     // the mode of `refusing` leaves this program's user out
  kWrongKind,  // a file where a folder is wanted, or the other way round
  kFailed,     // anything else: `reason` has the system's words
};

// Who may pass where this program may not: what a message tells the
// administrator to do (run as the owner, or join the group).
struct ReachReport {
  Reach reach = Reach::kReadable;
  std::string refusing;  // kDenied: the folder or file that refuses
  std::string owner;     // kDenied: its owner's and group's names (numbers when unknown)
  std::string group;
  unsigned mode = 0;     // kDenied: its permission bits, e.g. 02770
  bool ownerMay = false;  // kDenied: whether the owner's and the group's bits give what is needed
  bool groupMay = false;
  std::string user;      // kDenied: the user this program runs as
  std::string reason;    // kFailed: the system's reason
};

// Walks `path` from its first folder: each folder on the way must be
// searchable, the entry itself readable (and searchable for a folder).
// Checked with this process's effective user and groups. On Windows, where a
// file takes its folder's rules, only whether the entry exists is told.
ReachReport CheckReadable(const std::string& path, bool folder);

}  // namespace kestra::platform
