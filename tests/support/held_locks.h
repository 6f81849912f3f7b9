// The file locks (flock) this process holds, as the kernel lists them. A lock
// belongs to an open file, not to a descriptor: closing the descriptor
// releases it only once nothing else refers to that open file, so a child
// forked meanwhile, or another process looking at this one's descriptors
// (/proc/PID/fd or fdinfo, as lsof and process monitors do) keeps it for as
// long as that reference lasts.
#pragma once

#include <chrono>
#include <cstddef>

namespace kestra::testing {

// Locks held by this process, closed descriptors' included; 0 where the
// system lists none (Windows keeps no lock apart from the open file).
std::size_t FileLocksHeld();

// Waits until FileLocksHeld() is 0; false when a lock is still held after
// `limit`, which a descriptor kept past its use would do.
bool WaitUntilNoFileLockHeld(std::chrono::milliseconds limit);

}  // namespace kestra::testing
