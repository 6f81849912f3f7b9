// The whole agent in-process for weeks of simulated time: 64 units of the
// four kinds answer as the simulator's units do, each falling silent for 20
// minutes every third day and coming back, a second per tick on a settable
// clock, recording on, in a temporary folder. The trace is on for the first
// two simulated hours, its files prepared close to their limit so that each
// is emptied and grows again within that time.
//
// Soak.OneDay (one simulated day, run by every test run) and
// Soak.TwentyFiveDays (2,160,010 ticks, label "soak", run by hand) check the
// same things: memory stays flat, trace files keep to their limit, month
// folders are emptied by the housekeeping rules, and no report repeats tick
// after tick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "events/housekeeping.h"
#include "events/measurement_recording.h"
#include "platform/files.h"
#include "platform/text_lines.h"
#include "responses/datagram_trace.h"
#include "devtools/sim/snmp_agent.h"
#include "devtools/sim/vex_unit.h"
#include "support/agent_fixture.h"

namespace kestra::soak {
namespace {

namespace fs = std::filesystem;
using testing::WriteFile;

constexpr std::size_t kUnits = 64;
constexpr std::uint32_t kDay = 86'400;
constexpr std::uint32_t kSilence = 1'200;  // seconds a unit stays silent, twice the loss allowance
constexpr std::int64_t kMaxRssGrowth = 1 << 20;
constexpr std::uint32_t kTraceSeconds = 2 * 3600;
constexpr std::size_t kPreparedTraceLines = responses::kMaxTraceLines - 10;

const sim::UnitKind kKinds[] = {sim::UnitKind::kUpsMib, sim::UnitKind::kVendorCard, sim::UnitKind::kPlainSnmp,
                                sim::UnitKind::kVex};

std::string AddressOf(std::size_t unit) { return "127.0.9." + std::to_string(unit + 1); }

// Unit u falls silent at hour u % 24 on every third day, its own day of three.
bool Answers(std::size_t unit, std::uint32_t second) {
  const std::uint32_t day = second / kDay, secondOfDay = second % kDay;
  const std::uint32_t from = static_cast<std::uint32_t>(unit % 24) * 3600;
  return (day + unit) % 3 != 0 || secondOfDay < from || secondOfDay >= from + kSilence;
}

// Answers what the agent sends as the simulator's units would, to be handed
// to the agent after the tick.
class SimulatedUnits final : public platform::UdpEndpoint {
 public:
  SimulatedUnits() {
    for (std::size_t u = 0; u < kUnits; ++u) {
      sim::UnitSpec spec{"ups" + std::to_string(u), kKinds[u % 4], AddressOf(u), {}};
      spec.initial.inputVoltage = static_cast<std::uint16_t>(220 + u % 20);
      spec.initial.load = static_cast<std::uint8_t>(10 + u);
      scenario_.units.push_back(spec);
    }
    for (std::size_t u = 0; u < kUnits; ++u) units_.emplace_back(scenario_, u);
  }

  bool Bind(std::uint16_t port, std::string&) override {
    port_ = port;
    return true;
  }
  std::uint16_t port() const override { return port_; }

  void Send(std::string_view host, std::uint16_t, std::span<const std::uint8_t> bytes) override {
    for (std::size_t u = 0; u < kUnits; ++u) {
      if (scenario_.units[u].address != host || !Answers(u, second_)) continue;
      const sim::Answer answer = sim::IsSnmp(scenario_.units[u].kind) ? sim::AnswerSnmp(units_[u], bytes, second_)
                                                                      : sim::AnswerVex(units_[u], bytes, second_);
      if (answer.reply) replies_.push_back({std::string(host), *answer.reply});
    }
  }

  // Hands every reply of the tick to the agent.
  void Deliver(core::Agent& agent) {
    while (!replies_.empty()) {
      agent.OnDatagram(replies_.front().second, replies_.front().first);
      replies_.pop_front();
    }
  }

  void SetSecond(std::uint32_t second) { second_ = second; }

 private:
  sim::Scenario scenario_;
  std::vector<sim::SimUnit> units_;
  std::deque<std::pair<std::string, std::vector<std::uint8_t>>> replies_;
  std::uint32_t second_ = 0;
  std::uint16_t port_ = 0;
};

std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

std::size_t LineCount(const std::string& path) {
  platform::TextLines lines;
  platform::LoadLines(path, lines);
  return lines.size();
}

class Soak : public testing::AgentFixture {
 protected:
  // Starts on 25 May 2024 at 09:00:00, so that the run crosses into June.
  void SetUp() override {
    clock.Set({2024, 5, 25, 9, 0, 0, 0});
    std::vector<std::string> addresses, names;
    for (std::size_t u = 0; u < kUnits; ++u) {
      addresses.push_back(AddressOf(u));
      names.push_back("UPS " + std::to_string(u));
      const std::string folder = DataDir() + AddressOf(u) + "/";
      fs::create_directories(folder + "6");
      fs::create_directories(folder + "7");
      WriteFile(folder + "KESTRA.ini", "[Record]\r\nEnable=1\r\n[Setting]\r\nBatteryDate=50000\r\n");
      // Last year's files in the folders the housekeeping passes empty, and a short name it keeps.
      WriteFile(folder + "6/20230601.CSV", "old\r\n");
      WriteFile(folder + "6/keep", "short name\r\n");
      WriteFile(folder + "7/20230701.CSV", "old\r\n");
      WriteFile(DataDir() + AddressOf(u) + ".txt", platform::JoinLines(platform::TextLines(kPreparedTraceLines, "-")));
    }
    WriteFile(dir.path() + "UserPath.dat", dir.path() + "\r\n;\r\n");
    WriteLists(addresses, names);
    WriteFile(dir.path() + "KESTRAManager.ini", "[Main]\r\nDebugFlag=1\r\n");
  }

  // Runs the agent for `days` simulated days and the ten ticks of the first
  // housekeeping pass, checking as it goes.
  void Run(std::uint32_t days) {
    agent = std::make_unique<core::Agent>(clock, units_, errors,
                                          core::ProcessContext{{}, dir.path() + "kestra-agent", 1033});
    agent->SuppressFirstVisits();
    const std::uint32_t ticks = days * kDay + events::kHousekeepingTick;
    // Memory is compared from the first day on, or from the first quarter of a shorter run.
    const std::uint32_t settled = days > 1 ? kDay : ticks / 4;
    [[maybe_unused]] std::int64_t settledRss = 0;  // compared in plain builds only
    for (std::uint32_t second = 0; second < ticks; ++second) {
      units_.SetSecond(second);
      agent->OnTick();
      units_.Deliver(*agent);
      clock.AdvanceSeconds(1);
      if (second == kTraceSeconds) agent->DebugFlag = 0;
      if (second % (second < kTraceSeconds ? 600 : 3600) == 0) CheckTraceFiles();
      if (second == settled) settledRss = ResidentBytes();
    }
    CheckTraceFiles();
    for (std::size_t u = 0; u < kUnits; ++u) {
      EXPECT_LT(LineCount(DataDir() + AddressOf(u) + ".txt"), kPreparedTraceLines) << "trace of " << AddressOf(u) << " never emptied";
    }
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine holds freed memory back, so only plain builds compare.
    EXPECT_LE(ResidentBytes() - settledRss, kMaxRssGrowth) << "resident memory grew";
#endif
    EXPECT_EQ(agent->TickCount, ticks);
    EXPECT_LT(ReportsContaining("kestra-agent: "), kUnits) << errorText.str();
  }

  void CheckTraceFiles() {
    for (std::size_t u = 0; u < kUnits; ++u) {
      // An entry is at most three lines, added to a file of at most the limit.
      ASSERT_LE(LineCount(DataDir() + AddressOf(u) + ".txt"), responses::kMaxTraceLines + 3) << AddressOf(u);
    }
  }

  // Every unit recorded a daily file for each day of the run, in its month's folder.
  void ExpectDailyFiles(const std::vector<std::string>& days) {
    for (std::size_t u = 0; u < kUnits; ++u) {
      for (const std::string& day : days) {
        const std::string month = std::to_string(std::stoi(day.substr(4, 2)));
        EXPECT_TRUE(fs::is_regular_file(DataDir() + AddressOf(u) + "/" + month + "/" + day + ".CSV"))
            << AddressOf(u) << " " << day;
      }
    }
  }

  bool Exists(std::size_t unit, const std::string& name) const {
    return fs::exists(DataDir() + AddressOf(unit) + "/" + name);
  }

  SimulatedUnits units_;
};

TEST_F(Soak, OneDay) {
  Run(1);
  ExpectDailyFiles({"20240525", "20240526"});
  for (std::size_t u = 0; u < kUnits; ++u) {
    EXPECT_FALSE(Exists(u, "6/20230601.CSV")) << "June emptied by the pass at tick 10";
    EXPECT_TRUE(Exists(u, "6/keep"));
    EXPECT_TRUE(Exists(u, "7/20230701.CSV")) << "July untouched";
  }
}

TEST_F(Soak, TwentyFiveDays) {
  Run(25);
  ExpectDailyFiles({"20240525", "20240531", "20240601", "20240619"});
  for (std::size_t u = 0; u < kUnits; ++u) {
    EXPECT_FALSE(Exists(u, "6/20230601.CSV"));
    EXPECT_TRUE(Exists(u, "6/keep"));
    EXPECT_TRUE(Exists(u, "6/20240601.CSV")) << "June written after its pass stays";
    EXPECT_FALSE(Exists(u, "7/20230701.CSV")) << "July emptied by the pass at tick 2,160,010";
  }
}

}  // namespace
}  // namespace kestra::soak
