// The command mailbox, Cmdbuffer.Dat.
#include "core/agent.h"

namespace kestra::core {

void TnKESTRAPROKer::ReadCommandMailbox() {}

}  // namespace kestra::core
