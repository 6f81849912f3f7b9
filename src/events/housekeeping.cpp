// Monthly purge of the coming month's measurement folders and battery reminders.
#include "core/agent.h"

namespace kestra::core {

void TnKESTRAPROKer::MonthlyHousekeeping() {}

}  // namespace kestra::core
