#include "platform/error_log.h"

#include "platform/date_text.h"

namespace kestra::platform {

void ErrorLog::Report(const std::string& cause, const std::string& message) {
  if (!active_.insert(cause).second) return;
  // Messages quote what the manager's files hold, which may be a line of megabytes.
  const std::string_view shown = std::string_view(message).substr(0, kMaxMessageLength);
  out_ << DateTimeText(clock_.Now()) << " kestra-agent: " << shown << (shown.size() < message.size() ? "..." : "")
       << std::endl;
}

void ErrorLog::Clear(const std::string& cause) { active_.erase(cause); }

void ErrorLog::ClearPrefix(const std::string& prefix) {
  for (auto it = active_.lower_bound(prefix); it != active_.end() && it->starts_with(prefix);) {
    it = active_.erase(it);
  }
}

}  // namespace kestra::platform
