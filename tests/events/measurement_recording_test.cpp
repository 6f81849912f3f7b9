/*
 * Checks how measurements reach per-unit daily CSV files: the data and header line builders, the
 * month folder path, and RecordMeasurements driven by ticks or direct visits. A line is written
 * only when recording is enabled, the unit was heard recently and its suppression is over. The
 * first such visit makes the month folder, the next writes the header, and later ones add data
 * lines.
 */
#include "events/measurement_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/agent_fixture.h"

namespace kestra::events {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// Six fields feed the data line; OutputFrequency gets a value that must not show up in it.
status::UpsStatusRecord Measured() {
  status::UpsStatusRecord record;
  record.InputVoltage = 230;
  record.OutputVoltage = 229;
  record.InputFrequency = 50;
  record.OutputLoad = 35;
  record.BatteryCharge = 100;
  record.BatteryTemperature = 27;
  record.OutputFrequency = 60;  // not recorded
  return record;
}

// Column order is time, input voltage, output voltage, input frequency, load, charge, temperature,
// each a bare decimal with no padding; the widest case writes 65535 and 255 in full.
TEST(MeasurementLineTest, DataLineIsPlainDecimalsJoinedBySeparator) {
  EXPECT_EQ(MeasurementDataLine("14:03:59", Measured(), ","), "14:03:59,230,229,50,35,100,27\r\n");
  EXPECT_EQ(MeasurementDataLine("14:03:59", Measured(), ""), "14:03:59230229503510027\r\n");
  EXPECT_EQ(MeasurementDataLine("00:00:00", status::UpsStatusRecord{}, "; "),
            "00:00:00; 0; 0; 0; 0; 0; 0\r\n");
  status::UpsStatusRecord widest;
  widest.InputVoltage = widest.OutputVoltage = widest.InputFrequency = 65535;
  widest.OutputLoad = widest.BatteryCharge = widest.BatteryTemperature = 255;
  EXPECT_EQ(MeasurementDataLine("23:59:59", widest, ","),
            "23:59:59,65535,65535,65535,255,255,255\r\n");
}

// Keys are read as Dat0, Dat11, Dat12, Dat13, then Dat16, Dat15, Dat14, so the last three texts
// line up with load, charge and temperature in the data line.
TEST(MeasurementLineTest, HeaderTakesTheSevenTextsInColumnOrder) {
  MessageCatalogue catalogue;
  catalogue.LoadFrom("Dat0=Time\nDat11=Vin\nDat12=Vout\nDat13=Hz\nDat14=Temp\nDat15=Charge\nDat16=Load\n");
  EXPECT_EQ(MeasurementHeaderLine(catalogue, ","), "Time,Vin,Vout,Hz,Load,Charge,Temp\r\n");
  catalogue.LoadFrom("Dat0=Time\n");  // missing texts leave their columns empty
  EXPECT_EQ(MeasurementHeaderLine(catalogue, ";"), "Time;;;;;;\r\n");
  const std::string longText(300, 'T');  // longer than 250 bytes: written whole
  catalogue.LoadFrom("Dat0=" + longText + "\n");
  EXPECT_EQ(MeasurementHeaderLine(catalogue, ""), longText + "\r\n");
}

// Root, address and month are concatenated with the platform separator; month 5 gives folder 5,
// not 05.
TEST(MeasurementLineTest, MonthFolderHasNoLeadingZero) {
  const std::string separator(1, platform::kPathSeparator);
  EXPECT_EQ(MonthFolder("d/0/", "127.0.0.1", 5), "d/0/127.0.0.1" + separator + "5" + separator);
  EXPECT_EQ(MonthFolder("d/0/", "127.0.0.1", 12), "d/0/127.0.0.1" + separator + "12" + separator);
}

// One unit, 127.0.0.1, with recording switched on and the separator ",".
class RecordingTest : public testing::AgentFixture {
 protected:
  void SetUp() override {
    clock.Set({2024, 5, 1, 14, 3, 51});
    WriteFile(dir.path() + "UserPath.dat", dir.path() + "\r\n,\r\n");
    WriteLists({"127.0.0.1"}, {"UPS-A"});
    std::filesystem::create_directories(DataDir() + "127.0.0.1");
    // Enable=1 in the unit's own KESTRA.ini switches recording on.
    WriteFile(DataDir() + "127.0.0.1/KESTRA.ini", "[Record]\r\nEnable=1\r\n");
    MakeAgent();
  }

  // The unit answers with its measurements, then the tick runs.
  void AnswerAndTick() {
    agent->Record(0) = Measured();
    // LastHeard has to be set after the whole-record assignment above, which would otherwise reset
    // it.
    agent->Record(0).LastHeard = Now();
    Tick();
    clock.AdvanceSeconds(1);
  }

  // Visits the unit once directly, with suppression over.
  void Visit() {
    // Clearing SuppressCount and pointing CurrentIndex at the unit lets RecordMeasurements act as
    // on a normal visit without a whole tick.
    agent->SuppressCount[0] = 0;
    agent->CurrentIndex = 0;
    agent->RecordMeasurements();
  }

  double Now() const { return platform::DateTimeNumber(clock.Now()); }
  std::string MonthFolderPath() const { return DataDir() + "127.0.0.1" + platform::kPathSeparator + "5" + platform::kPathSeparator; }
  std::string DailyPath() const { return MonthFolderPath() + "20240501.CSV"; }
};

// Each tick visits the single unit, then the clock moves a second; visits 1 to 5 are suppressed,
// so folder, header and data take visits 6, 7 and 8 onward.
TEST_F(RecordingTest, ConsecutiveVisitsCreateFolderThenHeaderThenDataLines) {
  for (int visit = 1; visit <= 5; ++visit) AnswerAndTick();  // suppressed after start
  EXPECT_FALSE(platform::FolderExists(MonthFolderPath()));
  AnswerAndTick();  // 14:03:56, sixth visit: the month folder only
  EXPECT_TRUE(platform::FolderExists(MonthFolderPath()));
  EXPECT_FALSE(platform::FileExists(DailyPath()));
  AnswerAndTick();  // 14:03:57: the header only
  const std::string header =
      "Dat0 text,Dat11 text,Dat12 text,Dat13 text,Dat16 text,Dat15 text,Dat14 text\r\n";
  EXPECT_EQ(ReadFile(DailyPath()), header);
  AnswerAndTick();  // 14:03:58
  AnswerAndTick();  // 14:03:59
  EXPECT_EQ(ReadFile(DailyPath()), header +
                                       "14:03:58,230,229,50,35,100,27\r\n"
                                       "14:03:59,230,229,50,35,100,27\r\n");
}

TEST_F(RecordingTest, ConditionsForALine) {
  Tick();  // start-up
  struct Case {
    const char* name;
    std::uint8_t enable;
    int heardMillisecondsAgo;
    std::uint8_t suppress;
    bool written;
  };
  // Worked threshold: 0.00011 day is 9.504 s, so 9,503 ms ago passes and 9,504 ms does not, as the
  // age must be strictly below it. Only Enable 1 turns recording on.
  const Case cases[] = {
      {"all conditions hold", 1, 0, 0, true},
      {"recording off", 0, 0, 0, false},
      {"Enable 2 is off too", 2, 0, 0, false},
      {"heard just within 0.00011 day", 1, 9503, 0, true},
      {"heard exactly 0.00011 day ago", 1, 9504, 0, false},
      {"never heard", 1, -1, 0, false},
      {"suppressed", 1, 0, 1, false},
  };
  std::filesystem::create_directories(MonthFolderPath());
  for (const Case& c : cases) {
    WriteFile(DailyPath(), "");  // an existing empty file gets data lines, no header
    agent->RecordSetting[0].Enable = c.enable;
    agent->Record(0) = Measured();
    // LastHeard is a day count, so milliseconds are divided by 86,400,000 per day.
    agent->Record(0).LastHeard = c.heardMillisecondsAgo < 0 ? 0.0 : Now() - c.heardMillisecondsAgo / 86'400'000.0;
    agent->SuppressCount[0] = c.suppress;
    agent->CurrentIndex = 0;
    agent->RecordMeasurements();
    EXPECT_EQ(ReadFile(DailyPath()), c.written ? "14:03:51,230,229,50,35,100,27\r\n" : "") << c.name;
  }
}

// A plain file at the unit folder's path makes the month folder impossible to create; over two
// ticks the path is reported once and both ticks still poll the unit.
TEST_F(RecordingTest, FolderThatCannotBeCreatedIsReportedOnceAndTheTickGoesOn) {
  Tick();  // start-up
  std::filesystem::remove_all(DataDir() + "127.0.0.1");
  WriteFile(DataDir() + "127.0.0.1", "");  // a file where the unit folder belongs
  agent->Record(0) = Measured();
  agent->Record(0).LastHeard = Now();
  agent->SuppressCount[0] = 0;
  const auto polls = agent->PollCount[0];
  Tick(2);
  EXPECT_EQ(agent->PollCount[0], polls + 2) << "the tick ran to its end";
  const std::string report = errorText.str();
  ASSERT_NE(report.find("cannot create " + MonthFolderPath()), std::string::npos) << report;
  EXPECT_EQ(report.find(MonthFolderPath()), report.rfind(MonthFolderPath())) << "reported once";
}

// DataDir removed and made again while the agent runs takes the unit folder
// with it: recording makes it again with the month folder, and goes on.
TEST_F(RecordingTest, UnitFolderGoneIsMadeAgainAndRecordingResumes) {
  Tick();  // start-up
  agent->Record(0) = Measured();
  agent->Record(0).LastHeard = Now();
  std::filesystem::remove_all(DataDir() + "127.0.0.1");
  Visit();  // both folders, nothing written
  EXPECT_TRUE(platform::IsPlainFolder(MonthFolderPath()));
  EXPECT_FALSE(platform::FileExists(DailyPath()));
  Visit();  // the header
  Visit();
  // Only the tail is compared, covering the header's last text and the one data line, which keeps
  // 14:03:51 because Visit does not move the clock.
  EXPECT_TRUE(ReadFile(DailyPath()).ends_with(" text\r\n14:03:51,230,229,50,35,100,27\r\n")) << ReadFile(DailyPath());
  EXPECT_EQ(errorText.str(), "");
}

TEST_F(RecordingTest, BusyDailyFileLosesOnlyThatLine) {
  Tick();  // start-up
  std::filesystem::create_directories(MonthFolderPath());
  WriteFile(DailyPath(), "");
  agent->Record(0) = Measured();
  agent->Record(0).LastHeard = Now();
  {
    // The lock makes just this write fail; the next visit after release writes the line and ends
    // the unit's error episode.
    auto held = platform::LockedFile::Open(DailyPath(), platform::LockedFile::Mode::kWrite);
    ASSERT_TRUE(held.ok());
    Visit();
  }
  EXPECT_EQ(ReadFile(DailyPath()), "");
  EXPECT_NE(errorText.str().find(DailyPath()), std::string::npos);
  Visit();
  EXPECT_EQ(ReadFile(DailyPath()), "14:03:51,230,229,50,35,100,27\r\n");
  EXPECT_FALSE(errors.IsActive("recording: 127.0.0.1"));
}

// The address ../escape must not become a folder path: after three visits no escape folder exists
// beside the data and the error says nothing is recorded.
TEST_F(RecordingTest, AddressThatCannotNameAFolderRecordsNothing) {
  WriteLists({"../escape"}, {"UPS-A"});
  Tick();  // start-up
  agent->RecordSetting[0].Enable = 1;
  agent->Record(0).LastHeard = Now();
  for (int i = 0; i < 3; ++i) Visit();
  EXPECT_FALSE(platform::FolderExists(dir.path() + "escape"));
  EXPECT_NE(errorText.str().find("no measurements are recorded"), std::string::npos);
}

}  // namespace
}  // namespace kestra::events
