// What the file-system seam does the same way on every system.
#include "platform/files.h"

#include <utility>

namespace kestra::platform {

// Takes the descriptor and leaves -1 in the source, so only one object ever closes it and releases
// its lock.
LockedFile::LockedFile(LockedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor held before, if any, so the object moved into does not keep that file
    // and lock open.
    if (fd_ >= 0) CloseDescriptor(fd_);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
  }
  return *this;
}

LockedFile::~LockedFile() {
  if (fd_ >= 0) CloseDescriptor(fd_);
}

namespace {

OpenStatus ReadWhole(const std::string& path, std::string& bytes, LockedFile::Mode mode) {
  // Cleared first, so every failed open leaves bytes empty.
  bytes.clear();
  LockedFile file = LockedFile::Open(path, mode);
  if (!file.ok()) return file.status();
  // kFailed also covers a read that fails after the open succeeded.
  return file.ReadAll(bytes) ? OpenStatus::kOk : OpenStatus::kFailed;
}

}  // namespace

OpenStatus ReadWholeFile(const std::string& path, std::string& bytes) {
  return ReadWhole(path, bytes, LockedFile::Mode::kRead);
}

OpenStatus ReadUnlockedFile(const std::string& path, std::string& bytes) {
  return ReadWhole(path, bytes, LockedFile::Mode::kReadUnlocked);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  LockedFile file = LockedFile::Open(path, LockedFile::Mode::kCreateOrWrite);
  // A missing file is created empty before Replace writes it; the lock ends when file goes out of
  // scope.
  return file.ok() && file.Replace(bytes);
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  LockedFile file = LockedFile::Open(path, LockedFile::Mode::kCreateOrWrite);
  return file.ok() && file.Append(bytes);
}

std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of(kPathSeparators);
  // Keeps the last separator: "a/b/prog" gives "a/b/", and a path without one gives an empty text.
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string AsFolder(const std::string& path) {
  // An empty path stays empty instead of becoming a bare separator.
  return path.empty() || kPathSeparators.find(path.back()) != std::string_view::npos
             ? path
             : path + kPathSeparator;
}

}  // namespace kestra::platform
