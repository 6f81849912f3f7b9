// One shape of limits for both servers, lowered within the open-file limit.
#include "shared/server_limits.h"

#include <gtest/gtest.h>

#include <sstream>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "support/fakes.h"

namespace kestra::servers {
namespace {

#ifndef _WIN32
TEST(ServerLimits, ConnectionsLoweredWithinTheOpenFileLimitAndSaidInTheLog) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  // The test needs to raise the soft limit back to at least 256.
  if (original.rlim_max < 256) GTEST_SKIP() << "the hard open file limit is below 256";
  testing::FakeClock clock({2026, 5, 1, 12, 0, 0, 0});
  std::ostringstream out;
  ServerLog log("kestra-web", clock, out);
  const ServerLimits wanted{2048, 64, std::chrono::seconds(30), 16 * 1024, 64};
  rlimit files = original;
  // Lowering only the soft limit leaves room to raise it again afterwards.
  files.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  const ServerLimits lowered = WithinOpenFileLimit(wanted, log);
  files.rlim_cur = original.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  const ServerLimits kept = WithinOpenFileLimit(wanted, log);
  // The original limit is restored before any EXPECT, so the rest of the test process keeps it.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);

  // 256 open files less a reserve of 64 leaves 192 connections; the other fields are not touched.
  EXPECT_EQ(lowered.connections, 192U);
  EXPECT_EQ(lowered.connectionsPerAddress, 64U);
  EXPECT_EQ(lowered.idle, std::chrono::seconds(30));
  EXPECT_EQ(lowered.bytesPerConnection, 16U * 1024);
  EXPECT_EQ(out.str(),
            "2026-05-01 12:00:00 kestra-web: the open file limit (256) leaves room for 192 connections at once, not "
            "2048: raise it (ulimit -n, or LimitNOFILE= of a service) to hold more\n");
  // Below 2048 + 64 = 2112 files, the connections are again the hard limit minus 64.
  EXPECT_EQ(kept.connections, original.rlim_max >= 2112 ? 2048U : original.rlim_max - 64);
}
#endif

}  // namespace
}  // namespace kestra::servers
