// kestra-agent [port]: watches the units listed in its working folder.
#include <iostream>
#include <string>
#include <vector>

#include "core/agent.h"
#include "platform/asio_udp_endpoint.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/system_language.h"

int main(int argc, char** argv) {
  using namespace kestra;
  asio::io_context io;
  platform::SystemClock clock;
  platform::ErrorLog errors(clock, std::cerr);
  // Notices and errors are two separate logs on the same stream, so start-up lines and error
  // episodes are cleared and reported apart. The agent reaches notices through ProcessContext.
  platform::ErrorLog notices(clock, std::cerr);
  // The endpoint must exist before the agent, which takes it. Its receive callback therefore
  // reaches the agent through this pointer, which is set once the agent is built.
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
  agent.Start();

  platform::EventLoop loop(io);
  // The first callback runs each tick; the second turns a reload signal into a request served at
  // the next tick. Only FatalError stops the loop, with exit status 1.
  return loop.Run([&] {
    try {
      agent.OnTick();
    } catch (const core::FatalError& error) {
      std::cerr << "kestra-agent: " << error.what() << std::endl;
      loop.Stop(1);
    }
  }, [&agent] { agent.RequestReload(); });
}
