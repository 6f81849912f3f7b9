// kestra-web's server with logins, over loopback: a login from one address
// while another floods wrong passwords, and clients that reset their
// connections while their checks are under way (the sanitizer builds run
// these too).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shared/listen_address.h"
#include "shared/server_log.h"
#include "platform/clock.h"
#include "support/basic_login.h"
#include "servers/web/http_server.h"

namespace kestra::web {
namespace {

// htpasswd -nbBC 4 scraper 'correct horse': cost 4 keeps the checks quick.
constexpr const char* kQuickHash = "$2y$04$y3AAxN91HZ/k1ZlyI1cEc.IGSL.wjMcO6Bg3f4g2LpMi3hrdDNOou";
// 'open sesame' at cost 10: a check takes tens of milliseconds, so that a
// flood keeps every waiting place taken for a while.
constexpr const char* kSlowHash = "$2b$10$OZRMSbbdtr1W31XxeQk.DOB6c8Az3EGzNdRFenbM6rqxSS/zC9oW6";

class LoginServerTest : public ::testing::Test {
 protected:
  void Start(const std::string& user, const std::string& hash) {
    std::string error;
    std::optional<asio::ip::tcp::acceptor> listener =
        servers::OpenListener(sockets_, {"127.0.0.1", 0}, servers::Ipv6Listener::kDualStack, error);
    ASSERT_TRUE(listener) << error;
    port_ = listener->local_endpoint().port();
    WebConfig access;
    access.users = {{user, hash}};
    server_ = HttpServer::Start(
        std::move(*listener), kServerLimits, access, [](const HttpRequest&) { return HttpResponse{200, {}, "ok\n"}; }, log_);
    ASSERT_NE(server_, nullptr);
  }

  // A connection from the loopback address `source`, a GET with the
  // Authorization `login` sent on it; -1 when it cannot be made.
  int Send(const char* source, const std::string& login) const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, source, &address.sin_addr);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    address.sin_port = htons(port_);
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: test\r\nAuthorization: " + login + "\r\n\r\n";
    if (!bound || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // The status of the reply on `fd` (0 when the connection closes first);
  // the connection is closed.
  static int Status(int fd) {
    std::string reply;
    char bytes[512];
    while (reply.find("\r\n") == std::string::npos) {
      const ssize_t got = recv(fd, bytes, sizeof bytes, 0);
      if (got <= 0) break;
      reply.append(bytes, static_cast<std::size_t>(got));
    }
    close(fd);
    return reply.starts_with("HTTP/1.1 ") && reply.size() >= 12 ? std::stoi(reply.substr(9, 3)) : 0;
  }

  // Closes `fd` with a reset (RST) rather than an orderly end.
  static void Reset(int fd) {
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
  }

  platform::SystemClock clock_;
  std::ostringstream logText_;
  servers::ServerLog log_{"kestra-web", clock_, logText_};
  std::uint16_t port_ = 0;
  asio::io_context sockets_;  // opens the listener
  std::unique_ptr<HttpServer> server_;  // last: stopped first
};

// Wrong passwords from 127.0.0.1 fill every waiting place (the later ones
// get 503); a login from 127.0.0.2 that was never verified before still
// gets its check, and its page.
TEST_F(LoginServerTest, ALoginFromASecondAddressPassesWhileTheFirstFloodsWrongPasswords) {
  Start("scraper", kSlowHash);
  std::vector<int> flood;
  for (int n = 0; n < 24; ++n) {
    flood.push_back(Send("127.0.0.1", testing::BasicAuthorization("scraper", "wrong" + std::to_string(n))));
    ASSERT_GE(flood.back(), 0);
  }
  // The first answer of the flood is a 503: every place is taken.
  std::vector<pollfd> answers;
  for (const int fd : flood) answers.push_back({fd, POLLIN, 0});
  ASSERT_GT(poll(answers.data(), answers.size(), -1), 0);
  const auto answered = std::find_if(answers.begin(), answers.end(), [](const pollfd& one) { return one.revents != 0; });
  ASSERT_EQ(Status(answered->fd), 503);
  flood.erase(flood.begin() + (answered - answers.begin()));
  const int login = Send("127.0.0.2", testing::BasicAuthorization("scraper", "open sesame"));
  ASSERT_GE(login, 0);
  EXPECT_EQ(Status(login), 200);
  for (const int fd : flood) close(fd);
}

// Clients that reset their connections before, while and after their checks
// end and their connections resume: the server frees each connection's
// state once, after the checker's thread is done with it (the sanitizer
// builds report any access after), and still serves a right login.
TEST_F(LoginServerTest, ConnectionsResetWhileTheirLoginsAreCheckedLeaveTheServerWhole) {
  Start("scraper", kQuickHash);
  constexpr int kRounds = 40;
  constexpr int kPerRound = 16;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<int> connections;
    for (int n = 0; n < kPerRound; ++n) {
      connections.push_back(Send("127.0.0.1", testing::BasicAuthorization("scraper", "wrong" + std::to_string(round * kPerRound + n))));
    }
    // Resets spread over the time a few checks take.
    for (std::size_t n = 0; n < connections.size(); ++n) {
      std::this_thread::sleep_for(std::chrono::microseconds(100 * (n % 8)));
      if (connections[n] >= 0) Reset(connections[n]);
    }
  }
  const int login = Send("127.0.0.2", testing::BasicAuthorization("scraper", "correct horse"));
  ASSERT_GE(login, 0);
  EXPECT_EQ(Status(login), 200);
}

// Logins share the checker's places by IPv4 address and by IPv6 /64.
TEST(ClientNetwork, AnIPv4AddressOrAnIPv6Network) {
  const struct {
    const char* address;
    const char* network;
  } kCases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      {"::ffff:192.0.2.7", "192.0.2.7"},  // an IPv4 client of a dual-stack socket
  };
  for (const auto& [text, network] : kCases) {
    sockaddr_storage address{};
    if (std::string_view(text).find(':') == std::string_view::npos) {
      auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
      ipv4.sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, text, &ipv4.sin_addr), 1) << text;
    } else {
      auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
      ipv6.sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, text, &ipv6.sin6_addr), 1) << text;
    }
    EXPECT_EQ(ClientNetwork(reinterpret_cast<const sockaddr&>(address)), network) << text;
  }
}

}  // namespace
}  // namespace kestra::web
