// The load tool's limits and what it reads from the kernel's texts.
#include <gtest/gtest.h>

#include <sstream>

#include "command_line/program_arguments.h"
#include "devtools/flood/flood_measure.h"
#include "devtools/flood/flood_options.h"

namespace kestra::flood {
namespace {

// Each case is one command line, and "good" means the parser returns no exit status so the tool
// would run. The bounds pinned here are a rate of at most 200000, at most 120 seconds, at least
// one sender, a first sender inside 127.x.x.x, and an agent port that must be given, with a value,
// and not 0.
TEST(FloodOptionsTest, StaysOnLoopbackAndWithinItsBounds) {
  const struct {
    std::vector<std::string> arguments;
    bool good;
  } cases[] = {
      {{"--agent-port", "2602"}, true},
      {{"--agent-port", "2602", "--rate", "200000", "--seconds", "120", "--senders", "254"}, true},
      {{"--agent-port", "2602", "--first-sender", "127.1.2.3"}, true},
      {{"--agent-port", "2602", "--first-sender", "10.0.0.1"}, false},
      {{"--agent-port", "2602", "--rate", "200001"}, false},
      {{"--agent-port", "2602", "--seconds", "121"}, false},
      {{"--agent-port", "2602", "--senders", "0"}, false},
      {{"--agent-port", "0"}, false},
      {{"--rate", "10"}, false},
      {{"--agent-port"}, false},
  };
  for (const auto& c : cases) {
    FloodOptions options;
    std::ostringstream out, err;
    const auto status = ParseFloodOptions(c.arguments, options, out, err);
    // The last argument and the error text are printed on failure so that the failing case can be
    // told apart.
    EXPECT_EQ(status, c.good ? std::nullopt : std::optional<int>(command_line::kExitWrongCommandLine)) << c.arguments.back() << err.str();
  }
  FloodOptions options;
  std::ostringstream out, err;
  ASSERT_EQ(ParseFloodOptions({"--agent-port", "2602", "--first-sender", "127.1.2.3"}, options, out, err), std::nullopt);
  EXPECT_EQ(options.firstSender, 0x7F010203u);
}

TEST(FloodOptionsTest, SendersMayNotLeaveTheLoopbackBlock) {
  std::vector<std::uint32_t> addresses;
  std::string error;
  EXPECT_TRUE(SenderAddresses(0x7F4D0001, 64, addresses, error));
  EXPECT_EQ(addresses.size(), 64u);
  EXPECT_EQ(addresses.back(), 0x7F4D0040u);
  // Starting at 0x7FFFFFF0, 64 addresses would run past 0x7FFFFFFF, the top of 127.x.x.x, so the
  // whole range is refused rather than cut short.
  EXPECT_FALSE(SenderAddresses(0x7FFFFFF0, 64, addresses, error));
}

TEST(FloodMeasureTest, DropsOfTheSocketsOnAPort) {
  // The rows use the kernel's /proc/net/udp layout: the local port is the hex after the colon
  // (0A2A is 2602), and drops is the last column.
  const char* const kProcNetUdp =
      "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "  101: 00000000:0A2A 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 4242 2 0000000000000000 17\n"
      "  102: 0100007F:0A2A 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 4243 2 0000000000000000 3\n"
      "  103: 0100007F:A1B2 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 4244 2 0000000000000000 9\n";
  // Both sockets on port 2602 count, whatever their local address, so 17 + 3 = 20.
  EXPECT_EQ(UdpDropsOfPort(kProcNetUdp, 2602), 20u);
  EXPECT_EQ(UdpDropsOfPort(kProcNetUdp, 0xA1B2), 9u);
  // A port with no socket gives nullopt, not zero.
  EXPECT_EQ(UdpDropsOfPort(kProcNetUdp, 161), std::nullopt);
}

TEST(FloodMeasureTest, CpuTimeOfSchedstat) {
  // The first schedstat field is nanoseconds on the CPU, so 1500000000 is 1.5 s. Empty text gives
  // nullopt.
  EXPECT_DOUBLE_EQ(*CpuSecondsOfSchedstat("1500000000 2000 30\n"), 1.5);
  EXPECT_EQ(CpuSecondsOfSchedstat(""), std::nullopt);
}

TEST(FloodMeasureTest, LatenessAgainstTheEarliestTicksGrid) {
  // The grid is set by the least late tick: 11.001 and 14.001 put its points at .001, so 10.002 is
  // 1 ms late and 12.004 is 3 ms late. The skipped second 13 is not counted as a tick.
  const TickLateness lateness = LatenessOnOneSecondGrid({10.002, 11.001, 12.004, 14.001});
  EXPECT_EQ(lateness.ticks, 4u);
  EXPECT_NEAR(lateness.maxMs, 3.0, 1e-6);
  EXPECT_NEAR(lateness.meanMs, (1.0 + 0 + 3.0 + 0) / 4, 1e-6);
  // No ticks give a count of zero.
  EXPECT_EQ(LatenessOnOneSecondGrid({}).ticks, 0u);
}

}  // namespace
}  // namespace kestra::flood
