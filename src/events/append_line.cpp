/*
 * Appends one line to a file and keeps the error log in step: success clears `cause`, failure
 * reports it under `cause`.
 */
#include "events/append_line.h"

#include "platform/files.h"

namespace kestra::events {

bool AppendLine(platform::ErrorLog& errors, const std::string& cause, const std::string& path,
                std::string_view line) {
  if (platform::AppendToFile(path, line)) {
    errors.Clear(cause);
    return true;
  }
  errors.Report(cause, "cannot append to " + path + " (busy or not writable); a line is lost");
  return false;
}

}  // namespace kestra::events
