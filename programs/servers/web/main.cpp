// kestra-web [--listen ADDRESS:PORT] [--web-config FILE] FOLDER...: serves the
// status of agents' working folders over HTTP or HTTPS: a status page, JSON and
// Prometheus metrics. Read-only; listens on 127.0.0.1:9612 unless told otherwise.
#include <signal.h>

#include <iostream>

#include <asio/io_context.hpp>

#include "command_line/program_arguments.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "shared/listen_address.h"
#include "shared/server_log.h"
#include "servers/web/http_server.h"
#include "servers/web/metrics.h"
#include "servers/web/site.h"
#include "servers/web/start_up.h"
#include "servers/web/web_config.h"
#include "servers/web/web_options.h"

int main(int argc, char** argv) {
  using namespace kestra;
  web::WebOptions options;
  if (const auto status = web::ParseWebOptions(command_line::ArgumentsOf(argc, argv), options, std::cout, std::cerr)) {
    return *status;
  }
  platform::SystemClock clock;
  servers::ServerLog log("kestra-web", clock, std::cerr);
  std::string error;
  std::vector<web::ServedFolder> folders;
  if (!web::MakeServedFolders(options.folders, folders, error)) {
    log.Tell(error);
    return command_line::kExitWrongCommandLine;
  }
  web::TellFolderProblems(folders, log);
  web::WebConfig access;
  if (!web::ReadAccess(options.webConfig, access, log)) return command_line::kExitFailure;
  // Taken by this thread's loop alone: blocked before the server's threads
  // start, so that they inherit the mask, and let in here once they run.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The listener is opened here and handed to libmicrohttpd's loop. One
  // listener, so that [::] takes IPv4 clients as well.
  asio::io_context io;
  std::optional<asio::ip::tcp::acceptor> listener =
      servers::OpenListener(io, options.listen, servers::Ipv6Listener::kDualStack, error);
  if (!listener) {
    log.Tell(error);
    return command_line::kExitFailure;
  }
  asio::error_code ignored;
  const asio::ip::tcp::endpoint bound = listener->local_endpoint(ignored);
  web::KeepMemoryBetweenReplies();
  web::Site site(folders, clock, KESTRA_CHART_SCRIPT);  // Debian libjs-chart.js
  const auto server = web::HttpServer::Start(
      std::move(*listener), web::kServerLimits, access,
      [&site](const web::HttpRequest& request) { return web::Respond(site, request); }, log);
  if (!server) {
    log.Tell("cannot serve on " + servers::Described(bound));
    return command_line::kExitFailure;
  }
  web::TellServing(folders.size(), access.tls.has_value(), bound, log, std::cout);
  // The folders are read on this thread's timer, once a second, and the
  // server answers from the latest reading, so that no request waits on a
  // folder however slow it is or however many ask.
  platform::EventLoop loop(io);  // stops on SIGINT or SIGTERM
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  return loop.Run([&site] { site.Refresh(); });
}
