// Communication loss and status-change events of the unit of the tick.
#include "core/agent.h"

namespace kestra::core {

void TnKESTRAPROKer::DetectEvents() {}

}  // namespace kestra::core
