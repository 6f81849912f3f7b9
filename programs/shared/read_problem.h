// Why a tool cannot read an agent's working folder or one of its files, as
// one cause per real reason and one line that says what to do. Every tool
// that reads a folder (kestra-status, kestra-cmd, kestra-web, kestra-upsd)
// words its messages with these, and kestra-web's JSON gives the cause's key.
#pragma once

#include <string>
#include <string_view>

#include "platform/path_access.h"

namespace kestra::working_folder {

enum class ReadCause {
  kNone,
  kNotFound,
  kPermissionDenied,
  kLocked,      // a writer holds the file: try again
  kMalformed,   // there, readable, but not what the agent writes
  kUnreadable,  // the system refused for another reason
};

// "not_found", "permission_denied", "locked", "malformed", "unreadable"; "" for kNone.
std::string_view CauseKey(ReadCause cause);

// The key in words: "not found", "permission denied"...
std::string CauseWords(ReadCause cause);

struct ReadProblem {
  ReadCause cause = ReadCause::kNone;
  std::string text;  // one line: what, where and what to do
};

// "permission denied: F (owner O, group G, mode 2770) lets in user O and
// group G, not user U: run as O, or add U to the group G (usermod -aG G U,
// then log in again)", as far as the mode says who may.
std::string PermissionText(const platform::ReachReport& report);

// Why the working folder `folder` cannot be read; kNone when it can.
ReadProblem FolderProblem(const std::string& folder);

// Why `path`, a file that failed to open or read with `failure`, failed: not
// found, denied or not a plain file as the file system tells; `otherwise`
// with `failure` when the file itself is readable (its content is at fault).
ReadProblem FileProblem(const std::string& path, const std::string& failure, ReadCause otherwise);

}  // namespace kestra::working_folder
