/*
 * Checks monthly housekeeping: which ticks trigger it, which month's folders it purges, what a
 * purge removes, and the battery reminders it logs. The fixture builds unit and month folders
 * under DataDir, then runs a whole tick through RunTick or sets a due TickCount and calls
 * MonthlyHousekeeping directly. Reminders show up in LastEvent.Txt, the monthly CSV and the poll
 * counts.
 */
#include "events/housekeeping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/agent_fixture.h"

namespace kestra::events {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Due exactly when tick % 2,160,000 is 10: 4,294,080,010 is 1,988 periods plus ten, the last such
// value a uint32 holds, while 0 and 2,160,000 are not due.
TEST(HousekeepingTriggerTest, RunsOnTickTenAndEvery2160000Ticks) {
  const std::vector<std::uint32_t> due = {10, 2'160'010, 4'320'010, 4'294'080'010};
  const std::vector<std::uint32_t> notDue = {0, 1, 9, 11, 2'160'000, 2'160'009, 2'160'011};
  for (std::uint32_t tick : due) EXPECT_TRUE(IsHousekeepingTick(tick)) << tick;
  for (std::uint32_t tick : notDue) EXPECT_FALSE(IsHousekeepingTick(tick)) << tick;
}

// The purge month follows the current one and wraps from 12 to 1, so in May the folders named 6
// are emptied.
TEST(HousekeepingTriggerTest, PurgeMonthIsTheNextMonth) {
  EXPECT_EQ(MonthAfter(1), 2);
  EXPECT_EQ(MonthAfter(3), 4);
  EXPECT_EQ(MonthAfter(11), 12);
  EXPECT_EQ(MonthAfter(12), 1);
}

// Three units on 1 May 2024 at 09:05:07, after the start-up tick.
class HousekeepingTest : public testing::AgentFixture {
 protected:
  void SetUp() override {
    WriteLists({"127.0.0.1", "127.0.0.2", "127.0.0.3"}, {"UPS-A", "UPS-B", "UPS-C"});
    MakeAgent();
    Tick();
    ASSERT_TRUE(agent->StartupDone);
  }

  std::string MonthFolder(int unit, int month) const {
    return DataDir() + "127.0.0." + std::to_string(unit + 1) + platform::kPathSeparator + std::to_string(month) + platform::kPathSeparator;
  }
  void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, "x");
  }
  // Tick advances TickCount before housekeeping looks at it, so presetting tickCount - 1 makes the
  // tick run as tickCount.
  void RunTick(std::uint32_t tickCount) {
    agent->TickCount = tickCount - 1;
    Tick();
  }
  std::string LastEvent() const { return ReadFile(dir.path() + "LastEvent.Txt"); }
};

TEST_F(HousekeepingTest, ActsOnlyOnItsTicks) {
  const std::string file = MonthFolder(0, 6) + "20230601.CSV";
  for (std::uint32_t tick : {9u, 10u, 11u, 2'160'000u, 2'160'010u}) {
    // The file is made again before every tick, so each iteration sees only that tick's purge.
    Touch(file);
    RunTick(tick);
    EXPECT_EQ(platform::FileExists(file), tick % 2'160'000 != 10) << "tick " << tick;
  }
}

// A link in the folder is a file as any other: it goes, what it points to stays.
TEST_F(HousekeepingTest, PurgesFilesAndLinksOfSixOrMoreCharacters) {
  const std::string folder = MonthFolder(0, 6);
  // Only entries directly in the month folder with six or more characters go; five-character
  // names, one-character names and files inside a sub-folder stay.
  for (const char* name : {"20230601.CSV", "abcdef", ".hidden", "abcde", "1", "sub-folder/20230602.CSV"}) {
    Touch(folder + name);
  }
  const std::string outside = dir.path() + "outside/";
  Touch(outside + "20230603.CSV");
#ifndef _WIN32  // links need a privilege on Windows
  fs::create_symlink(outside + "20230603.CSV", folder + "link-to-a-file");
  fs::create_directory_symlink(outside, folder + "link-to-a-folder");
  fs::create_symlink(outside + "gone", folder + "dangling-link");
  fs::create_symlink(outside + "20230603.CSV", folder + "lnk");
#endif
  // The current month's folder is not the purge target and must be left as it is.
  Touch(MonthFolder(0, 5) + "20240501.CSV");  // this month's folder

  agent->TickCount = 10;
  agent->MonthlyHousekeeping();

  EXPECT_FALSE(platform::FileExists(folder + "20230601.CSV"));
  EXPECT_FALSE(platform::FileExists(folder + "abcdef"));
  EXPECT_FALSE(platform::FileExists(folder + ".hidden"));
  EXPECT_TRUE(platform::FileExists(folder + "abcde"));
  EXPECT_TRUE(platform::FileExists(folder + "1"));
  EXPECT_TRUE(platform::FileExists(folder + "sub-folder/20230602.CSV"));
#ifndef _WIN32
  for (const char* link : {"link-to-a-file", "link-to-a-folder", "dangling-link"}) {
    EXPECT_FALSE(fs::is_symlink(folder + link)) << link;
  }
  EXPECT_TRUE(fs::is_symlink(folder + "lnk")) << "a short name stays";
#endif
  EXPECT_TRUE(platform::FileExists(outside + "20230603.CSV"));
  EXPECT_TRUE(platform::FolderExists(outside));
  EXPECT_TRUE(platform::FileExists(MonthFolder(0, 5) + "20240501.CSV"));
  // The purge empties the folder but keeps the folder itself.
  EXPECT_TRUE(platform::FolderExists(folder));
}

// Unit 1's folder 6 is a link to a folder outside DataDir: the file behind it survives and nothing
// is reported, while unit 0's plain folder 6 is still purged.
TEST_F(HousekeepingTest, MonthFolderThatIsALinkIsNotEntered) {
#ifdef _WIN32
  GTEST_SKIP() << "folder links on Windows need a privilege the test run does not have";
#endif
  const std::string outside = dir.path() + "elsewhere/";
  Touch(outside + "20230601.CSV");
  fs::create_directories(DataDir() + "127.0.0.2");
  fs::create_directory_symlink(outside, DataDir() + "127.0.0.2/6");
  Touch(MonthFolder(0, 6) + "20230601.CSV");

  agent->TickCount = 10;
  agent->MonthlyHousekeeping();

  EXPECT_TRUE(platform::FileExists(outside + "20230601.CSV"));
  EXPECT_FALSE(platform::FileExists(MonthFolder(0, 6) + "20230601.CSV"));
  EXPECT_EQ(errorText.str(), "");
}

// On 31 December MonthAfter gives 1, so folder 1 is purged and folder 12 kept.
TEST_F(HousekeepingTest, DecemberPurgesFolderOne) {
  clock.Set({2024, 12, 31, 23, 0, 0});
  Touch(MonthFolder(2, 1) + "20240101.CSV");
  Touch(MonthFolder(2, 12) + "20241231.CSV");
  agent->TickCount = 10;
  agent->MonthlyHousekeeping();
  EXPECT_FALSE(platform::FileExists(MonthFolder(2, 1) + "20240101.CSV"));
  EXPECT_TRUE(platform::FileExists(MonthFolder(2, 12) + "20241231.CSV"));
}

// A BatteryDate of 0 counts as due, tomorrow is not yet due, and thirty days ago is, so units 0
// and 2 are reminded and CurrentIndex ends at 2, the last of them.
TEST_F(HousekeepingTest, OverdueUnitsAreRemindedAndTheTickGoesOnWithTheLast) {
  const std::uint16_t today = static_cast<std::uint16_t>(platform::DateNumber(clock.Now()));
  agent->Record(0).BatteryDate = 0;
  agent->Record(1).BatteryDate = today + 1;
  agent->Record(2).BatteryDate = today - 30;
  agent->TickCount = 10;
  agent->CurrentIndex = 1;
  agent->MonthlyHousekeeping();
  EXPECT_EQ(LastEvent(),
            "[09:05:07]  UPS-A >>  Sta26 text\r\n"
            "[09:05:07]  UPS-C >>  Sta26 text\r\n");
  EXPECT_EQ(ReadFile(DataDir() + "202405.CSV"),
            "UPS-A2024-05-01 09:05:07Sta26 text\r\n"
            "UPS-C2024-05-01 09:05:07Sta26 text\r\n");
  EXPECT_EQ(agent->CurrentIndex, 2);
}

// PollCount shows which unit the tick handled: at tick 10 the reminded unit 1 is where the round
// robin already stood, so unit 1 is polled and the index moves on to 2.
TEST_F(HousekeepingTest, TickOfTheReminderWorksOnTheRemindedUnit) {
  agent->Record(1).BatteryDate = 0;
  const auto polls = agent->PollCount;
  RunTick(10);  // the round robin stood at unit 1
  EXPECT_EQ(agent->PollCount[1], polls[1] + 1);
  EXPECT_EQ(agent->PollCount[0], polls[0]);
  EXPECT_EQ(agent->CurrentIndex, 2);
  agent->Record(1).BatteryDate = 0;
  RunTick(2'160'010);  // now at unit 2: moved back to unit 1
  EXPECT_EQ(agent->PollCount[1], polls[1] + 2);
  EXPECT_EQ(agent->PollCount[2], polls[2]);
}

// Due means the clock is past the first moment of the battery date: exactly 00:00:00 is not
// enough, 00:00:01 is, and tomorrow's date stays not due even at 23:59:59.
TEST_F(HousekeepingTest, BatteryDateIsDueFromTheFirstMomentOfTheDay) {
  const std::uint16_t today = static_cast<std::uint16_t>(platform::DateNumber(clock.Now()));
  struct Case {
    std::uint16_t batteryDate;
    platform::LocalDateTime now;
    bool reminded;
  };
  const Case cases[] = {
      {today, {2024, 5, 1, 9, 5, 7}, true},
      {today, {2024, 5, 1, 0, 0, 1}, true},
      {today, {2024, 5, 1, 0, 0, 0}, false},  // not before the day has begun
      {static_cast<std::uint16_t>(today + 1), {2024, 5, 1, 23, 59, 59}, false},
      {0, {2024, 5, 1, 9, 5, 7}, true},
  };
  for (const Case& c : cases) {
    // Removing LastEvent.Txt before each case lets its existence alone show whether that case
    // logged a reminder.
    fs::remove(dir.path() + "LastEvent.Txt");
    clock.Set(c.now);
    agent->Record(0).BatteryDate = c.batteryDate;
    agent->TickCount = 10;
    agent->MonthlyHousekeeping();
    EXPECT_EQ(platform::FileExists(dir.path() + "LastEvent.Txt"), c.reminded)
        << c.batteryDate << " at " << c.now.hour << ":" << c.now.second;
  }
}

}  // namespace
}  // namespace kestra::events
