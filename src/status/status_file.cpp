#include "status/status_file.h"

#include <span>

#include "platform/folder_access.h"

namespace kestra::status {

using platform::LockedFile;
using platform::OpenStatus;

void ResetStatusFile(const std::string& dataDir) {
  const std::string path = dataDir + kStatusFileName;
  if (platform::FileExists(path)) platform::DeleteFile(path);
  if (!platform::FileExists(path)) LockedFile::Open(path, LockedFile::Mode::kCreateOrWrite);
}

StatusWrite WriteStatusFile(const std::string& dataDir, const UpsStatusTable& table) {
  const std::string path = dataDir + kStatusFileName;
  const bool create = !platform::FileExists(path);
  LockedFile file = LockedFile::Open(path, create ? LockedFile::Mode::kCreateOrWrite : LockedFile::Mode::kWrite);
  switch (file.status()) {
    case OpenStatus::kOk: break;
    case OpenStatus::kBusy: return StatusWrite::kSkipped;
    // Missing when it is being created: DataDir itself is gone. Otherwise
    // the file went since it was looked for, and is made at the next call.
    case OpenStatus::kMissing: return create ? StatusWrite::kFailed : StatusWrite::kSkipped;
    case OpenStatus::kFailed: return StatusWrite::kFailed;
  }
  if (create) return StatusWrite::kSkipped;
  return file.WriteAt(0, EncodeTable(table)) ? StatusWrite::kWritten : StatusWrite::kFailed;
}

OpenStatus ReadStatusTable(const std::string& dataDir, UpsStatusTable& table, std::string& error) {
  const std::string path = dataDir + kStatusFileName;
  LockedFile file = LockedFile::Open(path, LockedFile::Mode::kReadShared);
  std::string bytes;
  if (file.status() == OpenStatus::kBusy) return OpenStatus::kBusy;
  if (file.status() == OpenStatus::kMissing) {
    error = "no " + std::string(kStatusFileName) + " in " + dataDir + ": no agent has started in this folder";
    return OpenStatus::kMissing;
  }
  if (!file.ok()) {
    error = "cannot open " + path + ": " + platform::WhyNotOpened(path);
  } else if (!file.ReadAll(bytes)) {
    error = "cannot read " + path + ": " + platform::LastErrorText();
  } else if (bytes.empty()) {
    error = path + " is empty: the agent has just started and fills it at the end of its first second";
  } else if (bytes.size() < kTableSize) {
    // A longer file is read as its first 5120 bytes: another program may
    // have left more, and the agent writes over the start only.
    error = path + " is " + std::to_string(bytes.size()) + " bytes, fewer than " + std::to_string(kTableSize) +
            ": it is not a status table written by the agent";
  } else {
    const auto* image = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < kMaxUnits; ++i) {
      table[i] = DecodeRecord(std::span<const std::uint8_t, kRecordSize>(image + i * kRecordSize, kRecordSize));
    }
    return OpenStatus::kOk;
  }
  return OpenStatus::kFailed;
}

}  // namespace kestra::status
