#include "servers/web/http_server.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "shared/address_group.h"
#include "servers/web/tls_credentials.h"

namespace kestra::web {
namespace {

// What a connection carries between libmicrohttpd's calls: the verdict of a
// login checked off the loop while the connection waited, suspended.
struct ConnectionState {
  std::mutex mutex;
  std::optional<LoginChecker::Verdict> login;
};

// During the handshake: a client certificate given must be signed by the
// client authority, and valid; none given is the business of the request mode.
int VerifyGivenCertificate(gnutls_session_t session) {
  unsigned count = 0;
  if (!gnutls_certificate_get_peers(session, &count) || count == 0) return 0;
  unsigned status = 0;
  return gnutls_certificate_verify_peers2(session, &status) == GNUTLS_E_SUCCESS && status == 0 ? 0 : -1;
}

// What the TLS handshake asks of the client (client_auth_type); the
// handshake fails when a required certificate is missing or one that must be
// verified is not signed by the client authority.
void AskClientCertificate(MHD_Connection* connection, ClientAuth auth) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  if (!info || !info->tls_session) return;
  const auto session = static_cast<gnutls_session_t>(info->tls_session);
  const bool required = auth == ClientAuth::kRequireAny || auth == ClientAuth::kRequireAndVerify;
  gnutls_certificate_server_set_request(
      session, auth == ClientAuth::kNone ? GNUTLS_CERT_IGNORE : required ? GNUTLS_CERT_REQUIRE : GNUTLS_CERT_REQUEST);
  if (VerifiesClientCertificates(auth)) gnutls_session_set_verify_function(session, &VerifyGivenCertificate);
}

// libmicrohttpd's TLS options for `tls`, ended by MHD_OPTION_END.
std::vector<MHD_OptionItem> TlsOptions(const std::optional<TlsServerConfig>& tls, const std::string& priorities) {
  std::vector<MHD_OptionItem> options;
  const auto add = [&options](MHD_OPTION option, const std::string& text) {
    options.push_back({option, 0, const_cast<char*>(text.c_str())});
  };
  if (tls) {
    add(MHD_OPTION_HTTPS_MEM_CERT, tls->certPem);
    add(MHD_OPTION_HTTPS_MEM_KEY, tls->keyPem);
    add(MHD_OPTION_HTTPS_PRIORITIES, priorities);
    if (!tls->clientCaPem.empty()) add(MHD_OPTION_HTTPS_MEM_TRUST, tls->clientCaPem);
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  return options;
}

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
    auto& self = *static_cast<HttpServer*>(server);
    if (self.logins_) {
      switch (CheckLogin(*self.logins_, connection)) {
        case LoginChecker::Verdict::kAllowed: break;
        case LoginChecker::Verdict::kRefused: return Queue(connection, LoginRequired());
        case LoginChecker::Verdict::kBusy: return Queue(connection, LoginsBusy());
        case LoginChecker::Verdict::kPending: return MHD_YES;  // suspended until the verdict
      }
    }
    const char* acceptEncoding =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    try {
      return Queue(connection, self.handler_({method, url, acceptEncoding ? acceptEncoding : ""}));
    } catch (const std::exception& failure) {
      self.log_.WriteLimited("cannot answer", std::string("cannot answer ") + url + ": " + failure.what(),
                      std::chrono::steady_clock::now());
      return Queue(connection, {500, {}, ""});
    }
  }

  // The verdict on the request's login. kPending: the connection is
  // suspended, and resumed with the verdict, which the next call here then
  // takes.
  static LoginChecker::Verdict CheckLogin(LoginChecker& logins, MHD_Connection* connection) {
    auto* state = static_cast<ConnectionState*>(
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)->socket_context);
    const std::lock_guard lock(state->mutex);  // the verdict is given only once suspended
    if (const auto verdict = std::exchange(state->login, std::nullopt)) return *verdict;
    const char* authorization = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    const sockaddr* address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)->client_addr;
    const LoginChecker::Verdict verdict = logins.Check(
        ClientNetwork(*address), authorization ? authorization : "", [state, connection](LoginChecker::Verdict given) {
          {
            const std::lock_guard verdictLock(state->mutex);
            state->login = given;
          }
          // Last: once resumed, the connection may close at once (a reset
          // client) and its state go with it.
          MHD_resume_connection(connection);
        });
    if (verdict == LoginChecker::Verdict::kPending) MHD_suspend_connection(connection);
    return verdict;
  }

  static void Connection(void* server, MHD_Connection* connection, void** socketContext,
                         MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      delete static_cast<ConnectionState*>(*socketContext);
      return;
    }
    *socketContext = new ConnectionState;
    const auto& tls = static_cast<HttpServer*>(server)->tls_;
    if (tls) AskClientCertificate(connection, tls->clientAuth);
  }

  // A message of libmicrohttpd (a refused connection, a failed accept), of
  // the kind its format says: some carry what a client sent.
  static void Log(void* server, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    static_cast<HttpServer*>(server)->log_.WriteLimited(format, line, std::chrono::steady_clock::now());
  }
};

std::string ClientNetwork(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    return servers::AddressGroup(asio::ip::address_v4(ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr)));
  }
  if (address.sa_family != AF_INET6) return "";
  asio::ip::address_v6::bytes_type bytes;
  std::copy_n(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr.s6_addr, bytes.size(), bytes.begin());
  return servers::AddressGroup(asio::ip::address_v6(bytes));
}

HttpServer::HttpServer(const WebConfig& access, Handler handler, servers::ServerLog& log)
    : handler_(std::move(handler)),
      log_(log),
      tls_(access.tls),
      tlsPriorities_(access.tls ? TlsPriorities(*access.tls) : ""),
      logins_(access.users.empty() ? nullptr : std::make_unique<LoginChecker>(access.users)) {}

std::unique_ptr<HttpServer> HttpServer::Start(asio::ip::tcp::acceptor listener, const servers::ServerLimits& wanted,
                                              const WebConfig& access, Handler handler, servers::ServerLog& log) {
  asio::error_code released;
  const int listeningSocket = listener.release(released);
  if (released) return nullptr;
  const servers::ServerLimits limits = servers::WithinOpenFileLimit(wanted, log);
  std::unique_ptr<HttpServer> server(new HttpServer(access, std::move(handler), log));
  const std::vector<MHD_OptionItem> tlsOptions = TlsOptions(server->tls_, server->tlsPriorities_);
  const unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG | (access.tls ? MHD_USE_TLS : 0) |
                         (server->logins_ ? MHD_ALLOW_SUSPEND_RESUME : 0);
  server->daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &ServerCallbacks::Answer, server.get(),
      MHD_OPTION_EXTERNAL_LOGGER, &ServerCallbacks::Log, server.get(),  // first, for the messages of the others
      MHD_OPTION_NOTIFY_CONNECTION, &ServerCallbacks::Connection, server.get(),
      MHD_OPTION_ARRAY, tlsOptions.data(),
      MHD_OPTION_LISTEN_SOCKET, listeningSocket,
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(limits.connections),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(limits.connectionsPerAddress),
      MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count()),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.bytesPerConnection,
      MHD_OPTION_END);
  if (!server->daemon_) return nullptr;
  return server;
}

HttpServer::~HttpServer() {
  // Every suspended connection resumed before the server stops, as libmicrohttpd requires.
  if (logins_) logins_->Stop();
  if (daemon_) MHD_stop_daemon(daemon_);
}

}  // namespace kestra::web
