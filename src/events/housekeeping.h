// Monthly housekeeping: emptying the measurement folders the coming month
// reuses, and battery replacement reminders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestra::events {

// Runs on tick 10 and then every 2,160,000 ticks (25 days at one a second).
inline constexpr std::uint32_t kHousekeepingPeriod = 2'160'000;
inline constexpr std::uint32_t kHousekeepingTick = 10;

// Names shorter than this (".", "..", a sub-folder "1" to "12") are never purged.
inline constexpr std::size_t kMinPurgedNameLength = 6;

inline bool IsHousekeepingTick(std::uint32_t tickCount) {
  return tickCount % kHousekeepingPeriod == kHousekeepingTick;
}

// The month after `month` (1..12); December gives 1.
inline int MonthAfter(int month) { return month % 12 + 1; }

// Deletes every file with a name of 6 or more characters in `folder`; a link
// there is such a file (only the link goes, never what it points to).
// Sub-folders and the folder itself stay, and a folder that is itself a link
// is not entered. Returns the paths that could not be deleted.
std::vector<std::string> PurgeMonthFolder(const std::string& folder);

}  // namespace kestra::events
