// The log of a server that clients connect to (kestra-upsd, kestra-web): one
// line per message on a stream (stderr) with the local date and time and the
// program's name; what the program tells whoever starts it, before it
// serves, in the command line's form (the name alone). A byte below 0x20 or 0x7F is shown escaped (\x1B), so that
// what a client sent or a file held never moves the terminal or splits the
// line. What clients can provoke (a refused connection, a limit reached) is
// written once per minute at most for each kind of message, so that a flood
// or a client looping a refusal gives one line, not a line per connection,
// and the journal keeps the lines that a shutdown is traced by.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>

#include "platform/clock.h"

namespace kestra::servers {

class ServerLog {
 public:
  using Steady = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kQuietPeriod{60};
  // Kinds remembered at once; the oldest is forgotten for a new one.
  static constexpr std::size_t kMaxKinds = 32;

  // `program` names the lines ("kestra-upsd").
  ServerLog(std::string program, const platform::Clock& clock, std::ostream& out)
      : program_(std::move(program)), clock_(clock), out_(out) {}

  // Writes "<yyyy-mm-dd hh:nn:ss> <program>: <text>". Callers never pass a
  // password.
  void Write(const std::string& text);

  // Writes "<program>: <text>" without the time, as the command line words
  // its faults: what the program tells whoever starts it before it serves
  // (a fault that stops it, a folder it cannot read yet), to `to` when given
  // (standard output for where it serves, which a script that asked for
  // port 0 reads there).
  void Tell(const std::string& text) { Tell(text, out_); }
  void Tell(const std::string& text, std::ostream& to);

  // As Write, unless a message of the same `kind` (a fixed text of the code,
  // such as a format, never a client's bytes) was written less than
  // kQuietPeriod before `now`.
  void WriteLimited(const std::string& kind, const std::string& text, Steady now);

 private:
  std::string program_;
  const platform::Clock& clock_;
  std::ostream& out_;
  std::map<std::string, Steady> written_;  // kind -> when
};

// `text` with each byte below 0x20 and 0x7F written as \xHH.
std::string WithControlBytesEscaped(const std::string& text);

}  // namespace kestra::servers
