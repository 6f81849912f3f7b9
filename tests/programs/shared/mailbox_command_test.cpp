/*
 * Tests how the command tool turns words into a mailbox command, builds the eight-byte mailbox
 * image, decides which commands the agent will drop, and posts or clears a command in a folder's
 * mailbox file. The command, target unit and parameter go in bytes 0 to 2, and the agent takes a
 * command by setting byte 0 back to 0; bytes 3 to 7 are carried over untouched. PostCommand and
 * ClearCommand wait through a Waiter, so FakeWaiter stands in for time. Its onPause hook lets each
 * test act as the agent, or as another program, at a chosen pause.
 */
#include "shared/mailbox_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "support/fakes.h"

namespace kestra::command_tool {
namespace {

using testing::ReadFile;
using testing::WriteFile;

const platform::TextLines kUnits = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

TEST(MailboxCommandTest, ReadsCommandsByNameOrCodeAndUnitsByIndexOrAddress) {
  const struct {
    std::vector<std::string> words;
    std::uint8_t code, target, param;
    const char* description;
  } cases[] = {
      {{"reload-lists"}, 1, 0, 0, "reload-lists (code 1)"},
      {{"reload-settings"}, 3, 0, 0, "reload-settings (code 3)"},
      {{"self-test", "0"}, 5, 0, 0, "self-test (code 5) for unit 0 (127.0.0.2)"},
      {{"deep-test", "127.0.0.4"}, 7, 2, 0, "deep-test (code 7) for unit 2 (127.0.0.4)"},
      {{"abort-test", "1"}, 8, 1, 0, "abort-test (code 8) for unit 1 (127.0.0.3)"},
      {{"6", "1"}, 6, 1, 0, "6 for unit 1 (127.0.0.3)"},
      {{"13", "127.0.0.3", "255"}, 13, 1, 255, "13 for unit 1 (127.0.0.3) with parameter 255"},
  };
  for (const auto& c : cases) {
    MailboxCommand command;
    std::string error;
    // ASSERT stops at the first case that fails to parse and prints the parser's own error text.
    ASSERT_TRUE(ParseCommand(c.words, kUnits, command, error)) << error;
    EXPECT_EQ(command.code, c.code);
    EXPECT_EQ(command.target, c.target);
    EXPECT_EQ(command.param, c.param);
    EXPECT_EQ(command.description, c.description);
  }
}

// Codes 4 and 14 are refused as unknown. Index 3 and index 300 get different messages: the first
// says how many units the list holds, the second says the unit is not there. A parameter of 256
// does not fit the one-byte field.
TEST(MailboxCommandTest, RefusesCommandsThatNameNoListedUnit) {
  const struct {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{}, "no command given"},
      {{"reboot", "0"}, "unknown command reboot"},
      {{"4", "0"}, "unknown command 4"},
      {{"14", "0"}, "unknown command 14"},
      {{"self-test"}, "self-test (code 5) takes UNIT"},
      {{"self-test", "0", "1"}, "self-test (code 5) takes UNIT"},
      {{"9"}, "9 takes UNIT [PARAM]"},
      {{"reload-lists", "0"}, "reload-lists takes no unit"},
      {{"self-test", "3"}, "unit 3 is not listed: IPList.txt holds 3 units"},
      {{"self-test", "300"}, "no unit 300 in IPList.txt"},
      {{"self-test", "127.0.0.9"}, "no unit 127.0.0.9 in IPList.txt"},
      {{"9", "0", "256"}, "PARAM must be 0 to 255, not 256"},
  };
  for (const auto& c : cases) {
    MailboxCommand command;
    std::string error;
    // EXPECT rather than ASSERT, so every case is checked even after one fails.
    EXPECT_FALSE(ParseCommand(c.words, kUnits, command, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(MailboxCommandTest, ImageKeepsTheReservedBytes) {
  // Fields in order: code 12, target 1, param 2, then the description and the drop text, both
  // empty here.
  const MailboxCommand command{12, 1, 2, "", ""};
  // With no current bytes to carry over, the reserved bytes 3 to 7 come out as zeros.
  EXPECT_EQ(ImageFor(command, {}), (MailboxImage{12, 1, 2, 0, 0, 0, 0, 0}));
  // A nine-byte current mailbox: bytes 0 to 2 (0, 9, 9) are replaced by the command's, bytes 3 to
  // 7 (0xA3 to 0xA7) are kept, and the ninth byte does not fit the eight-byte image.
  const std::uint8_t current[] = {0, 9, 9, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xFF};
  EXPECT_EQ(ImageFor(command, current), (MailboxImage{12, 1, 2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
}

// What the agent drops instead of sending, by the unit's DeviceKind.
TEST(MailboxCommandTest, KnowsWhichCommandsTheAgentWillDrop) {
  // The text expected for any unit command while the unit's kind is still unknown.
  const std::string detecting = "unit 1 is still being detected (no answer since the agent's start, a list reload "
                                "or a loss of communication): the agent drops a command for it and sends nothing";
  // Every case targets unit 1 (set in the loop below), which is why every reason names unit 1. A
  // VEX unit lacks codes 6 and 11, code 10 accepts parameters 0 to 2, and the reload codes 1 and 3
  // are never dropped whatever the kind.
  const struct {
    std::uint8_t code, param, kind;
    std::string reason;
  } cases[] = {
      {5, 0, status::kKindUnknown, detecting},
      {13, 1, status::kKindUnknown, detecting},
      {5, 0, status::kKindVex, ""},
      {6, 0, status::kKindVex, "unit 1 is a VEX unit, which has no command code 6: the agent drops it and sends nothing"},
      {11, 1, status::kKindVex, "unit 1 is a VEX unit, which has no command code 11: the agent drops it and sends nothing"},
      {6, 0, status::kKindUpsMibAgent, ""},
      {11, 0, status::kKindEnterpriseCard, ""},
      {10, 2, status::kKindVex, ""},
      {10, 3, status::kKindEnterpriseCard, "code 10 takes PARAM 0, 1 or 2, not 3: the agent drops it and sends nothing"},
      {1, 0, status::kKindUnknown, ""},  // reloads concern no unit
      {3, 0, status::kKindUnknown, ""},
  };
  for (const auto& c : cases) {
    const MailboxCommand command{c.code, 1, c.param, "", ""};
    // int{...} makes the uint8_t values print as numbers, not as characters.
    EXPECT_EQ(DropReason(command, c.kind), c.reason) << int{c.code} << " kind " << int{c.kind};
  }
}

// The same rules as a type, which kestra-upsd asks (it offers only the
// commands the agent sends on).
TEST(MailboxCommandTest, SaysWhyTheAgentWillDropACommandAsAType) {
  // WhyDropped gives the same verdict as an enum; the loop also checks that DropReason is empty
  // exactly when the verdict is kNone.
  const struct {
    std::uint8_t code, param, kind;
    Drop drop;
  } cases[] = {
      {5, 0, status::kKindUnknown, Drop::kUnitBeingDetected},
      {6, 0, status::kKindVex, Drop::kNoSuchCodeForTheKind},
      {11, 1, status::kKindVex, Drop::kNoSuchCodeForTheKind},
      {10, 3, status::kKindEnterpriseCard, Drop::kParameterOutOfRange},
      {5, 0, status::kKindVex, Drop::kNone},
      {6, 0, status::kKindUpsMibAgent, Drop::kNone},
      {10, 2, status::kKindVex, Drop::kNone},
      {1, 0, status::kKindUnknown, Drop::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WhyDropped(c.code, c.param, c.kind), c.drop) << int{c.code} << " kind " << int{c.kind};
    EXPECT_EQ(DropReason({c.code, 1, c.param, "", ""}, c.kind).empty(), c.drop == Drop::kNone) << int{c.code};
  }
}

// Time that passes only when the tool pauses; `onPause` plays the agent.
class FakeWaiter final : public Waiter {
 public:
  // Each pause counts as a tenth of a second, so three pauses read as 0.3 s, the figure in the
  // "taken" message.
  double ElapsedSeconds() const override { return pauses / 10.0; }
  void Pause() override {
    ++pauses;
    // The count is raised before the hook runs, so the first pause reports 1.
    if (onPause) onPause(pauses);
  }

  int pauses = 0;  // a tenth of a second each
  std::function<void(int)> onPause;
};

class PostCommandTest : public ::testing::Test {
 protected:
  // dir is declared before path, so it is built first and its path, which ends in a separator, is
  // ready for this concatenation.
  PostCommandTest() : path(dir.path() + kMailboxFileName) {}

  // What the agent does when it takes a code: byte 0 back to 0.
  void AgentTakes() {
    // Reads the whole mailbox and clears only byte 0, keeping target, parameter and reserved
    // bytes, as the agent does.
    std::string bytes = ReadFile(path);
    bytes[0] = 0;
    WriteFile(path, bytes);
  }

  // With FakeWaiter, the default timeout of 2 s allows up to 20 pauses.
  PostReport Post(bool wait, double timeout = 2) {
    return PostCommand(dir.path(), selfTest, wait, timeout, waiter, clock);
  }

  testing::TempDir dir;
  std::string path;
  FakeWaiter waiter;
  testing::FakeClock clock;
  // Self-test (code 5) for unit 2 with parameter 0; the empty drop text means the agent is
  // expected to send it.
  MailboxCommand selfTest{5, 2, 0, "self-test (code 5) for unit 2 (127.0.0.4)", ""};
};

TEST_F(PostCommandTest, CreatesTheMailboxWhenMissing) {
  // Without waiting, the tool writes and returns without a single pause, creating the file with
  // zeros in the reserved bytes.
  const PostReport report = Post(false);
  EXPECT_EQ(report.result, PostResult::kWritten);
  EXPECT_EQ(report.message, "self-test (code 5) for unit 2 (127.0.0.4) written to " + path);
  EXPECT_EQ(ReadFile(path), std::string("\x05\x02\x00\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(waiter.pauses, 0);
}

TEST_F(PostCommandTest, WaitsUntilTheAgentTakesTheCode) {
  // The agent takes the code at the third pause, so the report says 0.3 s, and byte 0 is back to 0
  // while the target stays 2.
  waiter.onPause = [this](int pause) {
    if (pause == 3) AgentTakes();
  };
  const PostReport report = Post(true);
  EXPECT_EQ(report.result, PostResult::kTaken);
  EXPECT_EQ(report.message, "self-test (code 5) for unit 2 (127.0.0.4) taken by the agent after 0.3 s");
  EXPECT_EQ(ReadFile(path), std::string("\x00\x02\x00\x00\x00\x00\x00\x00", 8));
}

TEST_F(PostCommandTest, SaysTakenOnlyForWhatTheAgentSends) {
  // A drop text keeps the result kTaken but changes the wording to "picked up ... and dropped"
  // followed by the reason.
  selfTest.dropped = "unit 2 is still being detected";
  waiter.onPause = [this](int pause) {
    if (pause == 1) AgentTakes();
  };
  const PostReport report = Post(true);
  EXPECT_EQ(report.result, PostResult::kTaken);
  EXPECT_EQ(report.message, "self-test (code 5) for unit 2 (127.0.0.4) picked up by the agent after 0.1 s and "
                            "dropped: unit 2 is still being detected");
}

TEST_F(PostCommandTest, SaysSoWhenNoAgentTakesTheCode) {
  // A one-second timeout is ten pauses. The empty temporary folder has no DisData.Dat, and that
  // reason is appended to the message; the code stays in byte 0.
  const PostReport report = Post(true, 1);
  EXPECT_EQ(report.result, PostResult::kNotTaken);
  EXPECT_EQ(report.message, "self-test (code 5) for unit 2 (127.0.0.4) written, but not taken within 1.0 s: "
                            "there is no DisData.Dat in " + dir.path() + ": kestra-agent has not started on this "
                            "folder. The command stays in " + path + " for the agent to take");
  EXPECT_EQ(ReadFile(path)[0], 5);
  EXPECT_EQ(waiter.pauses, 10);
}

TEST_F(PostCommandTest, NeverOverwritesACommandTheAgentHasNotTaken) {
  // A code is already waiting in byte 0. Even without wait, the tool waits up to the timeout for
  // it to be taken, then fails and leaves the file exactly as it was.
  WriteFile(path, std::string("\x06\x01\x01\x00\x00\x00\x00\x00", 8));
  const PostReport report = Post(false, 1);
  EXPECT_EQ(report.result, PostResult::kFailed);
  EXPECT_EQ(report.message, "an earlier command (code 6) is still waiting in " + path + ": there is no DisData.Dat in " +
                                dir.path() + ": kestra-agent has not started on this folder");
  EXPECT_EQ(ReadFile(path), std::string("\x06\x01\x01\x00\x00\x00\x00\x00", 8));
}

TEST_F(PostCommandTest, WritesOnceTheEarlierCommandIsTaken) {
  // The reserved byte 4 (0xEE) survives both the agent's take at the second pause and the new
  // write that follows it.
  WriteFile(path, std::string("\x06\x01\x01\x00\xEE\x00\x00\x00", 8));
  waiter.onPause = [this](int pause) {
    if (pause == 2) AgentTakes();
  };
  EXPECT_EQ(Post(false).result, PostResult::kWritten);
  EXPECT_EQ(ReadFile(path), std::string("\x05\x02\x00\x00\xEE\x00\x00\x00", 8));
}

TEST_F(PostCommandTest, WaitsForTheLockAndGivesUpWhenItStaysHeld) {
  // Another handle holds the lock until the fifth pause, so the write lands after exactly five
  // pauses. Afterwards a fresh waiter clears the count and the hook, and a lock that is never
  // released makes the post fail with a one-second timeout.
  std::optional<platform::LockedFile> holder =
      platform::LockedFile::Open(path, platform::LockedFile::Mode::kCreateOrWrite);
  ASSERT_TRUE(holder->ok());
  waiter.onPause = [&holder](int pause) {
    if (pause == 5) holder.reset();
  };
  EXPECT_EQ(Post(false).result, PostResult::kWritten);
  EXPECT_EQ(waiter.pauses, 5);

  holder = platform::LockedFile::Open(path, platform::LockedFile::Mode::kWrite);
  waiter = FakeWaiter{};
  const PostReport report = Post(false, 1);
  EXPECT_EQ(report.result, PostResult::kFailed);
  EXPECT_EQ(report.message, path + " stays locked by another program");
}

TEST_F(PostCommandTest, ReportsAMailboxDeletedWhileWaiting) {
  // The mailbox is deleted at every pause, so the tool cannot be waiting on a file that is gone.
  waiter.onPause = [this](int) { platform::DeleteFile(path); };
  const PostReport report = Post(true);
  EXPECT_EQ(report.result, PostResult::kFailed);
  EXPECT_EQ(report.message, path + " was deleted before the agent took the command");
}

TEST_F(PostCommandTest, ClearRemovesAWaitingCommandUnderTheLock) {
  // With no mailbox, Clear only reports that nothing is waiting and does not create the file.
  EXPECT_EQ(ClearCommand(dir.path(), 1, waiter).message, "no command waiting: there is no " + path);
  EXPECT_FALSE(platform::FileExists(path)) << "never created";

  // Code 12 for unit 1 with parameter 2 and 0xEE in byte 4. It stays locked until the third pause,
  // and clearing then zeroes only byte 0.
  WriteFile(path, std::string("\x0C\x01\x02\x00\xEE\x00\x00\x00", 8));
  std::optional<platform::LockedFile> holder = platform::LockedFile::Open(path, platform::LockedFile::Mode::kWrite);
  waiter.onPause = [&holder](int pause) {
    if (pause == 3) holder.reset();
  };
  const PostReport report = ClearCommand(dir.path(), 1, waiter);
  EXPECT_EQ(report.result, PostResult::kWritten);
  EXPECT_EQ(report.message, "removed the waiting command (code 12, unit 1) from " + path);
  EXPECT_EQ(waiter.pauses, 3) << "waited for the lock";
  EXPECT_EQ(ReadFile(path), std::string("\x00\x01\x02\x00\xEE\x00\x00\x00", 8));
  // Once byte 0 is 0, a second clear finds nothing waiting.
  EXPECT_EQ(ClearCommand(dir.path(), 1, waiter).message, "no command waiting in " + path);

  holder = platform::LockedFile::Open(path, platform::LockedFile::Mode::kWrite);
  waiter = FakeWaiter{};
  EXPECT_EQ(ClearCommand(dir.path(), 1, waiter).message, path + " stays locked by another program");
}

TEST(NotTakenReasonTest, SaysWhatTheFolderShows) {
  // Judging by the cases, the age of DisData.Dat is checked first: missing means the agent never
  // started, and 12 s means it has stopped. With a fresh table, a false second field gives the
  // IPList.txt reason and a false third field gives the write-permission reason.
  const std::string folder = "/var/lib/kestra/2602/";
  const struct {
    FolderSigns signs;
    std::string reason;
  } cases[] = {
      {{std::nullopt, true, true}, "there is no DisData.Dat in " + folder + ": kestra-agent has not started on this folder"},
      {{12.0, false, false}, "DisData.Dat was last written 12.0 s ago: kestra-agent is not running on this folder"},
      {{1.0, false, false},
       "IPList.txt is missing in " + folder + ": the agent keeps a list reload waiting until it can read its lists"},
      {{1.0, true, false}, "the owner of " + folder + " cannot write Cmdbuffer.Dat, so the agent cannot clear a code "
                           "from it: run kestra-cmd --clear as root to mend it"},
      {{1.0, true, true},
       "the agent is writing its table but has not taken the code: another program may hold Cmdbuffer.Dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(NotTakenReason(c.signs, folder), c.reason);
}

#ifndef _WIN32
// Root with umask 022 makes a mailbox the agent (the folder's owner) can
// write; --clear mends one it cannot.
TEST_F(PostCommandTest, AsRootHandsTheMailboxToTheFolderOwner) {
  // Changing owners and reading back uid and gid needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // Bare numeric ids: chown takes them whether or not such a user exists.
  constexpr uid_t kAgentUser = 64991;
  constexpr gid_t kAgentGroup = 64992;
  ASSERT_EQ(::chown(dir.path().c_str(), kAgentUser, kAgentGroup), 0);
  // Under umask 022 a plainly created file would be 0644, so the 0660 expected below must come
  // from the tool itself. The old umask is restored right after the post.
  const mode_t umaskBefore = ::umask(022);
  const PostReport report = Post(false);
  ::umask(umaskBefore);
  EXPECT_EQ(report.warning, "");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kAgentUser);
  EXPECT_EQ(info.st_gid, kAgentGroup);
  // 07777 keeps the permission bits together with setuid, setgid and sticky.
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  EXPECT_EQ(MailboxAccessWarning(dir.path()), "");

  // Giving the mailbox to root with mode 0644 leaves the folder's owner unable to write it, which
  // the warning reports.
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(MailboxAccessWarning(dir.path()), "the owner of " + dir.path() + " cannot write " + path +
                                                 ": the agent cannot take a command from it; run kestra-cmd --clear "
                                                 "as root to mend it");
  // Clear as root hands the file back to the folder owner with mode 0660 and also zeroes the code.
  EXPECT_EQ(ClearCommand(dir.path(), 1, waiter).result, PostResult::kWritten);
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kAgentUser);
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  EXPECT_EQ(ReadFile(path)[0], 0) << "the code taken back as well";
}
#endif

}  // namespace
}  // namespace kestra::command_tool
