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

TEST(AsioUdpEndpointTest, BindFailureIsReported) {
  asio::io_context io;
  udp::socket holder(io, udp::endpoint(udp::v4(), 0));
  AsioUdpEndpoint endpoint(io, [](std::span<const std::uint8_t>, const std::string&) {});
  std::string error;
  EXPECT_FALSE(endpoint.Bind(holder.local_endpoint().port(), error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(endpoint.port(), 0);
}

TEST(EventLoopTest, TicksOnceASecondAndSkipsMissedTicks) {
  asio::io_context io;
  EventLoop loop(io);
  std::vector<std::chrono::steady_clock::time_point> ticks;
  const auto start = std::chrono::steady_clock::now();
  asio::steady_timer stop(io, 4500ms);
  stop.async_wait([&](const asio::error_code&) { loop.Stop(0); });
  const int status = loop.Run([&] {
    ticks.push_back(std::chrono::steady_clock::now());
    if (ticks.size() == 1) std::this_thread::sleep_for(2300ms);  // busy past two due ticks
  });
  EXPECT_EQ(status, 0);
  // Due at 1 s, then busy until 3.3 s: the ticks due at 2 s and 3 s are not
  // made up, and the next one comes at 4 s.
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_NEAR(std::chrono::duration<double>(ticks[0] - start).count(), 1.0, 0.3);
  EXPECT_NEAR(std::chrono::duration<double>(ticks[1] - start).count(), 4.0, 0.3);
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
