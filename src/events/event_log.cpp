// The event log: LastEvent.Txt and the monthly event file.
#include "core/agent.h"

namespace kestra::core {

void TnKESTRAPROKer::LogEvent(std::uint8_t /*eventCode*/) {}

}  // namespace kestra::core
