// The server's log: one line per event on a stream (stderr), stamped with the
// local date and time. Callers never pass a password.
#pragma once

#include <ostream>
#include <string>

#include "platform/clock.h"

namespace kestra::upsd {

class ServerLog {
 public:
  ServerLog(const platform::Clock& clock, std::ostream& out) : clock_(clock), out_(out) {}

  // "<yyyy-mm-dd hh:nn:ss> kestra-upsd: <what>".
  void Write(const std::string& what);

 private:
  const platform::Clock& clock_;
  std::ostream& out_;
};

}  // namespace kestra::upsd
