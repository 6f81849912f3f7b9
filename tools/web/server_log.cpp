#include "web/server_log.h"

#include <algorithm>

#include "platform/date_text.h"

namespace kestra::web {

void ServerLog::Write(const std::string& text, Steady now) {
  const auto found = written_.find(text);
  if (found != written_.end() && now - found->second < kQuietPeriod) return;
  if (found == written_.end() && written_.size() >= kMaxTexts) {
    written_.erase(std::min_element(written_.begin(), written_.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  written_[text] = now;
  out_ << platform::DateTimeText(clock_.Now()) << " kestra-web: " << text << std::endl;
}

}  // namespace kestra::web
