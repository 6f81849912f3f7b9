// Daily measurement files of units with recording switched on.
#include "core/agent.h"

namespace kestra::core {

void TnKESTRAPROKer::RecordMeasurements() {}

}  // namespace kestra::core
