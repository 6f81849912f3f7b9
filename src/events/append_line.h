// Appending one line of the agent's logs and records, with the failure
// reported once per episode.
#pragma once

#include <string>
#include <string_view>

#include "platform/error_log.h"

namespace kestra::events {

// Appends `line` to the file at `path` (created when missing) under an
// exclusive lock held for the append only. A file that cannot be opened for
// the moment loses this line only: reported once under `cause`, which a later
// success clears. Returns whether the line was written.
bool AppendLine(platform::ErrorLog& errors, const std::string& cause, const std::string& path,
                std::string_view line);

}  // namespace kestra::events
