// The file locks (flock) this process holds, as the kernel lists them. A lock
// belongs to an open file, not to a descriptor: closing the descriptor
// releases it only once nothing else refers to that open file, so a child
// forked meanwhile, or another process looking at this one's descriptors
// (/proc/PID/fd or fdinfo, as lsof and process monitors do) keeps it for as
// long as that reference lasts.
#pragma once

#include <chrono>
#include <cstddef>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace kestra::testing {

// Locks held by this process, closed descriptors' included; 0 where the
// system lists none (Windows keeps no lock apart from the open file).
std::size_t FileLocksHeld();

// Waits until FileLocksHeld() is 0; false when a lock is still held after
// `limit`, which a descriptor kept past its use would do.
bool WaitUntilNoFileLockHeld(std::chrono::milliseconds limit);

#ifndef _WIN32
// A child forked at construction: it refers to every file this process has
// open at that moment until the holder ends, then exits and is waited for.
class ForkedHolder {
 public:
  ForkedHolder();
  ~ForkedHolder();
  ForkedHolder(const ForkedHolder&) = delete;
  ForkedHolder& operator=(const ForkedHolder&) = delete;
  bool started() const { return child_ > 0; }

 private:
  int release_ = -1;  // the write end of the pipe the child waits on
  pid_t child_ = -1;
};
#endif

}  // namespace kestra::testing
