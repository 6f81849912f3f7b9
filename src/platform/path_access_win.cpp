#include "platform/files.h"
#include "platform/path_access.h"

namespace kestra::platform {

ReachReport CheckReadable(const std::string& path, bool folder) {
  ReachReport report;
  std::string trimmed = path;  // a file named with a separator after it is still found
  while (trimmed.size() > 1 && kPathSeparators.find(trimmed.back()) != std::string_view::npos) trimmed.pop_back();
  const bool isFolder = FolderExists(trimmed);
  if (!isFolder && !FileExists(trimmed)) {
    report.reach = Reach::kMissing;
  } else if (isFolder != folder) {
    report.reach = Reach::kWrongKind;
  }
  return report;
}

}  // namespace kestra::platform
