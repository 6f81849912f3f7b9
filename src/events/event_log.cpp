// The event log: LastEvent.Txt and the monthly event file.
#include "events/event_log.h"

#include <array>

#include "platform/date_text.h"

namespace kestra::events {

namespace {
// Indexed by event code; codes 11 to 13 and 16 have texts though nothing here
// produces them, code 18 has none.
constexpr std::array<std::string_view, 32> kMessageKeyOfCode = {
    "",      "Sta20", "Sta21", "Sta3",  "Sta4",  "Sta15", "Sta16", "Sta14",
    "Sta24", "Sta27", "Sta9",  "Sta10", "Sta11", "Sta12", "Sta18", "Sta19",
    "Sta13", "Sta25", "",      "Sta26", "Sta28", "Sta29", "Sta30", "Sta31",
    "Sta32", "Sta33", "Sta34", "Sta35", "Sta36", "Sta37", "Sta38", "Sta39"};
}  // namespace

std::string_view EventMessageKey(std::uint8_t eventCode) {
  return eventCode < kMessageKeyOfCode.size() ? kMessageKeyOfCode[eventCode] : std::string_view();
}

std::string LastEventLine(std::string_view time, std::string_view name, std::string_view message) {
  std::string line = "[";
  line.append(time).append("]  ").append(name).append(" >>  ").append(message).append("\r\n");
  return line;
}

std::string MonthlyEventLine(std::string_view name, std::string_view separator,
                             std::string_view dateTime, std::string_view message) {
  std::string line(name);
  line.append(separator).append(dateTime).append(separator).append(message).append("\r\n");
  return line;
}

std::string MonthlyEventFileName(const platform::LocalDateTime& when) {
  return platform::YearMonthText(when) + ".CSV";
}

}  // namespace kestra::events
