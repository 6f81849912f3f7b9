// The local clock stepped while the agent runs, as an administrator or a time
// service may do: back one hour, then forward one day across a month's end.
// Two units answer every visit; recording is on.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/text_lines.h"
#include "support/agent_fixture.h"

namespace kestra::events {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

class ClockStepTest : public testing::AgentFixture {
 protected:
  void SetUp() override {
    clock.Set({2024, 5, 31, 22, 30, 0, 0});
    WriteLists({"127.0.0.1", "127.0.0.2"}, {"UPS-A", "UPS-B"});
    for (int unit = 0; unit < 2; ++unit) {
      fs::create_directories(UnitFolder(unit) + "6");
      WriteFile(UnitFolder(unit) + "KESTRA.ini", "[Record]\r\nEnable=1\r\n[Setting]\r\nBatteryDate=50000\r\n");
    }
    MakeAgent();
  }

  std::string UnitFolder(int unit) const { return DataDir() + "127.0.0." + std::to_string(unit + 1) + "/"; }

  // Runs `seconds` ticks, each unit answering its visit as a reply would.
  void Run(int seconds) {
    for (int second = 0; second < seconds; ++second) {
      Tick();
      for (std::size_t unit = 0; unit < 2; ++unit) {
        status::UpsStatusRecord& record = agent->Record(unit);
        record.LastHeard = platform::DateTimeNumber(clock.Now());
        record.DeviceKind = status::kKindUpsMibAgent;
        record.InputVoltage = record.OutputVoltage = 230;
      }
      clock.AdvanceSeconds(1);
    }
  }

  std::size_t EventLines(const std::string& key) const {
    std::size_t count = 0;
    for (const std::string& line : platform::ParseLines(ReadFile(dir.path() + "LastEvent.Txt"))) {
      count += line.find(key + " text") != std::string::npos;
    }
    return count;
  }

  std::size_t DataLines(int unit, const std::string& day) const {
    return platform::ParseLines(ReadFile(UnitFolder(unit) + std::to_string(std::stoi(day.substr(4, 2))) + "/" +
                                         day + ".CSV"))
        .size();
  }
};

TEST_F(ClockStepTest, BackOneHourThenForwardOneDay) {
  Run(600);  // to 22:40:00
  const std::size_t lostBefore = EventLines("Sta20");
  const std::size_t linesBefore = DataLines(0, "20240531");
  ASSERT_GT(linesBefore, 100u);

  clock.AdvanceSeconds(-3600);  // 21:40:00: units heard "in the future" stay heard
  Run(600);
  EXPECT_EQ(EventLines("Sta20"), lostBefore) << "a unit taken as lost after the clock went back";
  EXPECT_GT(DataLines(0, "20240531"), linesBefore + 250) << "recording stopped after the clock went back";

  clock.AdvanceSeconds(86'400);  // 21:50:00 on 1 June
  Run(600);
  // A day without a reply looks like a loss: at most one per unit, each followed by its return.
  EXPECT_LE(EventLines("Sta20") - lostBefore, 2u);
  EXPECT_EQ(EventLines("Sta21"), EventLines("Sta20"));
  EXPECT_GT(DataLines(0, "20240601"), 250u) << "the daily file does not follow the new date";
  EXPECT_NEAR(agent->Record(0).LastHeard, platform::DateTimeNumber(clock.Now()), 2.0 / 86'400);
  // The monthly pass goes by ticks, not by the date: June was emptied once, at tick 10, before the step.
  EXPECT_EQ(agent->TickCount, 1800u);
  EXPECT_TRUE(fs::exists(UnitFolder(0) + "6/20240601.CSV"));
  EXPECT_EQ(ReportsContaining("kestra-agent: "), 0u) << errorText.str();
}

}  // namespace
}  // namespace kestra::events
