// The request step of a tick: a pending command or the unit's poll.
#include "core/agent.h"

namespace kestra::core {

void TnKESTRAPROKer::RequestStep() {
  if (Command.CommandCode > 0) --Command.CommandCode;
}

}  // namespace kestra::core
