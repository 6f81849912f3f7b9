#include "platform/error_log.h"

#include "platform/date_text.h"

namespace kestra::platform {

std::string_view CauseKind(std::string_view cause) { return cause.substr(0, cause.find(':')); }

void ErrorLog::Report(const std::string& cause, const std::string& message) {
  if (active_.contains(cause)) return;
  if (active_.size() >= kMaxActiveCauses) {
    const std::string_view kind = CauseKind(cause);
    if (silencedKinds_.emplace(kind).second) {
      Write(std::string(kind) + ": too many errors at once; further errors of this kind are not reported");
    }
    return;
  }
  active_.insert(cause);
  Write(message);
}

void ErrorLog::Clear(const std::string& cause) {
  active_.erase(cause);
  AfterClear();
}

void ErrorLog::ClearPrefix(const std::string& prefix) {
  for (auto it = active_.lower_bound(prefix); it != active_.end() && it->starts_with(prefix);) {
    it = active_.erase(it);
  }
  AfterClear();
}

void ErrorLog::Write(const std::string& message) {
  out_ << DateTimeText(clock_.Now()) << " kestra-agent: " << message << std::endl;
}

// Once half the room is free again, errors of a silenced kind are reported
// anew; the margin keeps a set hovering at the limit from repeating the notice.
void ErrorLog::AfterClear() {
  if (active_.size() <= kMaxActiveCauses / 2) silencedKinds_.clear();
}

}  // namespace kestra::platform
