// One-line error reports on stderr, once per episode of a cause.
#pragma once

#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kestra::platform {

class ErrorLog {
 public:
  // Causes may carry outside text (a sender's address, a path), so the set of
  // active ones is bounded whatever the network sends.
  static constexpr std::size_t kMaxActiveCauses = 256;

  ErrorLog(const Clock& clock, std::ostream& out) : clock_(clock), out_(out) {}

  // Writes "<date-time> kestra-agent: <message>" unless `cause` is already
  // reported and not cleared since. A cause is "<kind>: <detail>" (or just
  // "<kind>"), the kind a fixed text of the code. While kMaxActiveCauses
  // causes are active a new one is not reported; instead one line per kind
  // says that further errors of that kind are not reported. Never pass
  // secrets in a message.
  void Report(const std::string& cause, const std::string& message);

  // Ends the episode of `cause`: its next failure is reported again.
  void Clear(const std::string& cause);

  // Ends every episode whose cause starts with `prefix`.
  void ClearPrefix(const std::string& prefix);

  bool IsActive(const std::string& cause) const { return active_.contains(cause); }
  std::size_t ActiveCount() const { return active_.size(); }

 private:
  void Write(const std::string& message);
  void AfterClear();

  const Clock& clock_;
  std::ostream& out_;
  std::set<std::string> active_;
  std::set<std::string, std::less<>> silencedKinds_;  // kinds told "not reported"; fixed texts
};

// The kind of a cause: its text before the first ':'.
std::string_view CauseKind(std::string_view cause);

}  // namespace kestra::platform
