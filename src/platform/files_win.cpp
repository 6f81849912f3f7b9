// The file-system seam on Windows. Paths are single-byte text in the
// system's code page, so the ANSI calls take them as they stand. "Without
// sharing" is the native share mode: a file another program holds open
// cannot be opened for the moment (a sharing violation).
#include "platform/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#undef DeleteFile  // windows.h's other name for DeleteFileA

namespace kestra::platform {
namespace {

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesA(path.c_str()); }

bool IsFolderAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsLinkAttribute(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

bool WriteFully(HANDLE file, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    OVERLAPPED position = At(offset);
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, &position) || written == 0) return false;
    data += written;
    size -= written;
    offset += written;
  }
  return true;
}

bool CutTo(HANDLE file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end);
}

OpenStatus StatusOfError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return OpenStatus::kMissing;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return OpenStatus::kBusy;
    default: return OpenStatus::kFailed;
  }
}

}  // namespace

bool FileExists(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !IsFolderAttribute(attributes);
}

bool FolderExists(const std::string& path) { return IsFolderAttribute(AttributesOf(path)); }

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !IsFolderAttribute(attributes) &&
         !IsLinkAttribute(attributes);
}

bool IsFileOrLink(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (!IsFolderAttribute(attributes) || IsLinkAttribute(attributes));
}

// The attributes of a link are its own, not its target's, also with a final separator.
bool IsPlainFolder(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return IsFolderAttribute(attributes) && !IsLinkAttribute(attributes);
}

bool CreateFolder(const std::string& path) {
  if (::CreateDirectoryA(path.c_str(), nullptr)) return true;
  return ::GetLastError() == ERROR_ALREADY_EXISTS && FolderExists(path);
}

bool DeleteFile(const std::string& path) {
  // A link to a folder goes as a folder does; its target stays.
  const DWORD attributes = AttributesOf(path);
  if (IsFolderAttribute(attributes) && IsLinkAttribute(attributes)) return ::RemoveDirectoryA(path.c_str()) != 0;
  return ::DeleteFileA(path.c_str()) != 0;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA((AsFolder(path) + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string_view name = entry.cFileName;
    if (name != "." && name != "..") names.emplace_back(name);
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  return names;
}

std::optional<LocalDateTime> ModifiedAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  FILETIME local{};
  SYSTEMTIME time{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      !::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !::FileTimeToSystemTime(&local, &time)) {
    return std::nullopt;
  }
  return LocalDateTime{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

LockedFile LockedFile::Open(const std::string& path, Mode mode) {
  DWORD access = GENERIC_READ;
  DWORD sharing = 0;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::kRead: break;
    case Mode::kReadShared: sharing = FILE_SHARE_READ; break;
    // Whoever else has it open, reading or writing.
    case Mode::kReadUnlocked: sharing = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    case Mode::kWrite: access |= GENERIC_WRITE; break;
    case Mode::kCreateOrWrite:
      access |= GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
  }
  // Nothing is written through a link to a file elsewhere.
  const DWORD attributes = AttributesOf(path);
  if ((access & GENERIC_WRITE) != 0 && attributes != INVALID_FILE_ATTRIBUTES && IsLinkAttribute(attributes)) {
    return LockedFile(-1, OpenStatus::kFailed);
  }
  const HANDLE file = ::CreateFileA(path.c_str(), access, sharing, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LockedFile(-1, StatusOfError(::GetLastError()));
  // A C runtime descriptor owns the handle from here on, and closes it.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    return LockedFile(-1, OpenStatus::kFailed);
  }
  return LockedFile(fd, OpenStatus::kOk);
}

void LockedFile::CloseDescriptor(int fd) { ::_close(fd); }  // closing ends the exclusive use

std::size_t LockedFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (fd_ < 0) return 0;
  std::size_t total = 0;
  while (total < buffer.size()) {
    OVERLAPPED position = At(offset + total);
    const std::size_t left = buffer.size() - total;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(HandleOf(fd_), buffer.data() + total, chunk, &got, &position) || got == 0) break;
    total += got;
  }
  return total;
}

bool LockedFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  return fd_ >= 0 && WriteFully(HandleOf(fd_), bytes.data(), bytes.size(), offset);
}

bool LockedFile::Append(std::string_view bytes) {
  LARGE_INTEGER size{};
  if (fd_ < 0 || !::GetFileSizeEx(HandleOf(fd_), &size)) return false;
  const auto end = static_cast<std::uint64_t>(size.QuadPart);
  if (WriteFully(HandleOf(fd_), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), end)) return true;
  CutTo(HandleOf(fd_), end);  // part of a line is no line: the next one would be glued to it
  return false;
}

bool LockedFile::Replace(std::string_view bytes) {
  LARGE_INTEGER size{};
  if (fd_ < 0 || !::GetFileSizeEx(HandleOf(fd_), &size)) return false;
  const HANDLE file = HandleOf(fd_);
  const auto oldSize = static_cast<std::uint64_t>(size.QuadPart);
  const std::uint64_t newSize = bytes.size();
  // Moving the end of the file out allocates the room for a longer text, so
  // that a full disk fails the save before a byte of the old text is overwritten.
  if (newSize > oldSize && !CutTo(file, newSize)) {
    CutTo(file, oldSize);
    return false;
  }
  if (!WriteFully(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0)) {
    CutTo(file, oldSize);  // a text that only grew is whole again
    return false;
  }
  return CutTo(file, newSize);
}

bool LockedFile::Stamp(FileStamp& stamp) const {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (fd_ < 0 || !::GetFileInformationByHandle(HandleOf(fd_), &info) ||
      !::GetFileInformationByHandleEx(HandleOf(fd_), FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  const auto wide = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = wide(info.nFileIndexHigh, info.nFileIndexLow);
  stamp.size = wide(info.nFileSizeHigh, info.nFileSizeLow);
  // FILETIME and the basic information's times count 100 ns steps.
  stamp.modifiedNs = static_cast<std::int64_t>(wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)) * 100;
  stamp.changedNs = basic.ChangeTime.QuadPart * 100;
  return true;
}

bool LockedFile::ReadAll(std::string& bytes) {
  bytes.clear();
  if (fd_ < 0) return false;
  std::uint8_t chunk[4096];
  for (std::uint64_t offset = 0;;) {
    OVERLAPPED position = At(offset);
    DWORD got = 0;
    if (!::ReadFile(HandleOf(fd_), chunk, sizeof chunk, &got, &position)) {
      return ::GetLastError() == ERROR_HANDLE_EOF;
    }
    if (got == 0) return true;
    bytes.append(reinterpret_cast<const char*>(chunk), got);
    offset += got;
  }
}

}  // namespace kestra::platform
