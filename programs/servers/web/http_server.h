// kestra-web's HTTP server: one event loop (libmicrohttpd's epoll thread)
// that carries requests to a handler and its replies back. An idle, slow or
// half-open connection costs a small buffer, never a thread; caps bound the
// connections, their silence and the size of a request's head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <asio/ip/tcp.hpp>

#include "shared/server_limits.h"
#include "shared/server_log.h"
#include "servers/web/http_exchange.h"
#include "servers/web/login_checker.h"
#include "servers/web/web_config.h"

struct MHD_Daemon;
struct sockaddr;

namespace kestra::web {

// 2,048 connections in all (fewer when the open-file limit leaves room for
// fewer), 64 from one client address. A connection silent for 30 s is
// closed: longer than a page's refresh (5 s) and a usual scrape interval
// (15 s), so that both keep theirs. 16 KiB for a request's line and headers,
// and the reply's head. 64 descriptors kept beside the connections: the files
// a reply may hold open (the status table, the lists, a day of
// measurements), with the listening socket, the event loop's and the
// standard streams.
inline constexpr servers::ServerLimits kServerLimits{
    .connections = 2048,
    .connectionsPerAddress = 64,
    .idle = std::chrono::seconds(30),
    .bytesPerConnection = 16 * 1024,
    .filesBesideConnections = 64,
};

// Whom a client address stands for when logins share the checker's places:
// an IPv4 address, or an IPv6 address's /64, the least a site is given, so
// that one network gets one share however many addresses it takes ("" for
// other families).
std::string ClientNetwork(const sockaddr& address);

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Serves on `listener` (servers::OpenListener), which it takes over, until
  // destroyed; the handler runs on the server's thread, one request at a
  // time. The connections in all are lowered to what the open-file limit
  // allows (servers::WithinOpenFileLimit), and the log says so. HTTPS and
  // logins as `access` asks. Nullptr when the server cannot start.
  static std::unique_ptr<HttpServer> Start(asio::ip::tcp::acceptor listener, const servers::ServerLimits& limits,
                                           const WebConfig& access, Handler handler, servers::ServerLog& log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

 private:
  HttpServer(const WebConfig& access, Handler handler, servers::ServerLog& log);

  Handler handler_;
  servers::ServerLog& log_;
  const std::optional<TlsServerConfig> tls_;  // read by libmicrohttpd while it serves
  const std::string tlsPriorities_;
  std::unique_ptr<LoginChecker> logins_;  // none without users
  MHD_Daemon* daemon_ = nullptr;

  friend struct ServerCallbacks;
};

}  // namespace kestra::web
