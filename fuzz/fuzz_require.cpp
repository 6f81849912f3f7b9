/*
 * Prints the broken invariant to stderr and aborts whenever the checked condition is false.
 */
#include "fuzz_require.h"

#include <cstdio>
#include <cstdlib>

namespace kestra::fuzzing {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

}  // namespace kestra::fuzzing
