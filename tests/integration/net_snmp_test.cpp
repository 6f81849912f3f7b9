// Peers that no one here wrote: Net-SNMP's snmpd as a unit for the agent,
// and Net-SNMP's snmpget and snmpset as judges of the simulator's bytes.
// Skipped where the programs are not installed (packages snmpd and snmp).
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "integration/harness.h"

namespace kestra::integration {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program's path in PATH or the system folders, or empty.
std::string FindProgram(const std::string& name) {
  // When PATH is unset only the system folders are searched; they are appended because snmpd
  // usually sits in an sbin folder that a user's PATH may lack.
  std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
  folders += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  // The loop runs while start is at most the length, so the segment after the last colon is still
  // tried; find returns npos there, and min clamps it to the end.
  while (start <= folders.size()) {
    const std::size_t colon = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, colon - start)) / name;
    // The first executable match wins, PATH before the system folders; an empty entry such as the
    // one between "::" is skipped by colon > start.
    if (colon > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return "";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again; replacing "a" with "aa" in "a" gives "aa" and stops.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(NetSnmpDaemon, AgentClassifiesItAndFillsItsRecord) {
  if (const std::string why = WhyNoPrivilegedPorts(); !why.empty()) GTEST_SKIP() << why;
  const std::string snmpd = FindProgram("snmpd");
  if (snmpd.empty()) GTEST_SKIP() << "snmpd is not installed (Debian package snmpd)";
  // Each test here takes its own slot (9, 10, 11), so the addresses and ports of the tests do not
  // collide.
  const Slot slot{9};
  Workspace workspace;
  const std::string config = workspace.Path() + "/snmpd.conf";
  WriteText(config, Replaced(Replaced(ReadText(KESTRA_INTEGRATION_DIR "/snmpd/snmpd.conf.in"), "@ADDRESS@",
                                      slot.Address(0)),
                             "@PASS_SCRIPT@", KESTRA_INTEGRATION_DIR "/snmpd/ups_mib_pass.sh"));
  // Its persistent state in the test's folder, never the system's.
  setenv("SNMP_PERSISTENT_DIR", workspace.Path().c_str(), 1);
  const std::string log = workspace.Path() + "/snmpd.log";
  // -f keeps snmpd in the foreground so ChildProcess owns it, -Lo sends its log to standard output
  // (captured in `log`), and -C with -c makes it read only this configuration.
  ChildProcess daemon({snmpd, "-f", "-Lo", "-C", "-c", config}, log);
  // The agent starts only after snmpd prints its version banner; otherwise the first polls could
  // reach a port nobody listens on yet.
  ASSERT_TRUE(WaitUntil([&] { return ReadText(log).find("NET-SNMP version") != std::string::npos; }, 10s))
      << ReadText(log);

  const std::uint16_t port = slot.AgentPort();
  workspace.WriteLists(port, {slot.Address(0)}, {"snmpd"});
  workspace.StartAgent(port);
  // The run time comes with the short poll, every fifth SNMP poll.
  const bool filled = workspace.WaitForStatus(
      port,
      [](const working_folder::FolderStatus& status) {
        // RecordOf is null until the agent has written a record for unit 0, which is why r is
        // tested first.
        const status::UpsStatusRecord* r = RecordOf(status, 0);
        // BatteryRuntime is compared in seconds: 33 minutes is 1980.
        return r && IsLive(*r) && r->DeviceKind == status::kKindUpsMibAgent && r->InputVoltage == 121 &&
               r->OutputVoltage == 119 && r->OutputLoad == 41 && r->BatteryCharge == 87 &&
               r->BatteryTemperature == 26 && r->InputFrequency == 60 && r->OutputFrequency == 60 &&
               r->BatteryRuntime == 33 * 60 && r->OnBattery == 0 && r->TestInProgress == 0;
      },
      30s);
  EXPECT_TRUE(filled) << ReadText(log);
}

// kestra-sim's units judged by Net-SNMP's own decoder: what snmpget and
// snmpset parse and print was a well-formed SNMPv1 message.
class SimulatorOnTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = WhyNoPrivilegedPorts(); !why.empty()) GTEST_SKIP() << why;
    if (FindProgram("snmpget").empty()) GTEST_SKIP() << "snmpget is not installed (Debian package snmp)";
  }

  // Starts a UPS-MIB agent and a vendor card in the test's own slot.
  void StartUnits(int slot) {
    slot_ = Slot{slot};
    // Unit 0 (UPS-MIB) answers at Address(0) and unit 1 (vendor card) at Address(1); the unit
    // number that Ask receives picks that address.
    workspace_.StartSimulator("unit ups1 ups-mib model=\"Big UPS\" charge=91 input_voltage=231 input_frequency=49.9\n"
                              "unit card vendor-card\n",
                              {slot_.Address(0), slot_.Address(1)});
  }

  // Runs snmpget or snmpset (v1, one try) on unit `unit`; its output.
  std::string Ask(const std::string& tool, int unit, const std::vector<std::string>& arguments,
                  const std::string& community = "public") {
    // -On prints numeric OIDs and -m "" loads no MIB, so the output matches the dotted lines
    // below; -r 0 and -t 2 give one try of 2 s, so a silent unit shows "Timeout" quickly.
    std::vector<std::string> command = {FindProgram(tool), "-v1", "-c", community, "-On", "-m", "", "-r", "0",
                                        "-t", "2", slot_.Address(unit)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string output;
    // The exit status is ignored; the tests judge only the text, error messages included.
    RunToEnd(command, output);
    return output;
  }

  // StartUnits replaces this slot before any Ask.
  Slot slot_{0};
  Workspace workspace_;
};

TEST_F(SimulatorOnTheWire, AnswersAreParsedByNetSnmp) {
  StartUnits(10);
  const std::string all = Ask("snmpget", 0,
                              {".1.3.6.1.2.1.1.5.0", ".1.3.6.1.2.1.33.1.1.2.0", ".1.3.6.1.2.1.33.1.2.1.0",
                               ".1.3.6.1.2.1.33.1.2.3.0", ".1.3.6.1.2.1.33.1.2.4.0", ".1.3.6.1.2.1.33.1.2.7.0",
                               ".1.3.6.1.2.1.33.1.3.3.1.2.1", ".1.3.6.1.2.1.33.1.3.3.1.3.1", ".1.3.6.1.2.1.33.1.4.1.0",
                               ".1.3.6.1.2.1.33.1.4.2.0", ".1.3.6.1.2.1.33.1.4.4.1.2.1", ".1.3.6.1.2.1.33.1.4.4.1.5.1",
                               ".1.3.6.1.2.1.33.1.6.1.0", ".1.3.6.1.2.1.33.1.9.1.0"});
  // Fourteen objects: a reply of more than 255 bytes, with a long-form length.
  for (const char* line : {".1.3.6.1.2.1.1.5.0 = STRING: \"Sim UPS Agent\"",
                           ".1.3.6.1.2.1.33.1.1.2.0 = STRING: \"Big UPS\"", ".1.3.6.1.2.1.33.1.2.1.0 = INTEGER: 2",
                           ".1.3.6.1.2.1.33.1.2.3.0 = INTEGER: 45", ".1.3.6.1.2.1.33.1.2.4.0 = INTEGER: 91",
                           ".1.3.6.1.2.1.33.1.2.7.0 = INTEGER: 28", ".1.3.6.1.2.1.33.1.3.3.1.2.1 = INTEGER: 499",
                           ".1.3.6.1.2.1.33.1.3.3.1.3.1 = INTEGER: 231", ".1.3.6.1.2.1.33.1.4.1.0 = INTEGER: 3",
                           ".1.3.6.1.2.1.33.1.4.2.0 = INTEGER: 500", ".1.3.6.1.2.1.33.1.4.4.1.2.1 = INTEGER: 230",
                           ".1.3.6.1.2.1.33.1.4.4.1.5.1 = INTEGER: 35", ".1.3.6.1.2.1.33.1.6.1.0 = Gauge32: 0",
                           ".1.3.6.1.2.1.33.1.9.1.0 = INTEGER: 230"}) {
    // The trailing newline keeps a value from matching a longer one, e.g. "INTEGER: 23" inside
    // "INTEGER: 230"; input_frequency=49.9 from StartUnits shows up here as 499, in tenths of a
    // hertz.
    EXPECT_NE(all.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << all;
  }
  EXPECT_NE(Ask("snmpget", 1, {".1.3.6.1.2.1.1.5.0"}).find("STRING: \"sim-card velmora\""), std::string::npos);
}

TEST_F(SimulatorOnTheWire, ErrorsAndSetsAreWellFormed) {
  StartUnits(11);
  // An SNMPv1 get with one unknown object fails as a whole with noSuchName, and Net-SNMP names the
  // object from the error index.
  const std::string unknown = Ask("snmpget", 0, {".1.3.6.1.2.1.33.1.1.2.0", ".1.3.6.1.2.1.1.1.0"});
  EXPECT_NE(unknown.find("(noSuchName)"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("Failed object: .1.3.6.1.2.1.1.1.0"), std::string::npos) << unknown;

  // Type "o" sends the value as an OID; the reply echoes it, and the alarm count checked next is
  // 1, where it was 0 before the test was started.
  const std::string test = Ask("snmpset", 0, {".1.3.6.1.2.1.33.1.7.1.0", "o", ".1.3.6.1.2.1.33.1.7.7.3"});
  EXPECT_NE(test.find(".1.3.6.1.2.1.33.1.7.1.0 = OID: .1.3.6.1.2.1.33.1.7.7.3"), std::string::npos) << test;
  const std::string alarms = Ask("snmpget", 0, {".1.3.6.1.2.1.33.1.6.1.0"});
  EXPECT_NE(alarms.find("Gauge32: 1"), std::string::npos) << alarms;
  // This OID value is refused with badValue rather than stored.
  const std::string bad = Ask("snmpset", 0, {".1.3.6.1.2.1.33.1.7.1.0", "o", ".1.3.6.1.2.1.33.1.7.7.9"});
  EXPECT_NE(bad.find("(badValue)"), std::string::npos) << bad;

  const std::string card = Ask("snmpset", 1, {".1.3.6.1.4.1.935.1.1.1.6.2.1.0", "i", "2"});
  EXPECT_NE(card.find(".1.3.6.1.4.1.935.1.1.1.6.2.1.0 = INTEGER: 2"), std::string::npos) << card;
  // A wrong community gets no reply at all, so snmpget reports a timeout instead of an error
  // status.
  EXPECT_NE(Ask("snmpget", 0, {".1.3.6.1.2.1.1.5.0"}, "wrong").find("Timeout"), std::string::npos);
}

}  // namespace
}  // namespace kestra::integration
