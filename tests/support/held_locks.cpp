#include "support/held_locks.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace kestra::testing {

std::size_t FileLocksHeld() {
#ifdef _WIN32
  return 0;
#else
  // Lines such as "2: FLOCK  ADVISORY  WRITE 21675 fe:00:10954123 0 EOF"; a
  // request waiting for a lock has "->" after its number and is not counted.
  std::ifstream table("/proc/locks");
  const std::string self = std::to_string(::getpid());
  std::size_t held = 0;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner;
    fields >> number >> kind >> mode >> access >> owner;
    held += kind == "FLOCK" && owner == self;
  }
  return held;
#endif
}

bool WaitUntilNoFileLockHeld(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (FileLocksHeld() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

#ifndef _WIN32
ForkedHolder::ForkedHolder() {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return;
  child_ = ::fork();
  if (child_ == 0) {  // waits until the write end closes, holding what it inherited
    char go = 0;
    ::close(pipeEnds[1]);
    [[maybe_unused]] const ssize_t got = ::read(pipeEnds[0], &go, 1);
    ::_exit(0);
  }
  ::close(pipeEnds[0]);
  release_ = pipeEnds[1];
}

ForkedHolder::~ForkedHolder() {
  if (release_ >= 0) ::close(release_);
  if (child_ > 0) ::waitpid(child_, nullptr, 0);
}
#endif

}  // namespace kestra::testing
