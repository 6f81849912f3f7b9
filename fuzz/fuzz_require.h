// The invariant check of every fuzz target.
#pragma once

namespace kestra::fuzzing {

// Aborts with the broken invariant named, so the fuzzer keeps the input.
void Require(bool holds, const char* what);

}  // namespace kestra::fuzzing
