// A whole agent with two answering units, run a second per tick from
// 23:00:00 on 31 May 2024 to 01:00:00 on 1 June: events, measurement files,
// DisData.Dat and both housekeeping runs.
//
// The units' answers are simulated by setting their record fields between
// ticks, as the response decoders do when a reply arrives.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "status/status_file.h"
#include "support/agent_fixture.h"

namespace kestra::events {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

constexpr int kLastSecond = 7200;  // 01:00:00 on 1 June; 7201 ticks
constexpr int kMidnight = 3600;

// Unit A (index 0) is overdue for a new battery, goes on battery from 23:30
// to 23:40, and has its output off from 00:00:05 to 00:01:00. Unit B (index 1)
// stops answering from 23:10 to 23:20.
constexpr int kBOutageFrom = 600, kBOutageUntil = 1200;
constexpr int kAOnBatteryFrom = 1800, kAOnBatteryUntil = 2400;
constexpr int kAOutputOffFrom = 3605, kAOutputOffUntil = 3660;
constexpr int kSecondHousekeeping = 3659;  // the tick counted 2,160,010

// hh:nn:ss of a second counted from 23:00:00.
std::string TimeAt(int second) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", (23 + second / 3600) % 24, second / 60 % 60,
                second % 60);
  return text;
}

bool AnswersAt(int unit, int second) {
  return unit == 0 || second < kBOutageFrom || second >= kBOutageUntil;
}

std::uint16_t OutputVoltageAt(int unit, int second) {
  return unit == 0 && second >= kAOutputOffFrom && second < kAOutputOffUntil ? 0 : 230;
}

std::uint16_t InputVoltageAt(int unit, int second) {
  return static_cast<std::uint16_t>(220 + unit + second % 10);
}

// A visit records the values of the unit's last answer.
std::string DataLine(int unit, int second) {
  const int answered = AnswersAt(unit, second) ? second : kBOutageFrom - 1;
  return TimeAt(second) + ";" + std::to_string(InputVoltageAt(unit, answered)) + ";" +
         std::to_string(OutputVoltageAt(unit, answered)) + ";50;" + std::to_string(30 + unit) + ";" +
         std::to_string(100 - unit) + ";25\r\n";
}

const std::string kHeader =
    "Dat0 text;Dat11 text;Dat12 text;Dat13 text;Dat16 text;Dat15 text;Dat14 text\r\n";

class MonthBoundaryTest : public testing::AgentFixture {
 protected:
  void SetUp() override {
    clock.Set({2024, 5, 31, 23, 0, 0});
    WriteFile(dir.path() + "UserPath.dat", dir.path() + "\r\n;\r\n");
    WriteLists({"127.0.0.1", "127.0.0.2"}, {"UPS-A", "UPS-B"});
    WriteSettings(0, 45000);  // due since 15 March 2023
    WriteSettings(1, 50000);
    // Measurement files of a year ago, in the folders June and July reuse.
    Touch(UnitFolder(0) + "6/20230601.CSV");
    Touch(UnitFolder(0) + "6/short");
    Touch(UnitFolder(0) + "7/20230701.CSV");
    Touch(UnitFolder(1) + "7/20230701.CSV");
    MakeAgent();
  }

  std::string UnitFolder(int unit) const { return DataDir() + "127.0.0." + std::to_string(unit + 1) + platform::kPathSeparator; }
  void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, "old");
  }
  void WriteSettings(int unit, int batteryDate) {
    fs::create_directories(UnitFolder(unit));
    WriteFile(UnitFolder(unit) + "KESTRA.ini",
              "[Record]\r\nEnable=1\r\n[Setting]\r\nBatteryDate=" + std::to_string(batteryDate) + "\r\n");
  }

  // What a reply from each answering unit leaves in its record.
  void Answer(int second) {
    for (int unit = 0; unit < 2; ++unit) {
      if (!AnswersAt(unit, second)) continue;
      status::UpsStatusRecord& record = agent->Record(unit);
      record.LastHeard = platform::DateTimeNumber(clock.Now());
      record.DeviceKind = status::kKindUpsMibAgent;
      record.InputVoltage = InputVoltageAt(unit, second);
      record.OutputVoltage = OutputVoltageAt(unit, second);
      record.InputFrequency = 50;
      record.OutputLoad = static_cast<std::uint8_t>(30 + unit);
      record.BatteryCharge = static_cast<std::uint8_t>(100 - unit);
      record.BatteryTemperature = 25;
      record.OnBattery = unit == 0 && second >= kAOnBatteryFrom && second < kAOnBatteryUntil;
    }
  }

  status::UpsStatusRecord RecordInStatusFile(int unit) const {
    const std::string image = ReadFile(DataDir() + status::kStatusFileName);
    EXPECT_EQ(image.size(), status::kTableSize);
    std::array<std::uint8_t, status::kRecordSize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(image.at(unit * status::kRecordSize + i));
    }
    return status::DecodeRecord(bytes);
  }

  // Data lines of visits from..to (every other second) that found the unit heard recently.
  std::string DataLines(int unit, int from, int to) const {
    std::string lines;
    for (int second = from; second <= to; second += 2) {
      // Fresh: heard less than 2 x 0.00011 day (19.008 s) ago.
      const bool fresh = unit == 0 || second < kBOutageFrom + 19 || second >= kBOutageUntil;
      if (fresh) lines += DataLine(unit, second);
    }
    return lines;
  }
};

TEST_F(MonthBoundaryTest, RunsAcrossTheMonthEnd) {
  for (int second = 0; second <= kLastSecond; ++second) {
    if (second > 0) clock.AdvanceSeconds(1);
    Answer(second);
    if (second == kSecondHousekeeping) agent->TickCount = 2'160'009;
    Tick();

    if (second == 9) {  // tick 10: June's folders emptied of last year's files
      EXPECT_FALSE(platform::FileExists(UnitFolder(0) + "6/20230601.CSV"));
      EXPECT_TRUE(platform::FileExists(UnitFolder(0) + "6/short"));
      EXPECT_TRUE(platform::FileExists(UnitFolder(0) + "7/20230701.CSV"));
      EXPECT_TRUE(platform::FileExists(UnitFolder(1) + "7/20230701.CSV"));
    }
    if (second == 700) {  // unit B lost: the manager sees it in DisData.Dat
      const status::UpsStatusRecord b = RecordInStatusFile(1);
      EXPECT_EQ(b.CommLost, 1);
      EXPECT_EQ(b.DeviceKind, status::kKindUnknown);
      EXPECT_EQ(RecordInStatusFile(0).CommLost, 0);
    }
    if (second == kSecondHousekeeping) {  // July's folders emptied, June's new files kept
      EXPECT_FALSE(platform::FileExists(UnitFolder(0) + "7/20230701.CSV"));
      EXPECT_FALSE(platform::FileExists(UnitFolder(1) + "7/20230701.CSV"));
      EXPECT_TRUE(platform::FileExists(UnitFolder(0) + "6/20240601.CSV"));
      EXPECT_TRUE(platform::FolderExists(UnitFolder(1) + "7"));
    }
  }

  EXPECT_EQ(ReadFile(dir.path() + "LastEvent.Txt"),
            "[23:00:09]  UPS-A >>  Sta26 text\r\n"
            "[23:10:34]  UPS-B >>  Sta20 text\r\n"
            "[23:20:00]  UPS-B >>  Sta21 text\r\n"
            "[23:30:01]  UPS-A >>  Sta3 text\r\n"
            "[23:40:01]  UPS-A >>  Sta4 text\r\n"
            "[00:00:05]  UPS-A >>  Sta9 text\r\n"
            "[00:00:59]  UPS-A >>  Sta26 text\r\n"
            "[00:01:01]  UPS-A >>  Sta39 text\r\n");
  EXPECT_EQ(ReadFile(DataDir() + "202405.CSV"),
            "UPS-A;2024-05-31 23:00:09;Sta26 text\r\n"
            "UPS-B;2024-05-31 23:10:34;Sta20 text\r\n"
            "UPS-B;2024-05-31 23:20:00;Sta21 text\r\n"
            "UPS-A;2024-05-31 23:30:01;Sta3 text\r\n"
            "UPS-A;2024-05-31 23:40:01;Sta4 text\r\n");
  EXPECT_EQ(ReadFile(DataDir() + "202406.CSV"),
            "UPS-A;2024-06-01 00:00:05;Sta9 text\r\n"
            "UPS-A;2024-06-01 00:00:59;Sta26 text\r\n"
            "UPS-A;2024-06-01 00:01:01;Sta39 text\r\n");

  // Unit A is visited at even seconds up to tick 10's reminder (second 9),
  // then at odd ones; unit B at odd seconds, then at even ones. Logging and
  // recording begin at second 10 for B and 11 for A: a visit creates the
  // month folder, the next the daily file with its header, then data lines.
  EXPECT_EQ(ReadFile(UnitFolder(0) + "5/20240531.CSV"), kHeader + DataLines(0, 15, kMidnight - 1));
  EXPECT_EQ(ReadFile(UnitFolder(1) + "5/20240531.CSV"), kHeader + DataLines(1, 14, kMidnight - 2));
  // June: A's folder 6 was kept by the purge, B's is created at midnight.
  EXPECT_EQ(ReadFile(UnitFolder(0) + "6/20240601.CSV"), kHeader + DataLines(0, kMidnight + 3, kLastSecond - 1));
  EXPECT_EQ(ReadFile(UnitFolder(1) + "6/20240601.CSV"), kHeader + DataLines(1, kMidnight + 4, kLastSecond));
  EXPECT_EQ(platform::ListFolder(UnitFolder(1) + "6").size(), 1u);
  EXPECT_EQ(platform::ListFolder(UnitFolder(0) + "6").size(), 2u);  // with "short"

  // DisData.Dat holds the table as the last tick left it.
  const auto image = status::EncodeTable(agent->UpsStatusTable);
  EXPECT_EQ(ReadFile(DataDir() + status::kStatusFileName), std::string(image.begin(), image.end()));
  EXPECT_EQ(RecordInStatusFile(1).CommLost, 0);
  EXPECT_EQ(RecordInStatusFile(0).InputVoltage, InputVoltageAt(0, kLastSecond));
  EXPECT_EQ(errorText.str(), "");
}

}  // namespace
}  // namespace kestra::events
