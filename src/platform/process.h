#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestra::platform {

// The path of the running program file (argv0 when it cannot be found).
std::string ProgramPath(const char* argv0);

// How many descriptors (files, sockets) this process may hold open at once:
// the soft open-file limit (ulimit -n, a service's LimitNOFILE=). Nothing
// where the system sets none: unlimited, or Windows, whose sockets are not
// counted against a per-process file limit.
std::optional<std::size_t> OpenFileLimit();

// `bytes` filled from the operating system's random source (getrandom on
// Linux, the system's preferred generator on Windows), afresh for each call.
void FillFromSystemRandom(std::span<std::uint8_t> bytes);

}  // namespace kestra::platform
