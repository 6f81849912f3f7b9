// The servers' --listen: which texts are an ADDRESS:PORT, and the listener
// opened there.
#include "shared/listen_address.h"

#include <gtest/gtest.h>

namespace kestra::servers {
namespace {

TEST(ListenAddress, AnIPAddressAndAPortIPv6InBrackets) {
  const struct {
    std::string text;
    std::optional<ListenAddress> parsed;
  } cases[] = {
      {"127.0.0.1:3493", ListenAddress{"127.0.0.1", 3493}},
      {"0.0.0.0:0", ListenAddress{"0.0.0.0", 0}},  // any free port
      {"192.0.2.10:65535", ListenAddress{"192.0.2.10", 65535}},
      {"[::1]:9612", ListenAddress{"::1", 9612}},
      {"[::]:3493", ListenAddress{"::", 3493}},
      {"[2001:db8::7]:80", ListenAddress{"2001:db8::7", 80}},
      {"127.0.0.1", std::nullopt},         // no port
      {"127.0.0.1:", std::nullopt},        // an empty one
      {"127.0.0.1:65536", std::nullopt},   // beyond a port
      {"127.0.0.1:-1", std::nullopt},
      {"127.0.0.1:+80", std::nullopt},
      {"127.0.0.1:80x", std::nullopt},
      {"127.0.0.1: 80", std::nullopt},
      {":80", std::nullopt},               // no address
      {"[]:80", std::nullopt},
      {"localhost:80", std::nullopt},      // a name: which of its addresses is up to a resolver
      {"::1:3493", std::nullopt},          // IPv6 without brackets: an address itself
      {"[::1]", std::nullopt},
      {"[::1:80", std::nullopt},
      {"[127.0.0.1]:80", std::nullopt},    // brackets are for IPv6
      {"256.0.0.1:80", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseListenAddress(c.text), c.parsed) << c.text;
    EXPECT_EQ(ListenAddressFault(c.text, "127.0.0.1:3493"),
              c.parsed ? "" : "not ADDRESS:PORT of an IP address (IPv6 in brackets), e.g. 127.0.0.1:3493")
        << c.text;
  }
}

TEST(ListenAddress, DescribedWithIPv6InBrackets) {
  EXPECT_EQ(Described({asio::ip::make_address("127.0.0.1"), 3493}), "127.0.0.1:3493");
  EXPECT_EQ(Described({asio::ip::make_address("::1"), 9612}), "[::1]:9612");
}

TEST(ListenAddress, AListenerOnAFreePortAndWhyNotOnATakenOne) {
  asio::io_context io;
  std::string error;
  std::optional<asio::ip::tcp::acceptor> first = OpenListener(io, {"127.0.0.1", 0}, Ipv6Listener::kIpv6Only, error);
  ASSERT_TRUE(first) << error;
  const std::uint16_t port = first->local_endpoint().port();
  EXPECT_NE(port, 0);
#ifndef _WIN32  // Windows words it otherwise, and its address reuse may share a port
  EXPECT_FALSE(OpenListener(io, {"127.0.0.1", port}, Ipv6Listener::kIpv6Only, error));
  EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use");
#endif
  EXPECT_FALSE(OpenListener(io, {"localhost", 0}, Ipv6Listener::kIpv6Only, error));
  EXPECT_EQ(error, "cannot listen on localhost: not an IP address");
}

#ifndef _WIN32  // kestra-web, the dual-stack listener, is built for Linux alone
// [::] as kestra-web opens it takes IPv4 as well, so that IPv4's port is
// taken; as kestra-upsd opens it, IPv6 alone, so that 0.0.0.0 may listen
// beside it on the same port.
TEST(ListenAddress, AnIPv6ListenerTakesIPv4OnlyWhenDualStack) {
  asio::io_context io;
  std::string error;
  const struct {
    Ipv6Listener ipv6;
    bool ipv4Free;
  } cases[] = {{Ipv6Listener::kDualStack, false}, {Ipv6Listener::kIpv6Only, true}};
  for (const auto& c : cases) {
    std::optional<asio::ip::tcp::acceptor> v6 = OpenListener(io, {"::", 0}, c.ipv6, error);
    if (!v6) GTEST_SKIP() << "no IPv6 here: " << error;
    const std::uint16_t port = v6->local_endpoint().port();
    EXPECT_EQ(OpenListener(io, {"0.0.0.0", port}, Ipv6Listener::kIpv6Only, error).has_value(), c.ipv4Free) << error;
  }
}
#endif

}  // namespace
}  // namespace kestra::servers
