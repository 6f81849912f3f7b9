#include "status/status_file.h"

#include "platform/files.h"

namespace kestra::status {

using platform::LockedFile;

void ResetStatusFile(const std::string& dataDir) {
  const std::string path = dataDir + kStatusFileName;
  if (platform::FileExists(path)) platform::DeleteFile(path);
  if (!platform::FileExists(path)) LockedFile::Open(path, LockedFile::Mode::kCreateOrWrite);
}

void WriteStatusFile(const std::string& dataDir, const UpsStatusTable& table) {
  const std::string path = dataDir + kStatusFileName;
  if (!platform::FileExists(path)) {
    LockedFile::Open(path, LockedFile::Mode::kCreateOrWrite);
    return;
  }
  LockedFile file = LockedFile::Open(path, LockedFile::Mode::kWrite);
  if (file.ok()) file.WriteAt(0, EncodeTable(table));
}

}  // namespace kestra::status
