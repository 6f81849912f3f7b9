// Intake of every received datagram.
#include "core/agent.h"

namespace kestra::core {

void TnKESTRAPROKer::NMUDP1DataReceived(std::span<const std::uint8_t> /*datagram*/,
                                        const std::string& /*fromIp*/) {
  // Before the start-up there are no lists to match a sender against.
  if (!StartupDone) return;
}

void TnKESTRAPROKer::RegisterSender(const std::string& /*sender*/) {}

}  // namespace kestra::core
