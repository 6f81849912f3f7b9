// The event log: one line per event in LastEvent.Txt (data root, shared by
// every agent of the root) and in the monthly "yyyymm".CSV of the working folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kestra::events {

inline constexpr const char* kLastEventFileName = "LastEvent.Txt";

// The message key of an event code; empty for codes without one (0, 18, >31).
std::string_view EventMessageKey(std::uint8_t eventCode);

// "[" time "]", two spaces, name, " >>  ", message, CR LF.
std::string LastEventLine(std::string_view time, std::string_view name, std::string_view message);

// name, separator, date-time, separator, message, CR LF. The separator is
// written as it stands, whatever its length.
std::string MonthlyEventLine(std::string_view name, std::string_view separator,
                             std::string_view dateTime, std::string_view message);

// "yyyymm.CSV" of the month of `when`.
std::string MonthlyEventFileName(const platform::LocalDateTime& when);

}  // namespace kestra::events
