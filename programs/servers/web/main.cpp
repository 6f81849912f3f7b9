// kestra-web [--listen ADDRESS:PORT] [--web-config FILE] FOLDER...: serves the
// status of agents' working folders over HTTP or HTTPS: a status page, JSON and
// Prometheus metrics. Read-only; listens on 127.0.0.1:9612 unless told otherwise.
#include <signal.h>

#include <iostream>

#include "command_line/program_arguments.h"
#include "shared/connection_cap.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "shared/read_problem.h"
#include "servers/web/http_server.h"
#include "servers/web/metrics.h"
#include "servers/web/site.h"
#include "servers/web/web_config.h"
#include "servers/web/web_options.h"

namespace {

using namespace kestra;

// The connection cap the open file limit allows; named at the start when it
// is below the server's own.
web::ServerLimits LimitsWithinFileLimit() {
  web::ServerLimits limits;
  const servers::ConnectionCap cap = servers::CapWithinFileLimit(limits.connections, web::kFilesBesideConnections);
  if (!cap.note.empty()) std::cerr << "kestra-web: " << cap.note << std::endl;
  limits.connections = static_cast<unsigned>(cap.connections);
  return limits;
}

}  // namespace

int main(int argc, char** argv) {
  web::WebOptions options;
  if (const auto status = web::ParseWebOptions(command_line::ArgumentsOf(argc, argv), options, std::cout, std::cerr)) {
    return *status;
  }
  std::string error;
  std::vector<web::ServedFolder> folders;
  if (!web::MakeServedFolders(options.folders, folders, error)) {
    std::cerr << "kestra-web: " << error << std::endl;
    return command_line::kExitWrongCommandLine;
  }
  for (const web::ServedFolder& folder : folders) {
    const working_folder::ReadProblem problem = working_folder::FolderProblem(folder.path);
    if (problem.cause == working_folder::ReadCause::kNotFound) {
      std::cerr << "kestra-web: no folder " << folder.path << ": shown as down until an agent starts there" << std::endl;
    } else if (problem.cause != working_folder::ReadCause::kNone) {
      std::cerr << "kestra-web: " << problem.text << "; shown as down meanwhile" << std::endl;
    }
  }
  web::WebConfig access;
  if (!options.webConfig.empty() && !web::ReadWebConfig(options.webConfig, access, error)) {
    std::cerr << "kestra-web: web configuration " << error << std::endl;
    return command_line::kExitFailure;
  }
  if (!options.webConfig.empty() && web::ReadableByOthers(options.webConfig)) {
    std::cerr << "kestra-web: web configuration " << options.webConfig
              << " can be read by every user: keep it to root and the group kestra (chown root:kestra; chmod 640)"
              << std::endl;
  }
  // Taken by this thread's loop alone: blocked before the server's threads
  // start, so that they inherit the mask, and let in here once they run.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::uint16_t port = options.port;
  const int listening = web::ListenOn(options.address, port, error);
  if (listening < 0) {
    std::cerr << "kestra-web: cannot listen on " << options.address << ":" << options.port << ": " << error
              << std::endl;
    return command_line::kExitFailure;
  }
  web::KeepMemoryBetweenReplies();
  platform::SystemClock clock;
  web::Site site(folders, clock, KESTRA_CHART_SCRIPT);  // Debian libjs-chart.js
  servers::ServerLog log("kestra-web", clock, std::cerr);
  const auto server = web::HttpServer::Start(
      listening, LimitsWithinFileLimit(), access, [&site](const web::HttpRequest& request) { return web::Respond(site, request); },
      log);
  if (!server) {
    std::cerr << "kestra-web: cannot serve on " << options.address << ":" << port << std::endl;
    return command_line::kExitFailure;
  }
  const bool ipv6 = options.address.find(':') != std::string::npos;
  std::cout << "kestra-web: serving " << folders.size() << " folder(s) at " << (access.tls ? "https" : "http") << "://"
            << (ipv6 ? "[" + options.address + "]" : options.address) << ":" << port << "/" << std::endl;
  // The folders are read on this thread's timer, once a second, and the
  // server answers from the latest reading, so that no request waits on a
  // folder however slow it is or however many ask.
  asio::io_context io;
  platform::EventLoop loop(io);  // stops on SIGINT or SIGTERM
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  return loop.Run([&site] { site.Refresh(); });
}
