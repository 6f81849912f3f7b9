/*
 * Writes the data folder of one port as an agent would find it. The folder gets a status table
 * image in DisData.Dat, matching address and name lists, two days of measurement CSVs for the
 * first unit and two monthly event logs, and LastEvent.Txt goes in the data root. The first four
 * table records are fixed cases; further units up to `units` are running units whose values and
 * names vary with `group`. All times are relative to kPreparedNow.
 */
#include "support/prepared_folder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/files.h"
#include "platform/text_lines.h"
#include "status/ups_status_record.h"
#include "support/fakes.h"

namespace kestra::testing {
namespace {

using status::UpsStatusRecord;

// One second as a fraction of a day, the unit that date-time numbers count in.
constexpr double kSecond = 1.0 / 86400;

// For example, 120 seconds subtract 120/86400, about 0.00139 of a day, from kPreparedNow.
double SecondsBeforeNow(int seconds) { return platform::DateTimeNumber(kPreparedNow) - seconds * kSecond; }

std::uint16_t Day(int year, int month, int day) {
  return static_cast<std::uint16_t>(platform::DayNumberOf(year, month, day));
}

// The output is one volt below the input; for example, Running(231, 35) gives 231 V in, 230 V out
// and 35 % load.
UpsStatusRecord Running(std::uint16_t volts, std::uint8_t load) {
  UpsStatusRecord r;
  r.DeviceKind = status::kKindUpsMibAgent;
  r.InputVoltage = volts, r.OutputVoltage = static_cast<std::uint16_t>(volts - 1);
  r.InputFrequency = 50, r.OutputFrequency = 50;
  r.OutputLoad = load, r.BatteryCharge = 100, r.BatteryRuntime = 2700, r.BatteryTemperature = 28;
  r.BatteryDate = Day(2028, 5, 1);
  r.LastHeard = SecondsBeforeNow(3);
  return r;
}

// The plain units differ from group to group, as a fleet's do.
status::UpsStatusTable Table(std::size_t units, std::size_t group) {
  status::UpsStatusTable table{};
  table[0] = Running(231, 35);
  // Record 1 is on battery with the battery low, a test in progress and one enterprise flag set,
  // heard five seconds before now.
  UpsStatusRecord& card = table[1];
  card.DeviceKind = status::kKindEnterpriseCard;
  card.OutputVoltage = 230, card.OutputFrequency = 50, card.OutputLoad = 48, card.BatteryCharge = 20;
  card.BatteryRuntime = 245, card.BatteryTemperature = 31;
  card.OnBattery = 1, card.BatteryLow = 1, card.TestInProgress = 1, card.EnterpriseFlags[3] = 1;
  card.BatteryDate = Day(2026, 4, 1);
  card.LastHeard = SecondsBeforeNow(5);
  table[2] = Running(230, 0);
  // Record 2 keeps its input, but its output is off and reads 0 V, with no load, and it is on
  // bypass.
  table[2].OutputVoltage = 0, table[2].OutputOff = 1, table[2].OnBypass = 1, table[2].BypassState = 1;
  UpsStatusRecord& vex = table[3];
  vex.DeviceKind = status::kKindVex;
  vex.InputVoltage = 240, vex.OutputVoltage = 238, vex.InputFrequency = 50, vex.OutputFrequency = 50;
  vex.OutputLoad = 20, vex.BatteryCharge = 97, vex.BatteryRuntime = 4200, vex.BatteryTemperature = 25;
  // In record 3 OnBattery is 2, not 1, communication is lost, and the unit was last heard two
  // minutes before now.
  vex.OnBattery = 2, vex.CommLost = 1;
  vex.LastHeard = SecondsBeforeNow(120);
  for (std::size_t i = kPreparedUnits; i < units; ++i) {
    // For example, unit 10 of group 1 gets 220 + (10 + 7) % 20 = 237 V and (10 + 13) % 100 = 23 %
    // load, while group 0 gives it 230 V and 10 %.
    table[i] = Running(static_cast<std::uint16_t>(220 + (i + 7 * group) % 20), static_cast<std::uint8_t>((i + 13 * group) % 100));
  }
  return table;
}

std::string Address(std::size_t group, std::size_t i) {
  return "127.0." + std::to_string(group) + "." + std::to_string(i + 2);
}

// A day of lines every ten minutes, with the power failing for an hour at 14:00.
std::string MeasurementDay() {
  std::string text =
      "Time,Input voltage (V),Output voltage (V),Input frequency (Hz),Output load (%),Battery charge (%),"
      "Battery temperature (C)\r\n";
  for (int minute = 0; minute < 24 * 60; minute += 10) {
    // Battery lines run from 14:00 to 14:50 and write input voltage and frequency as 0. The charge
    // reads 70 % at 14:30, 40 % at 15:00 and 70 % at 16:00, and from 17:00 the cap holds it at 100
    // %.
    const bool onBattery = minute >= 14 * 60 && minute < 15 * 60;
    // The load swings between about 20 and 40 %; at minute 0 the sine is 0, so the load is 30.
    const int load = 30 + static_cast<int>(std::lround(10 * std::sin(minute / 229.0)));
    // Down to 40 % in the hour on battery, then charged again at 1 % per 2 minutes.
    const int charge = minute < 14 * 60 ? 100 : onBattery ? 100 - (minute - 14 * 60) : std::min(100, 40 + (minute - 15 * 60) / 2);
    char line[64];
    // The temperature rises one degree every 240 minutes, from 27 at midnight to 32 from 20:00 on.
    std::snprintf(line, sizeof line, "%02d:%02d:00,%d,%d,%d,%d,%d,%d\r\n", minute / 60, minute % 60,
                  onBattery ? 0 : 229 + minute % 3, 230, onBattery ? 0 : 50, load, charge,
                  27 + minute / 240);
    text += line;
  }
  return text;
}

}  // namespace

std::string WritePreparedFolder(const std::string& dataRoot, const std::string& port, std::size_t units,
                                std::size_t group) {
  const std::string folder = dataRoot + port + "/";
  platform::CreateFolder(folder);
  // The whole table image goes into DisData.Dat, with each record at the offset EncodeTable gives
  // it.
  const auto image = status::EncodeTable(Table(units, group));
  WriteFile(folder + "DisData.Dat", std::string(image.begin(), image.end()));
  platform::TextLines addresses;
  platform::TextLines names = {"UPS-A", "<script>alert(\"x\")</script>", "Caf\xE9 \"Nord\""};
  // One address per unit, so `units` must be at least four for the addresses[3] and addresses[0]
  // lookups below.
  for (std::size_t i = 0; i < units; ++i) addresses.push_back(Address(group, i));
  WriteFile(folder + "IPList.txt", platform::JoinLines(addresses));
  // Unit 3 is named by its address, as the agent names a unit that registered itself.
  names.push_back(addresses[3]);
  names.push_back("spare");
  // Extra units are named ups-<i>, with -<group> appended outside group 0; for example, unit 7 of
  // group 2 is ups-7-2.
  for (std::size_t i = kPreparedUnits; i < units; ++i) {
    std::string name = "ups-" + std::to_string(i);
    if (group != 0) name.append("-").append(std::to_string(group));
    names.push_back(std::move(name));
  }
  WriteFile(folder + "UPSNameList.txt", platform::JoinLines(names));
  // Measurements go under the first unit's address folder, with subfolders 4 and 5 each holding
  // one day of lines.
  const std::string unitFolder = folder + addresses[0] + "/";
  for (const std::string& path : {unitFolder, unitFolder + "4/", unitFolder + "5/"}) platform::CreateFolder(path);
  WriteFile(unitFolder + "4/20260430.CSV", MeasurementDay());
  WriteFile(unitFolder + "5/20260501.CSV", MeasurementDay());
  // The event lines name units by their list names, the markup name included, so the logs match
  // the name list.
  WriteFile(folder + "202604.CSV", "UPS-A,2026-04-30 18:00:00,Utility power restored\r\n");
  WriteFile(folder + "202605.CSV",
            "UPS-A,2026-05-01 09:00:00,Communication restored\r\n"
            "<script>alert(\"x\")</script>,2026-05-01 11:58:00,Power failure: UPS running on battery\r\n"
            "<script>alert(\"x\")</script>,2026-05-01 11:59:00,Battery low\r\n");
  // LastEvent.Txt sits in dataRoot rather than the port folder, and it repeats the three 202605
  // events in a bracketed time format.
  WriteFile(dataRoot + "LastEvent.Txt",
            "[09:00:00]  UPS-A >>  Communication restored\r\n"
            "[11:58:00]  <script>alert(\"x\")</script> >>  Power failure: UPS running on battery\r\n"
            "[11:59:00]  <script>alert(\"x\")</script> >>  Battery low\r\n");
  // The returned path ends with '/', ready for file names to be appended.
  return folder;
}

}  // namespace kestra::testing
