/*
 * Formats local dates and times as zero-padded texts, with snprintf writing into fixed buffers.
 */
#include "platform/date_text.h"

#include <cstdio>

namespace kestra::platform {

std::string TimeText(const LocalDateTime& w) {
  // snprintf cuts a text that does not fit the 16 bytes instead of running past the buffer.
  char text[16];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", w.hour, kTimeSeparator, w.minute,
                kTimeSeparator, w.second);
  return text;
}

std::string DateTimeText(const LocalDateTime& w) {
  char text[32];
  // The date part ends with a space, and the time from TimeText follows it directly.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d ", w.year, w.month, w.day);
  return text + TimeText(w);
}

std::string YearMonthText(const LocalDateTime& w) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d", w.year, w.month);
  return text;
}

std::string YearMonthDayText(const LocalDateTime& w) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", w.year, w.month, w.day);
  return text;
}

}  // namespace kestra::platform
