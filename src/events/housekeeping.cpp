// Monthly purge of the coming month's measurement folders and battery reminders.
#include "events/housekeeping.h"

#include "platform/files.h"

namespace kestra::events {

std::vector<std::string> PurgeMonthFolder(const std::string& folder) {
  std::vector<std::string> kept;
  if (!platform::IsPlainFolder(folder)) return kept;
  for (const std::string& name : platform::ListFolder(folder)) {
    if (name.size() < kMinPurgedNameLength) continue;
    const std::string path = folder + name;
    if (platform::IsFileOrLink(path) && !platform::DeleteFile(path)) kept.push_back(path);
  }
  return kept;
}

}  // namespace kestra::events
