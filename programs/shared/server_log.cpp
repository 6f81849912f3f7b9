/*
 * Writes a server's log lines. Write adds the wall-clock time and hands the text to Tell, which
 * adds the program's name and escapes control bytes. WriteLimited keeps, per kind, the steady time
 * of its last line in written_.
 */
#include "shared/server_log.h"

#include <algorithm>
#include <cstdio>

#include "platform/date_text.h"

namespace kestra::servers {

std::string WithControlBytesEscaped(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x80 and above pass unchanged, so UTF-8 stays readable. ESC becomes the four
    // characters \x1B, which fill the five-byte buffer with the terminating null.
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
  }
  return shown;
}

void ServerLog::Write(const std::string& text) {
  out_ << platform::DateTimeText(clock_.Now()) << " ";
  Tell(text);
}

void ServerLog::Tell(const std::string& text, std::ostream& to) {
  to << program_ << ": " << WithControlBytesEscaped(text) << std::endl;
}

void ServerLog::WriteLimited(const std::string& kind, const std::string& text, Steady now) {
  const auto found = written_.find(kind);
  // A kind last written 59 s ago is skipped; at 60 s it is written again.
  if (found != written_.end() && now - found->second < kQuietPeriod) return;
  // When 32 kinds are remembered, a new one evicts the kind written longest ago, and that kind can
  // then be written again at once.
  if (found == written_.end() && written_.size() >= kMaxKinds) {
    written_.erase(std::min_element(written_.begin(), written_.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  written_[kind] = now;
  Write(text);
}

}  // namespace kestra::servers
