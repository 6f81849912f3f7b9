// LogEvent: one event of the unit at CurrentIndex in LastEvent.Txt and the monthly file.
#include "core/agent.h"
#include "events/append_line.h"
#include "events/event_log.h"
#include "platform/date_text.h"

namespace kestra::core {

namespace {
constexpr const char* kLastEventCause = "event log: LastEvent.Txt";
constexpr const char* kMonthlyEventCause = "event log: monthly file";
}  // namespace

// The clock is read anew for each text and for the file name. A file that
// cannot be opened loses its line; the other file is still written.
void Agent::LogEvent(std::uint8_t eventCode) {
  const std::string& message = MessageCatalogue.Text(events::EventMessageKey(eventCode));
  const std::string& name = UnitName(CurrentIndex);

  const std::string lastEventPath = DataRoot + events::kLastEventFileName;
  events::AppendLine(errors(), kLastEventCause, lastEventPath,
                     events::LastEventLine(platform::TimeText(clock().Now()), name, message));

  const std::string monthlyPath = DataDir + events::MonthlyEventFileName(clock().Now());
  events::AppendLine(errors(), kMonthlyEventCause, monthlyPath,
                     events::MonthlyEventLine(name, CsvSeparator,
                                              platform::DateTimeText(clock().Now()), message));
}

}  // namespace kestra::core
