// Who may use a file in a working folder. The agent runs as the folder's
// owner; a program run by another user (root, most often) that creates a
// file there hands it over, so that the agent can still write it.
#pragma once

#include <string>

namespace kestra::platform {

// The system's reason for the last failed call of this thread, in words
// ("Permission denied"). Read it at once, before any other call.
std::string LastErrorText();

// Why `path` could not be opened just now: the system's reason, or "not a
// plain file" for a folder or device in a file's place. Call it at once.
std::string WhyNotOpened(const std::string& path);

// Gives `file` (in `folder`) the folder's group and mode 0660 whatever the
// umask, and as root also the folder's owner. A link is never followed.
// Nothing to do on Windows, where a file takes its folder's access rules.
// False when a step failed (LastErrorText says why).
bool ShareWithFolderOwner(const std::string& file, const std::string& folder);

// Whether the owner of `folder` may write `file`, by the file's owner, group
// and mode (the owner's groups from the user database). True on Windows and
// for a file that cannot be looked at.
bool WritableByFolderOwner(const std::string& file, const std::string& folder);

}  // namespace kestra::platform
