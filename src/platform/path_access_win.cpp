#include "platform/files.h"
#include "platform/path_access.h"

namespace kestra::platform {

ReachReport CheckReadable(const std::string& path, bool folder) {
  ReachReport report;
  const bool isFolder = FolderExists(path);
  if (!isFolder && !FileExists(path)) {
    report.reach = Reach::kMissing;
  } else if (isFolder != folder) {
    report.reach = Reach::kWrongKind;
  }
  return report;
}

}  // namespace kestra::platform
