// kestra-web [--listen ADDRESS:PORT] FOLDER...: serves the status of agents'
// working folders over HTTP: a status page, JSON and Prometheus metrics.
// Read-only; listens on 127.0.0.1:9612 unless told otherwise.
#include <httplib.h>
#include <signal.h>

#include <cerrno>
#include <iostream>
#include <thread>

#include "command_line/program_arguments.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_access.h"
#include "web/metrics.h"
#include "web/site.h"
#include "web/web_options.h"

namespace {

using namespace kestra;

// A few threads are plenty for a status page and a scraper or two.
constexpr std::size_t kServerThreads = 2;

// Stops the server on SIGINT or SIGTERM, taken by a thread of its own from
// signals blocked everywhere else.
std::thread StopOnSignal(httplib::Server& server, sigset_t signals) {
  return std::thread([&server, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    server.stop();
  });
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
    if (!platform::FolderExists(folder.path)) {
      std::cerr << "kestra-web: no folder " << folder.path << ": shown as down until an agent starts there" << std::endl;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  web::KeepMemoryBetweenReplies();
  platform::SystemClock clock;
  const web::Site site(folders, clock, KESTRA_CHART_SCRIPT);  // Debian libjs-chart.js
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // Read-only: every other method is refused before routing.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "GET" || request.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Get(".*", [&site](const httplib::Request& request, httplib::Response& response) {
    web::HttpReply reply = site.Get(request.path);
    response.status = reply.status;
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content(std::move(reply.body), reply.contentType.c_str());
  });

  const bool anyPort = options.port == 0;
  errno = 0;
  const int port = anyPort ? server.bind_to_any_port(options.address) : options.port;
  if (port < 0 || (!anyPort && !server.bind_to_port(options.address, port))) {
    const std::string reason = errno != 0 ? platform::LastErrorText() : "not an address of this machine";
    std::cerr << "kestra-web: cannot listen on " << options.address << ":" << options.port << ": " << reason
              << std::endl;
    return command_line::kExitFailure;
  }
  const bool ipv6 = options.address.find(':') != std::string::npos;
  std::cout << "kestra-web: serving " << folders.size() << " folder(s) at http://"
            << (ipv6 ? "[" + options.address + "]" : options.address) << ":" << port << "/" << std::endl;
  std::thread stopper = StopOnSignal(server, signals);
  const bool served = server.listen_after_bind();
  pthread_kill(stopper.native_handle(), SIGTERM);  // the server stopped by itself: end the waiting thread
  stopper.join();
  return served ? command_line::kExitDone : command_line::kExitFailure;
}
