// The step of a tick that tests the unit of the tick for events and logs them.
#include "core/agent.h"
#include "events/event_detection.h"
#include "platform/clock.h"

namespace kestra::core {

void Agent::DetectEvents() {
  status::UpsStatusRecord& record = Record(CurrentIndex);
  const double now = platform::DateTimeNumber(clock().Now());
  const std::uint8_t eventCode =
      events::DetectEvent(record, StatusSnapshot.at(CurrentIndex), UnitCount(), now);
  // Suppressed events are lost: the snapshot below follows the record anyway.
  if (eventCode != 0 && SuppressCount.at(CurrentIndex) == 0) LogEvent(eventCode);
  StatusSnapshot.at(CurrentIndex) = events::SnapshotOf(record);
}

}  // namespace kestra::core
