// The file-system seam on POSIX systems; files_win.cpp has the Windows one.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kestra::platform {
namespace {

bool StatPath(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

bool WriteFully(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

bool CutTo(int fd, off_t size) { return ::ftruncate(fd, size) == 0; }

}  // namespace

bool FileExists(const std::string& path) {
  struct stat info {};
  return StatPath(path, info) && !S_ISDIR(info.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFileOrLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

bool IsPlainFolder(const std::string& path) {
  // lstat follows a link named with a trailing separator, so look at the name without it.
  std::string name = path;
  while (name.size() > 1 && name.back() == kPathSeparator) name.pop_back();
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  return errno == EEXIST && FolderExists(path);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::optional<LocalDateTime> ModifiedAt(const std::string& path) {
  struct stat info {};
  std::tm local{};
  if (::stat(path.c_str(), &info) != 0 || localtime_r(&info.st_mtime, &local) == nullptr) return std::nullopt;
  return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return names;
}

LockedFile LockedFile::Open(const std::string& path, Mode mode) {
  // Non-blocking, so that a FIFO put in a file's place cannot hold the agent
  // in open(); only a regular file is used. Nothing is written through a
  // link: another program may have pointed it anywhere.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case Mode::kRead:
    case Mode::kReadShared:
    case Mode::kReadUnlocked: flags |= O_RDONLY; break;
    case Mode::kWrite: flags |= O_RDWR | O_NOFOLLOW; break;
    case Mode::kCreateOrWrite: flags |= O_RDWR | O_CREAT | O_NOFOLLOW; break;
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return LockedFile(-1, errno == ENOENT ? OpenStatus::kMissing : OpenStatus::kFailed);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return LockedFile(-1, OpenStatus::kFailed);
  }
  if (mode == Mode::kReadUnlocked) return LockedFile(fd, OpenStatus::kOk);
  const int lock = mode == Mode::kReadShared ? LOCK_SH : LOCK_EX;
  if (::flock(fd, lock | LOCK_NB) != 0) {
    const OpenStatus status = errno == EWOULDBLOCK ? OpenStatus::kBusy : OpenStatus::kFailed;
    ::close(fd);
    return LockedFile(-1, status);
  }
  return LockedFile(fd, OpenStatus::kOk);
}

// The lock belongs to the open file, which outlives the close for as long as
// anything else refers to it (a child forked meanwhile, another process
// reading this one's /proc/PID/fdinfo): unlocking first frees the file at once.
void LockedFile::CloseDescriptor(int fd) {
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

std::size_t LockedFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (fd_ < 0) return 0;
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t got = ::pread(fd_, buffer.data() + total, buffer.size() - total,
                                static_cast<off_t>(offset + total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

bool LockedFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  return fd_ >= 0 && WriteFully(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
}

bool LockedFile::Append(std::string_view bytes) {
  if (fd_ < 0) return false;
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return false;
  if (WriteFully(fd_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), end)) return true;
  CutTo(fd_, end);  // part of a line is no line: the next one would be glued to it
  return false;
}

bool LockedFile::Replace(std::string_view bytes) {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return false;
  const off_t oldSize = info.st_size;
  const auto newSize = static_cast<off_t>(bytes.size());
  // Room for a longer text first, so that a full disk fails the save before
  // a byte of the old text is overwritten.
  if (newSize > oldSize && ::posix_fallocate(fd_, oldSize, newSize - oldSize) != 0) {
    CutTo(fd_, oldSize);  // a reservation made by writing may have grown the file
    return false;
  }
  if (!WriteFully(fd_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0)) {
    // A text that only adds to the old one begins with its bytes: cut back,
    // the old text is whole again.
    CutTo(fd_, oldSize);
    return false;
  }
  return CutTo(fd_, newSize);
}

bool LockedFile::ReadAll(std::string& bytes) {
  bytes.clear();
  if (fd_ < 0) return false;
  char chunk[4096];
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(chunk, static_cast<std::size_t>(got));
    offset += got;
  }
}

bool LockedFile::Stamp(FileStamp& stamp) const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return false;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  const auto nanoseconds = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  stamp.modifiedNs = nanoseconds(info.st_mtim);
  stamp.changedNs = nanoseconds(info.st_ctim);
  return true;
}

}  // namespace kestra::platform
