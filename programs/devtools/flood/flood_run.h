// One flood run on loopback: the senders, a plain recvfrom loop beside the
// agent, and the watchers of CPU, drops and ticks. Linux only (/proc,
// inotify, sendmmsg), like the figures it gives.
#pragma once

#include <ostream>

#include "devtools/flood/flood_options.h"

namespace kestra::flood {

// Runs the flood and writes the report; the exit status: 0 when neither
// receiver lost a datagram to the kernel, 3 when one did, 1 when the run
// could not be set up.
int RunFlood(const FloodOptions& options, std::ostream& report);

}  // namespace kestra::flood
