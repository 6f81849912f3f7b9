/*
 * Checks how event codes become message keys, how both event line formats are built, and how
 * LogEvent appends to LastEvent.Txt and to a monthly CSV. The free tests call the line builders
 * directly. The fixture tests set CurrentIndex and the fake clock, call LogEvent and read both
 * files back, including what each file gets when the other cannot be written.
 */
#include "events/event_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "support/agent_fixture.h"

namespace kestra::events {
namespace {

using testing::ReadFile;
using testing::WriteFile;

TEST(EventMessageKeyTest, MapsEveryCodeToItsKey) {
  // Indexed by code: codes 0 and 18 have no key, and so does every code from 32 up, as the two
  // checks after the loop show.
  const std::string_view expected[32] = {
      "",      "Sta20", "Sta21", "Sta3",  "Sta4",  "Sta15", "Sta16", "Sta14",
      "Sta24", "Sta27", "Sta9",  "Sta10", "Sta11", "Sta12", "Sta18", "Sta19",
      "Sta13", "Sta25", "",      "Sta26", "Sta28", "Sta29", "Sta30", "Sta31",
      "Sta32", "Sta33", "Sta34", "Sta35", "Sta36", "Sta37", "Sta38", "Sta39"};
  for (unsigned code = 0; code < 32; ++code) {
    EXPECT_EQ(EventMessageKey(static_cast<std::uint8_t>(code)), expected[code]) << code;
  }
  EXPECT_EQ(EventMessageKey(32), "");
  EXPECT_EQ(EventMessageKey(255), "");
}

// Worked length: ten bytes of bracketed time, two spaces, the five-byte name, the five bytes of "
// >>  ", one message byte and CRLF make 25.
TEST(EventLineTest, LastEventLineIsTheTwentyFiveByteExample) {
  const std::string line = LastEventLine("09:05:07", "UPS-A", "X");
  EXPECT_EQ(line, "[09:05:07]  UPS-A >>  X\r\n");
  EXPECT_EQ(line.size(), 25u);
}

// The separator goes in verbatim before and after the time, so an empty one glues the fields
// together and an empty message still leaves a trailing separator.
TEST(EventLineTest, MonthlyLineWritesTheSeparatorAsItStands) {
  EXPECT_EQ(MonthlyEventLine("UPS-A", ";", "2024-05-01 09:05:07", "X"),
            "UPS-A;2024-05-01 09:05:07;X\r\n");
  EXPECT_EQ(MonthlyEventLine("UPS-A", "", "2024-05-01 09:05:07", "X"),
            "UPS-A2024-05-01 09:05:07X\r\n");
  EXPECT_EQ(MonthlyEventLine("UPS-A", " | ", "2024-05-01 09:05:07", ""),
            "UPS-A | 2024-05-01 09:05:07 | \r\n");
}

// An agent after its first tick, with its lists, the separator ";" and a
// language file giving Sta20 the text X and no Sta21 at all.
class EventLogTest : public testing::AgentFixture {
 protected:
  void SetUp() override {
    WriteFile(dir.path() + "English.txt", "Sta20=X\r\nSta26=battery\r\n");
    WriteFile(dir.path() + "UserPath.dat", dir.path() + "\r\n;\r\n");
    WriteLists({"127.0.0.1", "127.0.0.2"}, {"UPS-A"});
    MakeAgent();
    Tick();  // start-up; unit 0's events are still suppressed
    ASSERT_TRUE(agent->StartupDone);
    ASSERT_FALSE(platform::FileExists(LastEventPath()));
    // LogEvent names the event after the unit at CurrentIndex, here UPS-A.
    agent->CurrentIndex = 0;
  }

  std::string LastEventPath() const { return dir.path() + "LastEvent.Txt"; }
  std::string MonthlyPath(const std::string& month = "202405") const {
    return DataDir() + month + ".CSV";
  }
};

TEST_F(EventLogTest, FirstEventCreatesBothFilesWithOneLineEach) {
  agent->LogEvent(1);
  EXPECT_EQ(ReadFile(LastEventPath()), "[09:05:07]  UPS-A >>  X\r\n");
  EXPECT_EQ(ReadFile(MonthlyPath()), "UPS-A;2024-05-01 09:05:07;X\r\n");
}

TEST_F(EventLogTest, LaterEventsAreAppended) {
  agent->LogEvent(1);
  clock.AdvanceSeconds(3);
  agent->LogEvent(19);
  EXPECT_EQ(ReadFile(LastEventPath()),
            "[09:05:07]  UPS-A >>  X\r\n"
            "[09:05:10]  UPS-A >>  battery\r\n");
  EXPECT_EQ(ReadFile(MonthlyPath()),
            "UPS-A;2024-05-01 09:05:07;X\r\n"
            "UPS-A;2024-05-01 09:05:10;battery\r\n");
}

// Each code still writes one line to each file; only the message after the name is empty.
TEST_F(EventLogTest, MissingKeyOrCodeWithoutKeyGivesEmptyMessage) {
  for (std::uint8_t code : {2, 18, 0, 200}) {  // Sta21 missing; 18, 0, 200 have no key
    agent->LogEvent(code);
  }
  const std::string lastEventLine = "[09:05:07]  UPS-A >>  \r\n";
  const std::string monthlyLine = "UPS-A;2024-05-01 09:05:07;\r\n";
  EXPECT_EQ(ReadFile(LastEventPath()), lastEventLine + lastEventLine + lastEventLine + lastEventLine);
  EXPECT_EQ(ReadFile(MonthlyPath()), monthlyLine + monthlyLine + monthlyLine + monthlyLine);
}

// The name list has a single entry, so unit 1 falls back to its address.
TEST_F(EventLogTest, UnitWithoutNameLineIsNamedByItsAddress) {
  agent->CurrentIndex = 1;
  agent->LogEvent(1);
  EXPECT_EQ(ReadFile(LastEventPath()), "[09:05:07]  127.0.0.2 >>  X\r\n");
}

// The monthly file is chosen from the clock at each call, so one second across midnight moves from
// 202405.CSV to 202406.CSV, while LastEvent.Txt keeps both lines.
TEST_F(EventLogTest, NewMonthGoesToANewMonthlyFile) {
  clock.Set({2024, 5, 31, 23, 59, 59});
  agent->LogEvent(1);
  clock.AdvanceSeconds(1);
  agent->LogEvent(1);
  EXPECT_EQ(ReadFile(MonthlyPath("202405")), "UPS-A;2024-05-31 23:59:59;X\r\n");
  EXPECT_EQ(ReadFile(MonthlyPath("202406")), "UPS-A;2024-06-01 00:00:00;X\r\n");
  EXPECT_EQ(ReadFile(LastEventPath()),
            "[23:59:59]  UPS-A >>  X\r\n"
            "[00:00:00]  UPS-A >>  X\r\n");
}

// A 300-byte name shows that neither line is cut at 250 bytes.
TEST_F(EventLogTest, LinesLongerThan250BytesAreWrittenWhole) {
  const std::string longName(300, 'N');
  agent->Lists.UPSNameList[0] = longName;
  agent->LogEvent(1);
  EXPECT_EQ(ReadFile(LastEventPath()), "[09:05:07]  " + longName + " >>  X\r\n");
  EXPECT_EQ(ReadFile(MonthlyPath()), longName + ";2024-05-01 09:05:07;X\r\n");
}

TEST_F(EventLogTest, BusyFileLosesOnlyItsOwnLineAndIsReportedOnce) {
  {
    auto held = platform::LockedFile::Open(MonthlyPath(), platform::LockedFile::Mode::kCreateOrWrite);
    ASSERT_TRUE(held.ok());
    agent->LogEvent(1);
    agent->LogEvent(1);
  }
  // The held handle created the file and wrote nothing, so both monthly lines are lost while
  // LastEvent.Txt still gets both.
  EXPECT_EQ(ReadFile(MonthlyPath()), "");
  EXPECT_EQ(ReadFile(LastEventPath()), "[09:05:07]  UPS-A >>  X\r\n[09:05:07]  UPS-A >>  X\r\n");
  const std::string report = errorText.str();
  EXPECT_NE(report.find(MonthlyPath()), std::string::npos);
  // Two failed writes in a row must name the path only once in the error text.
  EXPECT_EQ(report.find(MonthlyPath()), report.rfind(MonthlyPath())) << "reported once: " << report;

  agent->LogEvent(1);  // the lock is gone: written again, the episode ends
  EXPECT_EQ(ReadFile(MonthlyPath()), "UPS-A;2024-05-01 09:05:07;X\r\n");
  EXPECT_FALSE(errors.IsActive("event log: monthly file"));
}

// LastEvent.Txt lives under DataRoot, so a DataRoot that does not exist loses that line while the
// monthly file is still written, and the error names LastEvent.Txt.
TEST_F(EventLogTest, MissingDataRootLosesOnlyLastEventLine) {
  agent->DataRoot = dir.path() + "missing/";
  agent->LogEvent(1);
  EXPECT_EQ(ReadFile(MonthlyPath()), "UPS-A;2024-05-01 09:05:07;X\r\n");
  EXPECT_NE(errorText.str().find("LastEvent.Txt"), std::string::npos);
}

}  // namespace
}  // namespace kestra::events
