// Date and time texts of the agent's files.
#pragma once

#include <string>

#include "platform/clock.h"

namespace kestra::platform {

inline constexpr char kTimeSeparator = ':';

// "hh:nn:ss", 24-hour, two digits each.
std::string TimeText(const LocalDateTime& when);

// The default date-time text, "yyyy-mm-dd hh:nn:ss".
std::string DateTimeText(const LocalDateTime& when);

// "yyyymm", the monthly event file's name stem.
std::string YearMonthText(const LocalDateTime& when);

// "yyyymmdd", the daily measurement file's name stem.
std::string YearMonthDayText(const LocalDateTime& when);

}  // namespace kestra::platform
