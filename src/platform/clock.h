// The local wall clock, behind an interface so that tests set the date and time.
#pragma once

#include <cstdint>

namespace kestra::platform {

// A local calendar date and time of day.
struct LocalDateTime {
  int year = 1899;
  int month = 12;   // 1..12
  int day = 30;     // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  bool operator==(const LocalDateTime&) const = default;
};

// Local wall-clock time. It may jump (daylight saving, manual changes): it
// feeds day numbers, time stamps and file names, never the tick period.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() const = 0;
};

// The system's local time.
class SystemClock final : public Clock {
 public:
  LocalDateTime Now() const override;
};

// Days since 30 December 1899 (day 0) of a civil date; negative before it.
std::int32_t DayNumberOf(int year, int month, int day);

// The civil date of a whole day number.
void CivilDateOf(std::int32_t dayNumber, int& year, int& month, int& day);

// The day number with the time of day as fraction.
double DateTimeNumber(const LocalDateTime& when);

// The whole day number of the date alone.
inline std::int32_t DateNumber(const LocalDateTime& when) {
  return DayNumberOf(when.year, when.month, when.day);
}

}  // namespace kestra::platform
