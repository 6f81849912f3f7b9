// File-system seam: folder texts end with the path separator and file names
// are appended to them directly. Files are opened for one step, under an
// exclusive lock, and closed again at once; a lock held by another process
// means the file cannot be opened for the moment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace kestra::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
// Windows takes either in a path.
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparators = "/";
#endif

bool FileExists(const std::string& path);    // exists and is not a folder
bool FolderExists(const std::string& path);
bool IsRegularFile(const std::string& path);  // a plain file, not through a link
// A plain file or a link, whatever the link points to (nothing, a file, a
// folder): an entry that DeleteFile removes without touching a target.
bool IsFileOrLink(const std::string& path);
// A folder itself, not a link to one; a trailing separator is allowed.
bool IsPlainFolder(const std::string& path);

// Creates one folder level; true when the folder exists afterwards.
bool CreateFolder(const std::string& path);

// Deletes a file; a link is deleted itself, never its target.
bool DeleteFile(const std::string& path);

// The local time of a file's last change; nothing when it cannot be read.
std::optional<LocalDateTime> ModifiedAt(const std::string& path);

// Names of every entry of a folder (files, folders, hidden entries); empty
// when the folder cannot be listed.
std::vector<std::string> ListFolder(const std::string& path);

enum class OpenStatus { kOk, kMissing, kBusy, kFailed };

// What tells whether a file changed: which file it is, its size, the time
// it was last written and the time it last changed at all. Another program
// can set the write time back (touch -r); the change time it cannot.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// A file opened without sharing: open plus a non-blocking exclusive lock
// (shared for kReadShared), released when the object goes away.
class LockedFile {
 public:
  enum class Mode {
    kRead,           // existing file, read only
    kWrite,          // existing file, read and write; never creates
    kCreateOrWrite,  // read and write, created empty when missing
    kReadShared,     // existing file, read only, under a shared lock: readers
                     // overlap one another but never a writer
    kReadUnlocked,   // existing file, read only, no lock taken: a lock
                     // another program holds never stops the read
  };

  static LockedFile Open(const std::string& path, Mode mode);

  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile();

  OpenStatus status() const { return status_; }
  bool ok() const { return status_ == OpenStatus::kOk; }

  // Reads up to buffer.size() bytes at offset; returns the count read.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer);
  // Writes all bytes at offset without truncating the file.
  bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Writes all bytes at the end. A write that fails part way is cut back
  // to the old length, so the file never ends in a part of `bytes`.
  bool Append(std::string_view bytes);
  // Replaces the whole contents in place, never cutting the file first: room
  // for a longer text is reserved, the text written from offset 0 and the
  // file cut to its length. A full disk fails the save before the old text
  // is touched; a write that fails later is cut back to the old length,
  // which restores a text that only grew.
  bool Replace(std::string_view bytes);
  bool ReadAll(std::string& bytes);
  // The open file's stamp; false when it cannot be read.
  bool Stamp(FileStamp& stamp) const;

 private:
  LockedFile(int fd, OpenStatus status) : fd_(fd), status_(status) {}
  static void CloseDescriptor(int fd);  // the system's half
  int fd_ = -1;
  OpenStatus status_ = OpenStatus::kFailed;
};

// Whole-file read under the lock. kMissing leaves `bytes` empty.
OpenStatus ReadWholeFile(const std::string& path, std::string& bytes);

// Whole-file read without a lock (kReadUnlocked), for a file that people
// edit and no program of ours writes. kMissing leaves `bytes` empty.
OpenStatus ReadUnlockedFile(const std::string& path, std::string& bytes);

// Creates or replaces a file with `bytes` under the lock, in place (Replace).
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// Appends `bytes` to a file, creating it when missing; all or nothing (Append).
bool AppendToFile(const std::string& path, std::string_view bytes);

// The folder of a program path, ending with the separator.
std::string FolderOf(const std::string& path);

// A folder path as a folder text: with a final separator.
std::string AsFolder(const std::string& path);

}  // namespace kestra::platform
