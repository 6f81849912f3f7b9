/*
 * Each call builds a new responses::TraceFiles and appends through it, returning its open status.
 */
#include "support/trace_entry.h"

#include "responses/datagram_trace.h"

namespace kestra::testing {

platform::OpenStatus AppendTraceEntry(const std::string& path, const platform::TextLines& entry) {
  return responses::TraceFiles().Append(path, entry);
}

}  // namespace kestra::testing
