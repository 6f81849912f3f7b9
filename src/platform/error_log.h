// One-line error reports on stderr, once per episode of a cause.
#pragma once

#include <ostream>
#include <set>
#include <string>

#include "platform/clock.h"

namespace kestra::platform {

class ErrorLog {
 public:
  // Longer messages are cut there and end in "...".
  static constexpr std::size_t kMaxMessageLength = 1024;

  ErrorLog(const Clock& clock, std::ostream& out) : clock_(clock), out_(out) {}

  // Writes "<date-time> kestra-agent: <message>" unless `cause` is already
  // reported and not cleared since. Never pass secrets in a message.
  void Report(const std::string& cause, const std::string& message);

  // Ends the episode of `cause`: its next failure is reported again.
  void Clear(const std::string& cause);

  // Ends every episode whose cause starts with `prefix`.
  void ClearPrefix(const std::string& prefix);

  bool IsActive(const std::string& cause) const { return active_.contains(cause); }

 private:
  const Clock& clock_;
  std::ostream& out_;
  std::set<std::string> active_;
};

}  // namespace kestra::platform
