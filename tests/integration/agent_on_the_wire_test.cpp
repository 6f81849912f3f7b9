// The real kestra-agent against kestra-sim over loopback UDP. Pace: one tick
// a second visits one unit, so with N units each is visited every N seconds;
// an SNMP unit is classified by the probe of its first visit, polled on its
// second, found unheard-of (and so unclassified) on the same tick, and
// classified for good on its third; events are logged from the sixth visit.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "integration/harness.h"
#include "support/agent_requests.h"

namespace kestra::integration {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using status::UpsStatusRecord;
using working_folder::FolderStatus;

class AgentOnTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = WhyNoPrivilegedPorts(); !why.empty()) GTEST_SKIP() << why;
  }

  // Starts the simulator with `scenario` and one agent listing its units.
  void StartWith(const Slot& slot, const std::string& scenario, const std::vector<std::string>& names) {
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < names.size(); ++i) addresses.push_back(slot.Address(static_cast<int>(i)));
    workspace_.WriteLists(slot.AgentPort(), addresses, names);
    workspace_.StartSimulator(scenario, addresses);
    workspace_.StartAgent(slot.AgentPort());
  }

  // The event log's lines (of LastEvent.Txt) that name `unit`.
  std::vector<std::string> EventsOf(const std::string& unit) const {
    std::vector<std::string> lines;
    for (const std::string& line : ReadLines(workspace_.DataRoot() + "LastEvent.Txt")) {
      if (line.find("  " + unit + " >>  ") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  std::string MonthlyEventFile(std::uint16_t port) const {
    for (const auto& entry : fs::directory_iterator(workspace_.Folder(port))) {
      if (std::regex_match(entry.path().filename().string(), std::regex(R"(\d{6}\.CSV)"))) return entry.path();
    }
    return "";
  }

  Workspace workspace_;
};

struct ExpectedUnit {
  std::uint8_t kind;
  std::uint16_t input, output, runtimeSeconds;
  std::uint8_t load, charge;
  std::uint16_t inputFrequency, outputFrequency;
  std::uint8_t temperature;
};

bool Matches(const UpsStatusRecord& r, const ExpectedUnit& e) {
  return r.DeviceKind == e.kind && IsLive(r) && r.InputVoltage == e.input && r.OutputVoltage == e.output &&
         r.OutputLoad == e.load && r.BatteryCharge == e.charge &&
         r.InputFrequency == e.inputFrequency && r.OutputFrequency == e.outputFrequency &&
         r.BatteryTemperature == e.temperature && r.OnBattery == 0;
}

TEST_F(AgentOnTheWire, ClassifiesAllFourKindsAndShowsTheirLiveValues) {
  const Slot slot{1};
  StartWith(slot,
            "unit mib   ups-mib     input_voltage=231 output_voltage=229 load=35 charge=91 runtime=40 temperature=27\n"
            "unit card  vendor-card input_voltage=221 output_voltage=219 load=48 charge=80 runtime=30 temperature=31"
            " input_frequency=60 output_frequency=60\n"
            "unit plain plain-snmp  input_voltage=118 output_voltage=120 load=12 charge=100 runtime=90\n"
            "unit vex   vex         input_voltage=240 output_voltage=238 load=20 charge=97 runtime=70 temperature=25\n",
            {"mib", "card", "plain", "vex"});
  const std::vector<ExpectedUnit> expected = {
      {status::kKindUpsMibAgent, 231, 229, 40 * 60, 35, 91, 50, 50, 27},
      {status::kKindEnterpriseCard, 221, 219, 30 * 60, 48, 80, 60, 60, 31},
      {status::kKindUpsMibAgent, 118, 120, 90 * 60, 12, 100, 50, 50, 28},
      {status::kKindVex, 240, 238, 70 * 60, 20, 97, 50, 50, 25},
  };
  const auto all = [&expected](auto matches) {
    return [&expected, matches](const FolderStatus& status) {
      if (status.units.size() != expected.size()) return false;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!matches(status.units[i].record, expected[i])) return false;
      }
      return true;
    };
  };
  // Third visits end by tick 12 of the agent; allow for a slow machine.
  EXPECT_TRUE(workspace_.WaitForStatus(slot.AgentPort(), all(Matches), 20s));
  // An SNMP unit's run time comes with the short poll, its fifth SNMP poll
  // (its seventh visit: tick 28).
  EXPECT_TRUE(workspace_.WaitForStatus(
      slot.AgentPort(),
      all([](const UpsStatusRecord& r, const ExpectedUnit& e) { return r.BatteryRuntime == e.runtimeSeconds; }),
      25s));
}

TEST_F(AgentOnTheWire, PowerFailureAndItsReturnAreLogged) {
  const Slot slot{2};
  // One unit: visited every second, its events logged from second 6 on.
  StartWith(slot,
            "unit ups1 ups-mib\n"
            "at 9 ups1 input_voltage=0 output_source=battery charge=60\n"
            "at 14 ups1 input_voltage=230 output_source=normal\n",
            {"Server room"});
  ASSERT_TRUE(WaitUntil([&] { return EventsOf("Server room").size() >= 2; }, 30s));
  const std::vector<std::string> events = EventsOf("Server room");
  EXPECT_TRUE(events[0].ends_with("Power failure: UPS running on battery")) << events[0];
  EXPECT_TRUE(events[1].ends_with("Utility power restored")) << events[1];
  const std::vector<std::string> monthly = ReadLines(MonthlyEventFile(slot.AgentPort()));
  ASSERT_EQ(monthly.size(), 2u);
  EXPECT_TRUE(monthly[0].starts_with("Server room,") && monthly[0].ends_with(",Power failure: UPS running on battery"))
      << monthly[0];
  EXPECT_TRUE(monthly[1].starts_with("Server room,") && monthly[1].ends_with(",Utility power restored"))
      << monthly[1];
}

TEST_F(AgentOnTheWire, CommunicationLossAfterTheAllowanceAndItsReturn) {
  const Slot slot{3};
  // Silent from second 4, last heard at second 2 or later: lost 17.28 s
  // after that (one listed unit), so not before second 19.
  const auto start = std::chrono::steady_clock::now();
  StartWith(slot,
            "unit ups1 ups-mib\n"
            "at 4 ups1 answering=no\n"
            "at 25 ups1 answering=yes\n",
            {"ups1"});
  ASSERT_TRUE(WaitUntil([&] { return EventsOf("ups1").size() >= 1; }, 30s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 19s);
  EXPECT_TRUE(EventsOf("ups1")[0].ends_with("Communication lost"));
  const FolderStatus whileLost = workspace_.Status(slot.AgentPort());
  const UpsStatusRecord* lost = RecordOf(whileLost, 0);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->CommLost, 1);
  ASSERT_TRUE(WaitUntil([&] { return EventsOf("ups1").size() >= 2; }, 20s));
  EXPECT_TRUE(EventsOf("ups1")[1].ends_with("Communication restored"));
  EXPECT_TRUE(workspace_.WaitForStatus(
      slot.AgentPort(), [](const FolderStatus& status) { return RecordOf(status, 0) && IsLive(*RecordOf(status, 0)); },
      5s));
}

TEST_F(AgentOnTheWire, SelfTestReachesTheUnitAsTheExactSetRequest) {
  const Slot slot{4};
  StartWith(slot, "unit ups1 ups-mib test_seconds=30\n", {"ups1"});
  ASSERT_TRUE(workspace_.WaitForStatus(
      slot.AgentPort(),
      [](const FolderStatus& status) {
        const UpsStatusRecord* record = RecordOf(status, 0);
        return record && record->DeviceKind == status::kKindUpsMibAgent && IsLive(*record);
      },
      15s));
  std::string output;
  EXPECT_EQ(RunToEnd({KESTRA_CMD_PROGRAM, "--timeout", "10", workspace_.Folder(slot.AgentPort()), "self-test",
                      slot.Address(0)},
                     output),
            0)
      << output;
  ASSERT_TRUE(WaitUntil([&] { return !ReadLines(workspace_.CommandLogPath()).empty(); }, 5s));
  std::string hex;
  for (const std::uint8_t byte : kestra::testing::TestCommand(3)) {
    static const char digits[] = "0123456789ABCDEF";
    hex += {digits[byte >> 4], digits[byte & 0x0F]};
  }
  const std::string line = ReadLines(workspace_.CommandLogPath())[0];
  EXPECT_NE(line.find("\t" + slot.Address(0) + "\tSetRequest upsTestId.0=1.3.6.1.2.1.33.1.7.7.3 -> noError\t"),
            std::string::npos)
      << line;
  EXPECT_TRUE(line.ends_with("\t" + hex)) << line;
  // The running test shows as one alarm present, which the agent reads as a test in progress.
  EXPECT_TRUE(workspace_.WaitForStatus(
      slot.AgentPort(),
      [](const FolderStatus& status) { return RecordOf(status, 0) && RecordOf(status, 0)->TestInProgress == 1; },
      10s));
}

TEST_F(AgentOnTheWire, RecordsMeasurementsOnlyForAUnitWithRecordingOn) {
  const Slot slot{5};
  const std::uint16_t port = slot.AgentPort();
  fs::create_directories(workspace_.Folder(port) + slot.Address(0));
  WriteText(workspace_.Folder(port) + slot.Address(0) + "/KESTRA.ini", "[Record]\r\nEnable=1\r\n");
  StartWith(slot, "unit rec ups-mib input_voltage=231 output_voltage=229 load=35 charge=91 temperature=27\n"
                  "unit idle ups-mib\n", {"rec", "idle"});
  // Two units: recording starts on the sixth visit (second 12), which makes
  // the month folder; the next makes the file with its header, the one after
  // that writes the first line.
  const auto dailyFiles = [&](const std::string& address) {
    std::vector<std::string> files;
    const fs::path unitFolder = workspace_.Folder(port) + address;
    if (!fs::exists(unitFolder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(unitFolder)) {
      if (entry.path().extension() == ".CSV") files.push_back(entry.path());
    }
    return files;
  };
  ASSERT_TRUE(WaitUntil([&] { return dailyFiles(slot.Address(0)).size() == 1 &&
                                     ReadLines(dailyFiles(slot.Address(0))[0]).size() >= 2; },
                        30s));
  const std::vector<std::string> lines = ReadLines(dailyFiles(slot.Address(0))[0]);
  EXPECT_EQ(lines[0],
            "Time,Input voltage (V),Output voltage (V),Input frequency (Hz),Output load (%),Battery charge (%),"
            "Battery temperature (C)");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d\d:\d\d:\d\d,231,229,50,35,91,27)"))) << lines[1];
  EXPECT_TRUE(dailyFiles(slot.Address(1)).empty());
}

TEST_F(AgentOnTheWire, RegistersAnUnlistedUnitThatAnswers) {
  const Slot slot{6};
  const std::uint16_t port = slot.AgentPort();
  // Listed with leading zeros, the unit is reached at its address but
  // answers from the plain dotted text, which is not on the list.
  const std::string plain = slot.Address(0);
  const std::string padded = plain.substr(0, plain.rfind('.') + 1) + "002";
  workspace_.WriteLists(port, {padded}, {"padded"});
  workspace_.StartSimulator("unit ups1 ups-mib input_voltage=233\n", {plain});
  workspace_.StartAgent(port);
  ASSERT_TRUE(workspace_.WaitForStatus(
      port,
      [](const FolderStatus& status) {
        const UpsStatusRecord* record = RecordOf(status, 1);
        return record && record->InputVoltage == 233 && IsLive(*record);
      },
      20s));
  EXPECT_EQ(ReadLines(workspace_.Folder(port) + "IPList.txt"), (std::vector<std::string>{padded, plain}));
  EXPECT_EQ(ReadLines(workspace_.Folder(port) + "UPSNameList.txt"), (std::vector<std::string>{"padded", plain}));
  EXPECT_TRUE(fs::is_directory(workspace_.Folder(port) + plain));
}

TEST_F(AgentOnTheWire, SecondAgentOnAnotherPortBesideTheFirst) {
  const Slot slot{7};
  const std::uint16_t first = slot.AgentPort(0);
  const std::uint16_t second = slot.AgentPort(1);
  workspace_.WriteLists(first, {slot.Address(0)}, {"first"});
  workspace_.WriteLists(second, {slot.Address(1)}, {"second"});
  workspace_.StartSimulator("unit a ups-mib input_voltage=231\nunit b vex input_voltage=242\n",
                            {slot.Address(0), slot.Address(1)});
  workspace_.StartAgent(first);
  workspace_.StartAgent(second);
  const auto liveWith = [](std::uint16_t volts) {
    return [volts](const FolderStatus& status) {
      return status.units.size() == 1 && status.units[0].record.InputVoltage == volts && IsLive(status.units[0].record);
    };
  };
  EXPECT_TRUE(workspace_.WaitForStatus(first, liveWith(231), 15s));
  EXPECT_TRUE(workspace_.WaitForStatus(second, liveWith(242), 15s));
  EXPECT_EQ(ReadLines(workspace_.Folder(first) + "IPList.txt").size(), 1u);
  EXPECT_EQ(ReadLines(workspace_.Folder(second) + "IPList.txt").size(), 1u);
}

}  // namespace
}  // namespace kestra::integration
