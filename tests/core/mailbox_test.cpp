#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "status/ups_status_record.h"
#include "support/held_locks.h"
#include "support/units_fixture.h"

using kestra::testing::ReadFile;

namespace kestra::core {
namespace {

using std::string_literals::operator""s;

class MailboxTest : public testing::UnitsFixture {
 protected:
  void SetUp() override {
    StartWithUnits(3);
    agent->Command = {0, 0, 0x42};
  }
};

TEST_F(MailboxTest, MissingFileGivesNoCommandAndIsNotCreated) {
  agent->ReadCommandMailbox();
  EXPECT_EQ(agent->Command.CommandCode, 0);
  EXPECT_FALSE(std::filesystem::exists(MailboxPath()));
}

TEST_F(MailboxTest, CodesAreTakenAndClearedInTheFile) {
  const struct {
    std::string file;
    PendingCommand command;  // CommandParam 0x42 = left as it was
    std::string fileAfter;
  } cases[] = {
      {"\x05\x07\x09\0\0\0\0\0"s, {5, 7, 0x42}, "\0\x07\x09\0\0\0\0\0"s},
      {"\x06\x02\x01\0\0\0\0\0"s, {6, 2, 1}, "\0\x02\x01\0\0\0\0\0"s},
      {"\x07\x01\x01\0\0\0\0\0"s, {7, 1, 0x42}, "\0\x01\x01\0\0\0\0\0"s},
      {"\x08\x01\x01\0\0\0\0\0"s, {8, 1, 0x42}, "\0\x01\x01\0\0\0\0\0"s},
      {"\x09\x00\x03\0\0\0\0\0"s, {9, 0, 3}, "\0\x00\x03\0\0\0\0\0"s},
      {"\x0A\x01\x02\0\0\0\0\0"s, {10, 1, 2}, "\0\x01\x02\0\0\0\0\0"s},
      {"\x0B\x02\x00\0\0\0\0\0"s, {11, 2, 0}, "\0\x02\x00\0\0\0\0\0"s},
      {"\x0D\xC8\xFF\0\0\0\0\0"s, {13, 200, 255}, "\0\xC8\xFF\0\0\0\0\0"s},  // target checked when used
      {"\x0C\x01\x02"s, {12, 1, 2}, "\0\x01\x02\0\0\0\0\0"s},                // 3-byte file: 8 bytes back
      {"\x05\x01\x00\xAA\xBB\xCC\xDD\xEE"s, {5, 1, 0x42}, "\0\x01\x00\xAA\xBB\xCC\xDD\xEE"s},  // reserved bytes kept
      {"\x02\x01\x01\0\0\0\0\0"s, {0, 0, 0x42}, "\0\x01\x01\0\0\0\0\0"s},  // codes outside the table: cleared only
      {"\x04\x01\x01\0\0\0\0\0"s, {0, 0, 0x42}, "\0\x01\x01\0\0\0\0\0"s},
      {"\x0E\x01\x01\0\0\0\0\0"s, {0, 0, 0x42}, "\0\x01\x01\0\0\0\0\0"s},
      {"\xC8\x01\x01"s, {0, 0, 0x42}, "\0\x01\x01\0\0\0\0\0"s},
      {"\0\x05\x06"s, {0, 0, 0x42}, "\0\x05\x06"s},  // no code: nothing written
      {""s, {0, 0, 0x42}, ""s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.file));
    agent->Command = {0, 0, 0x42};
    WriteMailbox(c.file);
    agent->ReadCommandMailbox();
    EXPECT_EQ(agent->Command.CommandCode, c.command.CommandCode);
    EXPECT_EQ(agent->Command.CommandTarget, c.command.CommandTarget);
    EXPECT_EQ(agent->Command.CommandParam, c.command.CommandParam);
    EXPECT_EQ(ReadMailbox(), c.fileAfter);
  }
}

TEST_F(MailboxTest, UnitCommandReplacesAPendingOne) {
  agent->Command = {3, 1, 0};  // a code-5 countdown under way
  PostCommand(9, 2, 1);
  agent->ReadCommandMailbox();
  EXPECT_EQ(agent->Command.CommandCode, 9);
  EXPECT_EQ(agent->Command.CommandTarget, 2);
}

TEST_F(MailboxTest, FileHeldByTheManagerGivesNoCommandAndIsNotWritten) {
  PostCommand(6, 1, 1);
  {
    testing::ForeignHold held(MailboxPath());
    ASSERT_TRUE(held.held());
    agent->ReadCommandMailbox();
  }
  EXPECT_EQ(agent->Command.CommandCode, 0);
  EXPECT_EQ(ReadMailbox(), "\x06\x01\x01\0\0\0\0\0"s);

  agent->ReadCommandMailbox();  // free again: taken now
  EXPECT_EQ(agent->Command.CommandCode, 6);
}

#ifndef _WIN32
// The manager's open of the mailbox has been closed without unlocking it
// first, but its open file is still referred to elsewhere (here a child
// forked while it was open; in the field also another process reading this
// one's /proc/PID/fd for a moment): its lock outlives the close, and the
// agent finds the mailbox busy until that reference goes. The code waits in
// the file and is taken once, later.
TEST_F(MailboxTest, LockOfAClosedOpenFileStillReferencedElsewhereMakesTheMailboxBusy) {
  PostCommand(6, 1, 1);
  std::optional<testing::ForkedHolder> holder;
  {
    const int manager = ::open(MailboxPath().c_str(), O_RDWR);
    ASSERT_GE(manager, 0);
    ASSERT_EQ(::flock(manager, LOCK_EX | LOCK_NB), 0);
    holder.emplace();
    ASSERT_TRUE(holder->started());
    ::close(manager);
  }
  EXPECT_GE(testing::FileLocksHeld(), 1u) << "the closed file's lock is still held";
  agent->ReadCommandMailbox();
  EXPECT_EQ(agent->Command.CommandCode, 0);
  EXPECT_EQ(ReadMailbox(), "\x06\x01\x01\0\0\0\0\0"s);

  holder.reset();
  EXPECT_TRUE(testing::WaitUntilNoFileLockHeld(std::chrono::seconds(1)));
  agent->ReadCommandMailbox();
  EXPECT_EQ(agent->Command.CommandCode, 6);
  EXPECT_EQ(ReadMailbox()[0], '\0');
}
#endif

TEST_F(MailboxTest, Code3ReloadsTheUnitSettings) {
  testing::WriteFile(DataDir() + "127.0.0.2/KESTRA.ini", "[Record]\r\nEnable=1\r\n");
  PostCommand(3, 0);
  agent->ReadCommandMailbox();
  EXPECT_EQ(agent->RecordSetting[1].Enable, 1);
  EXPECT_EQ(ReadMailbox()[0], '\0');
}

TEST_F(MailboxTest, ListReloadWithAShrunkenList) {
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back("127.0.1." + std::to_string(i));
  Start(ten);
  for (std::size_t i = 0; i < 10; ++i) {
    SetKind(i, status::kKindUpsMibAgent);
    agent->Record(i).InputVoltage = static_cast<std::uint16_t>(200 + i);
  }
  agent->SuppressCount.fill(0);
  agent->CurrentIndex = 7;

  WriteLists({"127.0.2.1", "127.0.2.2", "127.0.2.3"}, {"A", "B", "C"});
  PostCommand(1, 0);
  agent->ReadCommandMailbox();

  EXPECT_EQ(agent->Lists.IPList, (platform::TextLines{"127.0.2.1", "127.0.2.2", "127.0.2.3"}));
  EXPECT_EQ(agent->Lists.UPSNameList, (platform::TextLines{"A", "B", "C"}));
  EXPECT_EQ(agent->CurrentIndex, 0);
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    EXPECT_EQ(agent->Record(i).DeviceKind, 0);
    EXPECT_EQ(agent->SuppressCount[i], 5);
  }
  EXPECT_EQ(agent->Record(5).InputVoltage, 205) << "other fields of units past the list stay";
  EXPECT_TRUE(std::filesystem::exists(DataDir() + "127.0.2.3")) << "settings loaded for the new list";
  EXPECT_EQ(ReadMailbox()[0], '\0');
}

TEST_F(MailboxTest, ListReloadKeepsTheFirst64Entries) {
  std::vector<std::string> many;
  for (int i = 1; i <= 70; ++i) many.push_back("127.0.3." + std::to_string(i));
  WriteLists(many, {});
  PostCommand(1, 0);
  agent->ReadCommandMailbox();
  EXPECT_EQ(agent->Lists.IPList.size(), kMaxUnits);
  EXPECT_EQ(agent->Lists.IPList.back(), "127.0.3.64");
  EXPECT_EQ(ReportsContaining("only the first 64 are watched"), 1u);
}

// The reload keeps the current lists and the code, reports once, and the
// rest of the tick runs; once the file is back the reload happens.
TEST_F(MailboxTest, ListReloadWithAMissingFileIsTriedAgainNextTick) {
  const platform::TextLines before = agent->Lists.IPList;
  std::filesystem::remove(DataDir() + "UPSNameList.txt");
  PostCommand(1, 0);
  Tick(2);
  EXPECT_EQ(agent->Lists.IPList, before);
  EXPECT_EQ(ReadMailbox()[0], '\x01');
  EXPECT_EQ(ReportsContaining("UPSNameList.txt (missing)"), 1u);
  EXPECT_EQ(endpoint.sent.size(), 2u) << "the request step still ran";
  EXPECT_EQ(agent->CurrentIndex, 2) << "the tail still ran";

  WriteLists({"127.0.4.1"}, {"A"});
  Tick();
  EXPECT_EQ(agent->Lists.IPList, platform::TextLines{"127.0.4.1"});
  EXPECT_EQ(ReadMailbox()[0], '\0');
}

// A reloaded list with entries whose folders cannot be made (too long a
// name, a file of DataDir in the way): the code is taken and cleared, those
// units are reported once, and the cycle goes on with the others.
TEST_F(MailboxTest, ListReloadWithUnitFoldersThatCannotBeMade) {
  const std::string tooLong(300, '7');
  WriteLists({"127.0.0.1", tooLong, "IPList.txt", "127.0.0.2"}, {});
  PostCommand(1, 0);
  endpoint.sent.clear();
  Tick(4);
  EXPECT_EQ(ReadMailbox()[0], '\0');
  EXPECT_EQ(agent->Lists.IPList, (platform::TextLines{"127.0.0.1", tooLong, "IPList.txt", "127.0.0.2"}));
  EXPECT_EQ(SentHosts(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  EXPECT_EQ(agent->CurrentIndex, 0) << "the round robin went round";
  EXPECT_EQ(ReadFile(DataDir() + "DisData.Dat").size(), 5120u);
  EXPECT_TRUE(std::filesystem::is_regular_file(DataDir() + "IPList.txt"));
  EXPECT_EQ(ReportsContaining("cannot create folder " + DataDir() + tooLong), 1u);
  EXPECT_EQ(ReportsContaining("address \"IPList.txt\" cannot name a folder"), 1u);

  PostCommand(3, 0);  // a settings reload reports nothing new
  Tick();
  EXPECT_EQ(ReadMailbox()[0], '\0');
  EXPECT_EQ(ReportsContaining("cannot create folder") + ReportsContaining("cannot name a folder"), 2u)
      << errorText.str();
}

}  // namespace
}  // namespace kestra::core
