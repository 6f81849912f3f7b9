// The server's messages on stderr: each with the time, and each text once per
// minute at most, so that a flood of refused connections gives one line, not
// a line per connection.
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
  // Texts remembered at once; the oldest is forgotten for a new one.
  static constexpr std::size_t kMaxTexts = 32;

  ServerLog(const platform::Clock& clock, std::ostream& out) : clock_(clock), out_(out) {}

  // Writes "<date-time> kestra-web: <text>" unless the same text was written
  // less than kQuietPeriod before `now`.
  void Write(const std::string& text, Steady now);

 private:
  const platform::Clock& clock_;
  std::ostream& out_;
  std::map<std::string, Steady> written_;  // text -> when
};

}  // namespace kestra::web
