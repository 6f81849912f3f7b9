/*
 * Takes the local time from GetLocalTime, whose fields already hold the full year, a month from 1
 * and milliseconds.
 */
#include "platform/clock.h"

#include <windows.h>

namespace kestra::platform {

LocalDateTime SystemClock::Now() const {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return LocalDateTime{local.wYear,   local.wMonth,  local.wDay,         local.wHour,
                       local.wMinute, local.wSecond, local.wMilliseconds};
}

}  // namespace kestra::platform
