// kestra-agent [port]: watches the units listed in its working folder.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/agent.h"
#include "platform/asio_udp_endpoint.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/system_language.h"
#include "platform/version.h"

namespace {

constexpr const char* kUsage =
    "usage: kestra-agent [PORT]\n"
    "Watches the UPS units listed in its working folder, the data root followed by\n"
    "PORT (0 when missing or not an integer, listening on UDP 2602 then).\n"
    "The data root is line 1 of UserPath.dat beside the program, else its folder.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// --help or --version as the first argument answers and ends; any other first
// argument is the port.
bool AnswersInformationRequest(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string_view argument = argv[1];
  if (argument == "--help") std::cout << kUsage;
  if (argument == "--version") std::cout << "kestra-agent " << kestra::platform::kVersion << "\n";
  return argument == "--help" || argument == "--version";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestra;
  if (AnswersInformationRequest(argc, argv)) return 0;
  asio::io_context io;
  platform::SystemClock clock;
  platform::ErrorLog errors(clock, std::cerr);
  platform::ErrorLog notices(clock, std::cerr);
  core::Agent* receiver = nullptr;
  platform::AsioUdpEndpoint endpoint(
      io, [&receiver](std::span<const std::uint8_t> datagram, const std::string& fromIp) {
        receiver->OnDatagram(datagram, fromIp);
      });

  core::ProcessContext process{std::vector<std::string>(argv + 1, argv + argc),
                               platform::ProgramPath(argc > 0 ? argv[0] : nullptr),
                               platform::SystemLanguageId(), &notices};
  core::Agent agent(clock, endpoint, errors, std::move(process));
  receiver = &agent;
  agent.SuppressFirstVisits();

  platform::EventLoop loop(io);
  return loop.Run([&] {
    try {
      agent.OnTick();
    } catch (const core::FatalError& error) {
      std::cerr << "kestra-agent: " << error.what() << std::endl;
      loop.Stop(1);
    }
  }, [&agent] { agent.RequestReload(); });
}
