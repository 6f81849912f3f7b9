// The server's messages on stderr: each with the time, and each kind once per
// minute at most, so that a flood of refused connections gives one line, not
// a line per connection, whatever the clients put into the messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>

#include "platform/clock.h"

namespace kestra::web {

class ServerLog {
 public:
  using Steady = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kQuietPeriod{60};
  // Kinds remembered at once; the oldest is forgotten for a new one.
  static constexpr std::size_t kMaxKinds = 32;

  ServerLog(const platform::Clock& clock, std::ostream& out) : clock_(clock), out_(out) {}

  // Writes "<date-time> kestra-web: <text>", control characters shown as
  // '?', unless a message of the same
  // `kind` (a fixed text of the code, such as a format) was written less than
  // kQuietPeriod before `now`.
  void Write(const std::string& kind, const std::string& text, Steady now);

 private:
  const platform::Clock& clock_;
  std::ostream& out_;
  std::map<std::string, Steady> written_;  // kind -> when
};

}  // namespace kestra::web
