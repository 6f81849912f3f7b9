/*
 * Checks that DayNumberOf and CivilDateOf convert between calendar dates and a day count in which
 * 1899-12-30 is day 0 and earlier dates are negative, and that each is the other's inverse. It
 * also checks that DateTimeNumber adds the time of day as a fraction of a day, while DateNumber
 * keeps only the whole day.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace kestra::platform {
namespace {

struct CalendarCase {
  int year, month, day;
  std::int32_t dayNumber;
};

// 1900-02-28 is 60 and 1900-03-01 is 61, with no day between them, and 2079-06-05 is 65536, the
// first day that no longer fits in 16 bits.
TEST(DayNumberTest, CalendarEdges) {
  const CalendarCase cases[] = {
      {1899, 12, 30, 0},     {1899, 12, 31, 1},     {1900, 1, 1, 2},
      {1900, 2, 28, 60},     {1900, 3, 1, 61},      // 1900 is no leap year
      {2000, 2, 29, 36585},  {2000, 3, 1, 36586},   {2024, 5, 1, 45413},
      {2027, 5, 1, 46508},   {2079, 6, 5, 65536},   {2100, 2, 28, 73109},
      {2100, 3, 1, 73110},   {2023, 12, 31, 45291}, {2024, 1, 1, 45292},
      {1899, 12, 29, -1},
  };
  for (const CalendarCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(DayNumberOf(c.year, c.month, c.day), c.dayNumber);
    int y = 0, m = 0, d = 0;
    CivilDateOf(c.dayNumber, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(DayNumberTest, RoundTripsOverTwoCenturies) {
  // Days -1000 to 74999 run from about 1897 to about 2105, so the years 1900, 2000 and 2100 are
  // all crossed.
  for (std::int32_t n = -1000; n < 75000; ++n) {
    int y = 0, m = 0, d = 0;
    CivilDateOf(n, y, m, d);
    ASSERT_EQ(DayNumberOf(y, m, d), n);
  }
}

TEST(DayNumberTest, TimeOfDayIsTheFraction) {
  // 12:00 is half a day (45413 + 0.5), and 06:00 on day 0 gives 0.25.
  EXPECT_DOUBLE_EQ(DateTimeNumber({2024, 5, 1, 12, 0, 0, 0}), 45413.5);
  EXPECT_DOUBLE_EQ(DateTimeNumber({1899, 12, 30, 6, 0, 0, 0}), 0.25);
  // Even at 23:59:59.999 the whole day stays 45413; the time is not rounded into the next day.
  EXPECT_EQ(DateNumber({2024, 5, 1, 23, 59, 59, 999}), 45413);
}

}  // namespace
}  // namespace kestra::platform
