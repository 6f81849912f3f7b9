/*
 * Tests the platform file helpers: how LockedFile opens, locks and refuses files in each mode, how
 * the whole-file read, replace and append helpers behave on links, missing files and a full disk,
 * and what the folder text helpers return. On POSIX the full disk is imitated with the process
 * file size limit, and a forked child keeps an open file referred to elsewhere. Each test works in
 * its own TempDir. The file ends with the error log's once-per-episode reporting and the IPv4 text
 * parser and printer.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "platform/error_log.h"
#include "platform/udp_endpoint.h"
#include "support/fakes.h"
#include "support/held_locks.h"

namespace kestra::platform {
namespace {

using kestra::testing::ForeignHold;
using kestra::testing::ReadFile;
using kestra::testing::TempDir;
using kestra::testing::WriteFile;

#ifndef _WIN32
// A FIFO or folder in a file's place is refused at once in every mode (a FIFO
// would block open and read), and nothing is written through a link.
TEST(FilesTest, OnlyRegularFilesAreOpenedAndLinksAreNotWrittenThrough) {
  TempDir dir;
  // All three names sit in one fresh TempDir; dir.path() is joined to a bare name, so it ends with
  // a separator.
  const std::string fifo = dir.path() + "fifo", folder = dir.path() + "folder", link = dir.path() + "link";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_directory(folder);
  WriteFile(dir.path() + "elsewhere", "kept");
  std::filesystem::create_symlink(dir.path() + "elsewhere", link);
  // Every one of the four modes must refuse both kinds of non-regular file, including the creating
  // and the shared-reading ones; SCOPED_TRACE tags a failure with the mode's number.
  for (LockedFile::Mode mode : {LockedFile::Mode::kRead, LockedFile::Mode::kReadShared, LockedFile::Mode::kWrite,
                                LockedFile::Mode::kCreateOrWrite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(LockedFile::Open(fifo, mode).status(), OpenStatus::kFailed);
    EXPECT_EQ(LockedFile::Open(folder, mode).status(), OpenStatus::kFailed);
  }
  std::string bytes;
  // Reading follows the link and returns the target's text, while both writing paths below refuse
  // the same link.
  EXPECT_EQ(ReadWholeFile(link, bytes), OpenStatus::kOk);
  EXPECT_EQ(bytes, "kept");
  EXPECT_FALSE(WriteWholeFile(link, "changed"));
  EXPECT_EQ(LockedFile::Open(link, LockedFile::Mode::kWrite).status(), OpenStatus::kFailed);
  // The target still holds its first text, so neither refused write reached it through the link.
  EXPECT_EQ(ReadFile(dir.path() + "elsewhere"), "kept");
}
#endif

TEST(FilesTest, OpenModesAndLocking) {
  TempDir dir;
  const std::string path = dir.path() + "f.dat";
  // On a missing path kWrite reports kMissing, not kFailed, and leaves no empty file behind.
  EXPECT_EQ(LockedFile::Open(path, LockedFile::Mode::kWrite).status(), OpenStatus::kMissing);
  EXPECT_FALSE(FileExists(path));  // kWrite never creates

  WriteFile(path, "abcdef");
  {
    // While the foreign hold lives, the file counts as locked by another holder; both the kRead
    // open and the append below are refused.
    ForeignHold held(path);
    ASSERT_TRUE(held.held());
    EXPECT_EQ(LockedFile::Open(path, LockedFile::Mode::kRead).status(), OpenStatus::kBusy);
    // AppendToFile takes the same lock, so it returns false instead of writing under another
    // holder.
    EXPECT_FALSE(AppendToFile(path, "x"));
  }
  {
    LockedFile file = LockedFile::Open(path, LockedFile::Mode::kWrite);
    ASSERT_TRUE(file.ok());
    const std::uint8_t patch[] = {'X', 'Y'};
    // WriteAt overwrites two bytes at offset 1 in place: "abcdef" becomes "aXYdef".
    EXPECT_TRUE(file.WriteAt(1, patch));
    std::uint8_t head[3] = {};
    // ReadAt fills at most the buffer's size and returns the count read, here 3 of the six bytes.
    EXPECT_EQ(file.ReadAt(0, head), 3u);
    EXPECT_EQ(std::string(head, head + 3), "aXY");
  }
  EXPECT_EQ(ReadFile(path), "aXYdef");  // no truncation
}

// Readers of a file share it with one another, never with a writer.
TEST(FilesTest, SharedReadLocks) {
  TempDir dir;
  const std::string path = dir.path() + "f.dat";
  EXPECT_EQ(LockedFile::Open(path, LockedFile::Mode::kReadShared).status(), OpenStatus::kMissing);
  WriteFile(path, "abc");
  {
    // Two kReadShared opens of one file both succeed, and either can read the whole text.
    LockedFile first = LockedFile::Open(path, LockedFile::Mode::kReadShared);
    LockedFile second = LockedFile::Open(path, LockedFile::Mode::kReadShared);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(second.ok());
    std::string bytes;
    EXPECT_TRUE(second.ReadAll(bytes));
    EXPECT_EQ(bytes, "abc");
    // A writer is turned away while either shared reader is open; both close at the end of the
    // block.
    EXPECT_EQ(LockedFile::Open(path, LockedFile::Mode::kWrite).status(), OpenStatus::kBusy);
  }
  // An exclusive hold from elsewhere turns away even a shared reader.
  ForeignHold held(path);
  ASSERT_TRUE(held.held());
  EXPECT_EQ(LockedFile::Open(path, LockedFile::Mode::kReadShared).status(), OpenStatus::kBusy);
}

#ifndef _WIN32
// A closed file frees its lock at once, even while its open file is still
// referred to elsewhere (a child forked meanwhile; in the field also another
// process reading this one's /proc/PID/fdinfo), so the next step of the agent
// or another program never finds it busy.
TEST(FilesTest, CloseFreesTheLockWhileTheOpenFileIsReferredToElsewhere) {
  TempDir dir;
  const std::string path = dir.path() + "f.dat";
  WriteFile(path, "abc");
  // The optional lets the child be forked inside the block, while the file is open, yet outlive
  // the block's close, so the reopen below runs while the child still holds the inherited
  // descriptor.
  std::optional<kestra::testing::ForkedHolder> holder;
  {
    LockedFile file = LockedFile::Open(path, LockedFile::Mode::kWrite);
    ASSERT_TRUE(file.ok());
    holder.emplace();
    ASSERT_TRUE(holder->started());
  }
  // kOk here shows that closing released the lock itself, without waiting for every copy of the
  // descriptor to go.
  EXPECT_EQ(LockedFile::Open(path, LockedFile::Mode::kWrite).status(), OpenStatus::kOk);
}
#endif

TEST(FilesTest, WholeFileHelpersAndFolders) {
  TempDir dir;
  const std::string folder = dir.path() + "sub";
  // Creating an existing folder counts as success, but a missing parent is never made.
  EXPECT_TRUE(CreateFolder(folder));
  EXPECT_TRUE(CreateFolder(folder));  // already there
  EXPECT_FALSE(CreateFolder(dir.path() + "a/b"));  // one level only
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_FALSE(FileExists(folder));

  const std::string path = folder + "/x.txt";
  // The first append creates the missing file; the second adds at its end.
  EXPECT_TRUE(AppendToFile(path, "one"));
  EXPECT_TRUE(AppendToFile(path, "two"));
  std::string bytes;
  EXPECT_EQ(ReadWholeFile(path, bytes), OpenStatus::kOk);
  EXPECT_EQ(bytes, "onetwo");
  // WriteWholeFile replaces the whole text, and the shorter new text leaves none of the old tail.
  EXPECT_TRUE(WriteWholeFile(path, "new"));
  EXPECT_EQ(ReadFile(path), "new");
  // A missing file reports kMissing, kept apart from kFailed.
  EXPECT_EQ(ReadWholeFile(folder + "/none", bytes), OpenStatus::kMissing);

  // ListFolder gives bare names, not paths; the fresh TempDir holds only the folder just made.
  auto names = ListFolder(dir.path());
  EXPECT_EQ(names, std::vector<std::string>{"sub"});
  EXPECT_TRUE(IsRegularFile(path));
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(FileExists(path));
}

// Folder texts end with the system's separator; Windows takes either.
TEST(FilesTest, FolderTexts) {
  // Each case gives a path, the folder part FolderOf keeps with its trailing separator, and what
  // AsFolder makes of the whole path.
  struct Case {
    std::string path, folderOf, asFolder;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"C:\\Program Files\\kestra\\kestra-agent.exe", "C:\\Program Files\\kestra\\",
       "C:\\Program Files\\kestra\\kestra-agent.exe\\"},
      {"C:/kestra/kestra-agent.exe", "C:/kestra/", "C:/kestra/kestra-agent.exe\\"},
      {"C:\\Data\\", "C:\\Data\\", "C:\\Data\\"},
      {"C:/Data/", "C:/Data/", "C:/Data/"},
#else
      {"/opt/kestra/kestra-agent", "/opt/kestra/", "/opt/kestra/kestra-agent/"},
      {"/data/0/", "/data/0/", "/data/0/"},
      {"a\\b", "", "a\\b/"},
#endif
      {"kestra-agent", "", std::string("kestra-agent") + kPathSeparator},
      {"", "", ""},
  };
  // FolderOf cuts after the last separator and gives empty text when there is none; AsFolder adds
  // the system separator unless the text already ends with one, and leaves empty text empty.
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folderOf) << c.path;
    EXPECT_EQ(AsFolder(c.path), c.asFolder) << c.path;
  }
}

#ifndef _WIN32
// Files of this process cannot grow past `limit` bytes while the object
// lives: a write that would grow one fails as on a full disk.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored first, so passing the limit makes the write fail with an error instead of
  // ending the process; the old handler is saved for the destructor.
  explicit FileSizeLimit(rlim_t limit) : oldSignal_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Only the soft limit is lowered and the hard limit stays, so the destructor may raise the
    // soft limit back.
    rlimit lowered = old_;
    lowered.rlim_cur = limit;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  // The limit goes back up before the handler is restored, so no write in between meets the low
  // limit under the old handler.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }
  // Copies are deleted, since each copy would restore the saved limit and handler once more.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldSignal_)(int);
};
#endif

// A longer text that cannot be saved leaves the old one whole, whatever its
// line ends: room is reserved before a byte is overwritten.
TEST(FilesTest, ReplaceThatCannotGrowLeavesTheOldTextWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit of a process to stand for a full disk";
#else
  TempDir dir;
  const std::string path = dir.path() + "list.txt";
  // Each old text has another line break form or is empty: 6, 7, 6 and 0 bytes against the 12-byte
  // new text.
  for (const std::string old : {"a\r\nb\r\n", "a\nbbbb\n", "a\rbbbb", ""}) {
    SCOPED_TRACE(::testing::PrintToString(old));
    WriteFile(path, old);
    {
      // The limit equals the old size, so only growth fails; the file must keep its old text
      // whole, neither cut nor mixed with the new one.
      const FileSizeLimit full(old.size());
      EXPECT_FALSE(WriteWholeFile(path, "a\r\nbbbb\r\nc\r\n"));
    }
    EXPECT_EQ(ReadFile(path), old);
    // With the limit gone the same write succeeds, so the refusal above came from the size alone.
    EXPECT_TRUE(WriteWholeFile(path, "a\r\nbbbb\r\nc\r\n"));
    EXPECT_EQ(ReadFile(path), "a\r\nbbbb\r\nc\r\n");
  }
#endif
}

// An append that fails part way (a full disk) leaves no part of its line, so
// the next line is not glued to it.
TEST(FilesTest, AppendThatFailsPartWayLeavesTheOldTextWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit of a process to stand for a full disk";
#else
  TempDir dir;
  const std::string path = dir.path() + "202405.CSV";
  const std::string old = "card,2024-05-01 08:00:00,Communication lost\r\n";
  WriteFile(path, old);
  {
    // The limit leaves room for 5 bytes of the 38-byte line, so an append that simply went ahead
    // would leave a piece of it.
    const FileSizeLimit full(old.size() + 5);
    EXPECT_FALSE(AppendToFile(path, "card,2024-05-01 08:00:01,Battery low\r\n"));
  }
  EXPECT_EQ(ReadFile(path), old);
  // This append, made after the limit is lifted, must land right after the old line, with none of
  // the failed line's bytes in between.
  EXPECT_TRUE(AppendToFile(path, "card,2024-05-01 08:00:02,Battery low\r\n"));
  EXPECT_EQ(ReadFile(path), old + "card,2024-05-01 08:00:02,Battery low\r\n");
#endif
}

TEST(FilesTest, PlainFolderIsNoLink) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test body, so the checks below never run on Windows.
  GTEST_SKIP() << "folder links on Windows need a privilege the test run does not have";
#endif
  TempDir dir;
  const std::string folder = dir.path() + "real";
  ASSERT_TRUE(CreateFolder(folder));
  std::filesystem::create_directory_symlink(folder, dir.path() + "link");
  WriteFile(dir.path() + "file", "x");
  // A real folder passes with or without a trailing separator; a link to one, a file and a missing
  // path all fail.
  EXPECT_TRUE(IsPlainFolder(folder));
  EXPECT_TRUE(IsPlainFolder(folder + "/"));
  EXPECT_FALSE(IsPlainFolder(dir.path() + "link"));
  EXPECT_FALSE(IsPlainFolder(dir.path() + "link/"));  // a trailing separator would follow the link
  EXPECT_FALSE(IsPlainFolder(dir.path() + "file"));
  EXPECT_FALSE(IsPlainFolder(dir.path() + "none/"));
}

// Report writes a key's message only once; later reports under the same key are dropped until
// Clear ends the episode. Each line carries the clock's time and the program's name.
TEST(ErrorLogTest, ReportsOncePerEpisode) {
  kestra::testing::FakeClock clock({2024, 5, 1, 9, 5, 7, 0});
  std::ostringstream out;
  ErrorLog log(clock, out);
  log.Report("a", "first");
  log.Report("a", "again");
  log.Clear("a");
  log.Report("a", "back");
  EXPECT_EQ(out.str(),
            "2024-05-01 09:05:07 kestra-agent: first\n"
            "2024-05-01 09:05:07 kestra-agent: back\n");
}

TEST(ErrorLogTest, CutsALongMessage) {
  kestra::testing::FakeClock clock({2024, 5, 1, 9, 5, 7, 0});
  std::ostringstream out;
  ErrorLog log(clock, out);
  // A message exactly kMaxMessageLength long passes whole; the 10 MiB one is cut to that length
  // and marked with "...".
  log.Report("a", std::string(ErrorLog::kMaxMessageLength, 'x'));
  log.Report("b", std::string(10 << 20, 'y'));
  EXPECT_EQ(out.str(), "2024-05-01 09:05:07 kestra-agent: " + std::string(ErrorLog::kMaxMessageLength, 'x') +
                           "\n2024-05-01 09:05:07 kestra-agent: " + std::string(ErrorLog::kMaxMessageLength, 'y') +
                           "...\n");
}

TEST(ParseIpv4Test, OnlyDottedDecimal) {
  std::uint32_t address = 0;
  EXPECT_TRUE(ParseIpv4("127.0.0.2", address));
  EXPECT_EQ(address, 0x7F000002u);
  // Refused: too few or too many parts, a part over 255 or of four digits, letters, a blank on
  // either side, an empty part and a host name.
  for (const char* bad : {"", "127.0.0", "127.0.0.256", "a.b.c.d", "127.0.0.1 ", " 127.0.0.1",
                          "127..0.1", "1.2.3.4.5", "1234.0.0.1", "ups.example"}) {
    EXPECT_FALSE(ParseIpv4(bad, address)) << bad;
  }
}

TEST(Ipv4TextTest, DottedDecimalThatParsesBack) {
  for (const auto& [address, text] : {std::pair<std::uint32_t, const char*>{0x7F000002u, "127.0.0.2"},
                                      {0u, "0.0.0.0"},
                                      {0xFFFFFFFFu, "255.255.255.255"},
                                      {0x0A090063u, "10.9.0.99"},
                                      {0xC0A8640Au, "192.168.100.10"}}) {
    EXPECT_EQ(Ipv4Text(address), text);
    std::uint32_t parsed = 0;
    EXPECT_TRUE(ParseIpv4(Ipv4Text(address), parsed));
    EXPECT_EQ(parsed, address);
  }
}

}  // namespace
}  // namespace kestra::platform
