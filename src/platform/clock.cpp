/*
 * Converts between civil dates and day numbers counted from 30 December 1899 by way of the day
 * count from 1970-01-01 of the proleptic Gregorian algorithm. DayNumberOf and CivilDateOf undo
 * each other for whole days, and DateTimeNumber adds the time of day as a fraction of 86400
 * seconds.
 */
#include "platform/clock.h"

namespace kestra::platform {
namespace {

// 1899-12-30 counted from 1970-01-01 (the civil-days epoch below).
constexpr std::int32_t kDayZeroFromUnixEpoch = -25569;

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so January and February count in the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // Rounds the era down for negative years as well, so yoe always lies in 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Counts the day of the year from 1 March: the month index runs 0 for March up to 11 for
  // February.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::int32_t DayNumberOf(int year, int month, int day) {
  // Example: 1970-01-01 gives 0 days from civil, minus -25569, so day number 25569; 1899-12-30
  // gives 0.
  return static_cast<std::int32_t>(DaysFromCivil(year, static_cast<unsigned>(month),
                                                 static_cast<unsigned>(day)) -
                                   kDayZeroFromUnixEpoch);
}

void CivilDateOf(std::int32_t dayNumber, int& year, int& month, int& day) {
  // Moves back onto the count the eras start from, the inverse of the offsets DayNumberOf and
  // DaysFromCivil apply.
  std::int64_t z = std::int64_t{dayNumber} + kDayZeroFromUnixEpoch + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March; values 10 and 11 become January and February, which is why the year
  // gains one when m <= 2.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

double DateTimeNumber(const LocalDateTime& when) {
  // Example: 12:00:00.000 gives 43200 seconds, which adds 0.5 to the day number.
  const double secondsOfDay = when.hour * 3600.0 + when.minute * 60.0 + when.second +
                              when.millisecond / 1000.0;
  return DateNumber(when) + secondsOfDay / 86400.0;
}

}  // namespace kestra::platform
