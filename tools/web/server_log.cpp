/*
 * Rate-limits messages by kind: a kind written within kQuietPeriod before `now` is dropped, and
 * the map of kinds is capped at kMaxKinds by forgetting the one written longest ago.
 */
#include "web/server_log.h"

#include <algorithm>

#include "platform/date_text.h"

namespace kestra::web {

void ServerLog::Write(const std::string& kind, const std::string& text, Steady now) {
  const auto found = written_.find(kind);
  // A dropped message does not update the time, so the quiet period counts from the last line
  // actually written.
  if (found != written_.end() && now - found->second < kQuietPeriod) return;
  if (found == written_.end() && written_.size() >= kMaxKinds) {
    written_.erase(std::min_element(written_.begin(), written_.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  written_[kind] = now;
  // A client's bytes in the text never move the terminal or split the line.
  std::string shown = text;
  std::replace_if(shown.begin(), shown.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }, '?');
  out_ << platform::DateTimeText(clock_.Now()) << " kestra-web: " << shown << std::endl;
}

}  // namespace kestra::web
