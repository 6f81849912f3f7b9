// The connection cap within the open-file limit, as the servers take it.
#include "shared/connection_cap.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace kestra::servers {
namespace {

#ifndef _WIN32
// Each connection takes an open file: the cap leaves room under the limit
// for the descriptors the server keeps, and says why it is lower.
TEST(ConnectionCap, ConnectionsFitTheOpenFileLimitBesideTheReserve) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  const struct {
    rlim_t soft;
    std::size_t wanted;
    std::size_t reserve;
    std::size_t connections;
  } cases[] = {{1024, 2048, 64, 960},  {2112, 2048, 64, 2048}, {4096, 2048, 64, 2048}, {65, 2048, 64, 1},
               {64, 2048, 64, 1},      {96, 4096, 32, 64},     {8192, 4096, 32, 4096}, {4128, 4096, 32, 4096},
               {4127, 4096, 32, 4095}};
  for (const auto& c : cases) {
    if (c.soft > original.rlim_max) continue;
    rlimit files = original;
    files.rlim_cur = c.soft;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    const ConnectionCap cap = CapWithinFileLimit(c.wanted, c.reserve);
    EXPECT_EQ(cap.connections, c.connections) << c.soft;
    EXPECT_EQ(cap.note.empty(), c.connections == c.wanted) << c.soft;
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit files = original;
  files.rlim_cur = 96;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  EXPECT_EQ(CapWithinFileLimit(4096, 32).note,
            "the open file limit (96) leaves room for 64 connections at once, not 4096: raise it (ulimit -n, or "
            "LimitNOFILE= of a service) to hold more");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
}
#else
TEST(ConnectionCap, WindowsSetsNoFileLimitOnSockets) {
  EXPECT_EQ(CapWithinFileLimit(4096, 32).connections, 4096U);
  EXPECT_EQ(CapWithinFileLimit(4096, 32).note, "");
}
#endif

}  // namespace
}  // namespace kestra::servers
