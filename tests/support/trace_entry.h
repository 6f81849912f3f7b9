// A trace entry added without the agent's memory of its files.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/text_lines.h"

namespace kestra::testing {

// Adds an entry to the trace file at `path` as a first visit would: the file
// is read and rewritten whole.
platform::OpenStatus AppendTraceEntry(const std::string& path, const platform::TextLines& entry);

}  // namespace kestra::testing
