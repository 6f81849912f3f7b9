#include "web/http_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/folder_access.h"

namespace kestra::web {
namespace {

// Files a reply may hold open beside the connections (the status table, the
// lists, a day of measurements), with the listening socket, the event loop's
// and the standard streams.
constexpr rlim_t kFilesBesideConnections = 64;

// Hands `response` to libmicrohttpd, which frees its body once sent.
MHD_Result Queue(MHD_Connection* connection, HttpResponse response) {
  auto* body = new std::string(std::move(response.body));
  MHD_Response* reply = MHD_create_response_from_buffer_with_free_callback_cls(
      body->size(), body->data(), [](void* text) { delete static_cast<std::string*>(text); }, body);
  if (!reply) {
    delete body;
    return MHD_NO;
  }
  for (const auto& [name, value] : response.headers) MHD_add_response_header(reply, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
  MHD_destroy_response(reply);
  return queued;
}

}  // namespace

// libmicrohttpd's callbacks, on the server's thread.
struct ServerCallbacks {
  static MHD_Result Answer(void* server, MHD_Connection* connection, const char* url, const char* method,
                           const char* /*version*/, const char* /*upload*/, std::size_t* uploadSize,
                           void** requestState) {
    // The first call comes with the head alone. A GET or HEAD is answered at
    // the last, when libmicrohttpd knows that no body follows and keeps the
    // connection open; any other method is refused at once, its body unread
    // (the connection then closes after the reply).
    static int headSeen;
    const std::string_view verb(method);
    if (*requestState == nullptr && (verb == "GET" || verb == "HEAD")) {
      *requestState = &headSeen;
      return MHD_YES;
    }
    if (*uploadSize != 0) {
      *uploadSize = 0;  // a body sent along with a GET is passed over
      return MHD_YES;
    }
    const char* acceptEncoding =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    auto& self = *static_cast<HttpServer*>(server);
    try {
      return Queue(connection, self.handler_({method, url, acceptEncoding ? acceptEncoding : ""}));
    } catch (const std::exception& failure) {
      self.log_.Write("cannot answer", std::string("cannot answer ") + url + ": " + failure.what(),
                      std::chrono::steady_clock::now());
      return Queue(connection, {500, {}, ""});
    }
  }

  // A message of libmicrohttpd (a refused connection, a failed accept), of
  // the kind its format says: some carry what a client sent.
  static void Log(void* server, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    static_cast<HttpServer*>(server)->log_.Write(format, line, std::chrono::steady_clock::now());
  }
};

int ListenOn(const std::string& address, std::uint16_t& port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    error = "not an address of this machine";
    return -1;
  }
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  const bool listening = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
                         bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0;
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (!listening || getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    error = platform::LastErrorText();
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                           : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  return fd;
}

unsigned ConnectionsWithinFileLimit(unsigned wanted) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return wanted;
  if (files.rlim_cur <= kFilesBesideConnections) return 1;
  return static_cast<unsigned>(std::min<rlim_t>(wanted, files.rlim_cur - kFilesBesideConnections));
}

std::unique_ptr<HttpServer> HttpServer::Start(int listeningSocket, const ServerLimits& limits, Handler handler,
                                              ServerLog& log) {
  std::unique_ptr<HttpServer> server(new HttpServer(std::move(handler), log));
  server->daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, &ServerCallbacks::Answer, server.get(),
      MHD_OPTION_EXTERNAL_LOGGER, &ServerCallbacks::Log, server.get(),  // first, for the messages of the others
      MHD_OPTION_LISTEN_SOCKET, listeningSocket,
      MHD_OPTION_CONNECTION_LIMIT, limits.connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connectionsPerAddress,
      MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.headBytes,
      MHD_OPTION_END);
  if (!server->daemon_) return nullptr;
  return server;
}

HttpServer::~HttpServer() { MHD_stop_daemon(daemon_); }

}  // namespace kestra::web
