#include "support/held_locks.h"

#ifndef _WIN32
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

}  // namespace kestra::testing
