// kestra-agent [port]: watches the units listed in its working folder.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/command_line.h"
#include "core/agent.h"
#include "platform/asio_udp_endpoint.h"
#include "platform/event_loop.h"
#include "platform/main_window.h"
#include "platform/message_destination.h"
#include "platform/process.h"
#include "platform/system_language.h"
#include "platform/version.h"

namespace {

// --help or --version as the first argument answers and ends, with the
// status to end with; any other first argument is the port, as always.
std::optional<int> AnswerInformationRequest(int argc, char** argv) {
  if (argc < 2 || (std::string_view(argv[1]) != "--help" && std::string_view(argv[1]) != "--version")) {
    return std::nullopt;
  }
  kestra::command_line::CommandLine line(
      "kestra-agent", "Watches the UPS units listed in its working folder.", kestra::platform::kVersion);
  std::string port;
  line.Option("PORT", port, "UDP port and working folder's name; 0 when missing or not an integer (UDP 2602 then)")
      .TypeName("");
  line.Footer("The working folder is the data root followed by PORT. The data root is line 1 of\n"
                    "UserPath.dat beside the program, else its folder.");
  return line.Parse({argv[1]}, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestra;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string programPath = platform::ProgramPath(argc > 0 ? argv[0] : nullptr);
  platform::DirectMessages([&] { return core::MessageLogPath(programPath, arguments); });
  if (const auto status = AnswerInformationRequest(argc, argv)) return *status;
  asio::io_context io;
  platform::SystemClock clock;
  platform::ErrorLog errors(clock, std::cerr);
  platform::ErrorLog notices(clock, std::cerr);
  core::Agent* receiver = nullptr;
  platform::AsioUdpEndpoint endpoint(
      io, [&receiver](std::span<const std::uint8_t> datagram, const std::string& fromIp) {
        receiver->OnDatagram(datagram, fromIp);
      });

  core::ProcessContext process{arguments, programPath, platform::SystemLanguageId(), &notices};
  core::Agent agent(clock, endpoint, errors, std::move(process));
  receiver = &agent;
  agent.SuppressFirstVisits();

  // On Windows the main window shows that the agent runs; closing it ends the agent.
  platform::EventLoop loop(io,
                           [&errors](asio::io_context& context) { platform::RunShowingMainWindow(context, errors); });
  return loop.Run([&] {
    try {
      agent.OnTick();
    } catch (const core::FatalError& error) {
      std::cerr << "kestra-agent: " << error.what() << std::endl;
      loop.Stop(1);
    }
  }, [&agent] { agent.RequestReload(); });
}
