/*
 * Tests the check of whether the owner of a folder can write a file in it, the handing over of a
 * root-made file to that owner, and the wording of why an open failed. The root-only tests give
 * the folder ids that no account holds, so the user database lists no groups for its owner. Write
 * access can then come only from the file's owner bits or its other bits.
 */
#include "platform/folder_access.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "support/fakes.h"

namespace kestra::platform {
namespace {

#ifndef _WIN32

// The agent's user, as ids no account holds: the user database knows no groups for it.
constexpr uid_t kAgentUser = 64991;
constexpr gid_t kAgentGroup = 64992;

// When stat fails, the failure is recorded and zeroed fields are returned, so the caller's checks
// fail too.
struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// A file root makes under umask 022 goes to the folder's owner and group, mode 0660.
TEST(FolderAccessTest, RootHandsAFileToTheFolderOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), kAgentUser, kAgentGroup), 0);
  const std::string file = dir.path() + "Cmdbuffer.Dat";
  // Under umask 022, WriteFile leaves a root-owned file of mode 0644, which the folder's owner
  // cannot write.
  const mode_t umaskBefore = ::umask(022);
  testing::WriteFile(file, "x");
  ::umask(umaskBefore);
  EXPECT_FALSE(WritableByFolderOwner(file, dir.path())) << "root's file, 0644";

  // ShareWithFolderOwner gives the file the folder's owner and group and mode 0660, after which
  // the check passes.
  ASSERT_TRUE(ShareWithFolderOwner(file, dir.path())) << LastErrorText();
  const struct stat info = StatOf(file);
  EXPECT_EQ(info.st_uid, kAgentUser);
  EXPECT_EQ(info.st_gid, kAgentGroup);
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  EXPECT_TRUE(WritableByFolderOwner(file, dir.path()));
}

TEST(FolderAccessTest, ReadsWriteAccessFromOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), kAgentUser, kAgentGroup), 0);
  const std::string file = dir.path() + "f";
  testing::WriteFile(file, "x");
  const struct {
    uid_t user;
    gid_t group;
    mode_t mode;
    bool writable;
  } cases[] = {
      {kAgentUser, 0, 0600, true},   {kAgentUser, 0, 0400, false},  {0, 0, 0666, true},
      {0, kAgentGroup, 0660, false},  // the folder's owner is in no group the user database knows
      {0, 0, 0664, false},
  };
  // Each case changes owner, group and mode in place; 0666 grants access through the other bits,
  // while 0664 and a matching group do not.
  for (const auto& c : cases) {
    ASSERT_EQ(::chown(file.c_str(), c.user, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    EXPECT_EQ(WritableByFolderOwner(file, dir.path()), c.writable) << c.user << ":" << c.group << " " << c.mode;
  }
  // A file that does not exist yet counts as writable.
  EXPECT_TRUE(WritableByFolderOwner(dir.path() + "missing", dir.path()));
}

TEST(FolderAccessTest, SaysWhyAFileCannotBeOpened) {
  testing::TempDir dir;
  const std::string missing = dir.path() + "missing";
  EXPECT_EQ(LockedFile::Open(missing, LockedFile::Mode::kRead).status(), OpenStatus::kMissing);
  // A missing file gets the system's error text; a folder, refused with kFailed, gets the module's
  // own words.
  EXPECT_EQ(WhyNotOpened(missing), "No such file or directory");
  CreateFolder(dir.path() + "folder");
  EXPECT_EQ(LockedFile::Open(dir.path() + "folder", LockedFile::Mode::kRead).status(), OpenStatus::kFailed);
  EXPECT_EQ(WhyNotOpened(dir.path() + "folder"), "not a plain file");
}

#endif

}  // namespace
}  // namespace kestra::platform
