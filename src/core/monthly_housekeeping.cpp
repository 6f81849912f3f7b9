// The monthly housekeeping step: the coming month's measurement folders emptied
// and battery replacement reminders logged.
#include "core/agent.h"
#include "events/event_detection.h"
#include "events/housekeeping.h"
#include "events/measurement_recording.h"

namespace kestra::core {

// Leaves CurrentIndex at the last unit reminded about: the rest of the tick
// works on that unit.
void Agent::MonthlyHousekeeping() {
  if (!events::IsHousekeepingTick(TickCount)) return;
  const int purgeMonth = events::MonthAfter(clock().Now().month);
  for (std::size_t unit = 0; unit < UnitCount(); ++unit) {
    const std::string& address = Lists.IPList[unit];
    if (IsUsableFolderName(address)) {
      const std::string folder = events::MonthFolder(DataDir, address, purgeMonth);
      const std::vector<std::string> kept = events::PurgeMonthFolder(folder);
      const std::string cause = "purge: " + folder;
      if (kept.empty()) {
        errors().Clear(cause);
      } else {
        errors().Report(cause, "cannot delete " + kept.front() + " (and " +
                                   std::to_string(kept.size() - 1) + " more) while emptying " + folder);
      }
    }
    // Compared with the time of day included: due from the first moment of the date.
    if (Record(unit).BatteryDate < platform::DateTimeNumber(clock().Now())) {
      CurrentIndex = static_cast<std::uint16_t>(unit);
      LogEvent(events::event_code::kBatteryDue);
    }
  }
}

}  // namespace kestra::core
