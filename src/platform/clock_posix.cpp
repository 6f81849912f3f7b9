/*
 * Reads the system clock once and splits it into local calendar fields with localtime_r, taking
 * the milliseconds from the same reading.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace kestra::platform {

LocalDateTime SystemClock::Now() const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceEpoch = now.time_since_epoch();
  // The milliseconds come from the same instant as the seconds, so the two parts agree.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min,         local.tm_sec,     static_cast<int>(millis)};
}

}  // namespace kestra::platform
