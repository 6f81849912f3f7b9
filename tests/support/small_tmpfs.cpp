/*
 * Mounts a size-limited tmpfs over a folder so that tests can meet a full disk. On Windows every
 * method is a stub, and failure() gives the reason. Fill writes files until the space runs out and
 * records each path, even one that fails to open, so that Free can remove them all. The destructor
 * unmounts only when the constructor left failure_ empty.
 */
#include "support/small_tmpfs.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kestra::testing {

#ifdef _WIN32
SmallTmpfs::SmallTmpfs(const std::string&, const std::string&)
    : failure_("a small file system of its own needs Linux mount namespaces") {}
SmallTmpfs::~SmallTmpfs() = default;
bool SmallTmpfs::Fill(const std::string&) { return false; }
void SmallTmpfs::Free() {}
#else
SmallTmpfs::SmallTmpfs(const std::string& folder, const std::string& size) : folder_(folder) {
  std::filesystem::create_directories(folder);
  const std::string options = "size=" + size;
  // Root is checked first, so that failure_ names that cause instead of a later errno.
  if (::geteuid() != 0) {
    failure_ = "needs root to mount a tmpfs";
  } else if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    // errno comes from whichever step failed first of unshare, the private remount of / or the
    // tmpfs mount, because || stops at that step.
    failure_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
}

SmallTmpfs::~SmallTmpfs() {
  // MNT_DETACH unmounts lazily, so a file still open in the folder does not keep the mount in
  // place.
  if (failure_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallTmpfs::Fill(const std::string& name) {
  const std::string path = folder_ + "/" + name;
  fillers_.push_back(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const std::string block(4096, 'x');
  // The loop ends on the first write that returns 0 or -1, and errno is read straight after it, so
  // only ENOSPC counts as full.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

void SmallTmpfs::Free() {
  for (const std::string& path : fillers_) std::filesystem::remove(path);
  fillers_.clear();
}
#endif

}  // namespace kestra::testing
