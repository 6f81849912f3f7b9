// The real Asio endpoint on loopback and the 1 s tick.
#include <gtest/gtest.h>

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <thread>

#include "platform/asio_udp_endpoint.h"
#include "platform/event_loop.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/console_stop.h"
#endif
#include "support/fakes.h"

namespace kestra::platform {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;

struct Received {
  std::vector<std::uint8_t> bytes;
  std::string from;
};

TEST(AsioUdpEndpointTest, DeliversDatagramsWithTheSenderTextAndSends) {
  asio::io_context io;
  std::vector<Received> received;
  AsioUdpEndpoint endpoint(io, [&](std::span<const std::uint8_t> bytes, const std::string& from) {
    received.push_back({{bytes.begin(), bytes.end()}, from});
    if (received.size() == 2) io.stop();
  });
  std::string error;
  ASSERT_TRUE(endpoint.Bind(0, error)) << error;
  ASSERT_NE(endpoint.port(), 0);

  udp::socket peer(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const udp::endpoint agent(asio::ip::make_address_v4("127.0.0.1"), endpoint.port());
  peer.send_to(asio::buffer(std::string("hello")), agent);
  peer.send_to(asio::buffer(std::vector<std::uint8_t>(600, 0xAB)), agent);
  io.run_for(5s);

  // Wine follows a cut datagram with an empty one.
  if (testing::RunsUnderWine() && received.size() == 3 && received[2].bytes.empty()) received.pop_back();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].from, "127.0.0.1");
  EXPECT_EQ(received[0].bytes, (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(received[1].bytes.size(), kMaxDatagram);  // cut to 512 bytes

  // Requests leave from the bound port.
  const std::uint8_t request[] = {1, 2, 3};
  endpoint.Send("127.0.0.1", peer.local_endpoint().port(), request);
  endpoint.Send("not-an-address", peer.local_endpoint().port(), request);  // silently dropped
  std::uint8_t reply[16];
  udp::endpoint from;
  const std::size_t size = peer.receive_from(asio::buffer(reply), from);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(from.port(), endpoint.port());
}

// A burst larger than a wake-up takes: every datagram is delivered once, in
// the order sent, across batches, short batches and the pauses between them.
TEST(AsioUdpEndpointTest, DeliversABurstWholeAndInOrder) {
  constexpr int kBurst = 200;  // within a receive buffer of the default size
  asio::io_context io;
  std::vector<int> received;
  AsioUdpEndpoint endpoint(io, [&](std::span<const std::uint8_t> bytes, const std::string& from) {
    EXPECT_EQ(from, "127.0.0.1");
    if (bytes.size() == 2) received.push_back(bytes[0] << 8 | bytes[1]);
    if (received.size() == kBurst) io.stop();
  });
  std::string error;
  ASSERT_TRUE(endpoint.Bind(0, error)) << error;

  udp::socket peer(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const udp::endpoint agent(asio::ip::make_address_v4("127.0.0.1"), endpoint.port());
  std::vector<int> sent;
  const auto send = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const int number = static_cast<int>(sent.size());
      const std::uint8_t bytes[] = {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
      peer.send_to(asio::buffer(bytes), agent);
      sent.push_back(number);
    }
  };
  send(1);  // one alone, then the rest while the endpoint is busy or paused
  io.run_one_for(5s);
  send(kBurst - 1);
  io.run_for(10s);
  EXPECT_EQ(received, sent);
}

TEST(AsioUdpEndpointTest, BindFailureIsReported) {
  asio::io_context io;
  udp::socket holder(io, udp::endpoint(udp::v4(), 0));
  AsioUdpEndpoint endpoint(io, [](std::span<const std::uint8_t>, const std::string&) {});
  std::string error;
  EXPECT_FALSE(endpoint.Bind(holder.local_endpoint().port(), error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(endpoint.port(), 0);
}

// The scheduling rule without a real clock: times in milliseconds after the
// tick that was due at 2000 ms.
TEST(EventLoopTest, NextExpiryRunsADueTickOnceThenKeepsTheGrid) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point origin{};
  struct Case {
    int nowMs;     // when the tick due at 2000 ms ended
    int expiryMs;  // the next tick's expiry; at or before now means at once
  };
  const Case cases[] = {
      {2000, 3000}, {2010, 3000}, {2999, 3000},  // in time: one period on
      {3000, 3000},                              // due just now: runs at once
      {3500, 3000},                              // busy 1.5 s: the 3 s tick once, late
      {5300, 5000},                              // busy 3.3 s: one late tick, not three
      {9999, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nowMs);
    const auto expiry = NextTickExpiry(origin + 2000ms, origin + std::chrono::milliseconds(c.nowMs), 1000ms);
    EXPECT_EQ(expiry, origin + std::chrono::milliseconds(c.expiryMs));
    // After the late tick (a short one) the grid goes on one period later.
    if (expiry <= origin + std::chrono::milliseconds(c.nowMs)) {
      EXPECT_EQ(NextTickExpiry(expiry, origin + std::chrono::milliseconds(c.nowMs + 5), 1000ms), expiry + 1000ms);
    }
  }
}

// The real timer: ticks due at 1, 2, 3, 4 and 5 s, the second one busy for
// 1.5 s, run at 1, 2, about 3.5, 4 and 5 s. Every tolerance is generous, and
// the late tick is measured from the end of the busy one, so that a loaded
// machine delays without failing the test.
TEST(EventLoopTest, TickDueWhileBusyRunsOnceAfterwards) {
  asio::io_context io;
  EventLoop loop(io);
  using Seconds = std::chrono::duration<double>;
  std::vector<double> ticks;  // seconds after the start
  double busyEnd = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto since = [&] { return Seconds(std::chrono::steady_clock::now() - start).count(); };
  asio::steady_timer safety(io, 15s);
  safety.async_wait([&](const asio::error_code& ec) {
    if (!ec) loop.Stop(1);
  });
  const int status = loop.Run([&] {
    ticks.push_back(since());
    if (ticks.size() == 2) {
      std::this_thread::sleep_for(1500ms);
      busyEnd = since();
    }
    if (ticks.size() == 5) loop.Stop(0);
  });
  EXPECT_EQ(status, 0) << "five ticks within 15 s";
  ASSERT_EQ(ticks.size(), 5u);
  EXPECT_NEAR(ticks[0], 1.0, 0.4);
  EXPECT_NEAR(ticks[1], 2.0, 0.4);
  EXPECT_NEAR(ticks[2], busyEnd, 0.4) << "the tick due at 3 s runs as soon as the thread is free";
  EXPECT_NEAR(ticks[3], 4.0, 0.4) << "the grid goes on";
  EXPECT_NEAR(ticks[4], 5.0, 0.4);
}

#ifdef _WIN32
// The console's events arrive on a thread of the system's: each one stops the
// loop; for closing the handler returns only once the loop has ended, since
// the system ends the process when it returns.
TEST(ConsoleStopTest, ConsoleEventsStopTheLoop) {
  for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT,
                            CTRL_SHUTDOWN_EVENT}) {
    asio::io_context io;
    EventLoop loop(io);
    std::thread system;
    bool taken = false;
    asio::post(io, [&] { system = std::thread([&] { taken = HandleConsoleControl(event); }); });
    EXPECT_EQ(loop.Run([] {}), 0) << event;
    system.join();
    EXPECT_TRUE(taken) << event;
  }
}

TEST(ConsoleStopTest, WithoutALoopTheSystemHandlesTheEvent) {
  EXPECT_FALSE(HandleConsoleControl(CTRL_C_EVENT));
  EXPECT_FALSE(HandleConsoleControl(CTRL_CLOSE_EVENT));
}
#endif

}  // namespace
}  // namespace kestra::platform
