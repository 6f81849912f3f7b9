// kestra-web shows a unit's values only while they are its own: it follows
// each row of a folder from one reading to the next, as kestra-upsd does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/date_text.h"
#include "platform/files.h"
#include "servers/web/api_json.h"
#include "servers/web/metrics.h"
#include "servers/web/units_html.h"
#include "status/ups_status_record.h"
#include "support/fakes.h"

namespace kestra::web {
namespace {

using testing::WriteFile;

const double kNow = platform::DayNumberOf(2026, 5, 1) + 0.5;
constexpr double kSecond = 1.0 / 86400;

// A folder of two UPS-MIB units, 231 V and 232 V, as an agent writes it.
class WebRowsTest : public ::testing::Test {
 protected:
  WebRowsTest() : folder(dir.path() + "0/") {
    platform::CreateFolder(folder);
    for (std::size_t i = 0; i < 2; ++i) {
      table[i].DeviceKind = status::kKindUpsMibAgent;
      table[i].InputVoltage = static_cast<std::uint16_t>(231 + i);
      table[i].LastHeard = kNow - kSecond;
    }
    WriteTable();
    List("127.0.0.2\r\n127.0.0.3\r\n");
    std::string error;
    EXPECT_TRUE(MakeServedFolders({folder}, folders, error)) << error;
    readings = ReadFolders(folders, 0);
  }

  void WriteTable() {
    const auto image = status::EncodeTable(table);
    WriteFile(folder + "DisData.Dat", std::string(image.begin(), image.end()));
  }
  void List(const std::string& addresses) { WriteFile(folder + "IPList.txt", addresses); }
  // The agent's next second: every unit classified as `kind` and heard again.
  void Second(std::uint8_t kind) {
    for (std::size_t i = 0; i < 2; ++i) table[i].DeviceKind = kind, table[i].LastHeard += kSecond;
    WriteTable();
  }
  // The kestra-web timer's next reading, made from the one before.
  void Read() {
    readings = ReadFolders(folders, 0, readings);
    readings[0].status.tableWritten = kNow;
  }
  // Unit `index`'s input voltage in /api/units, /metrics and the page.
  struct Shown {
    nlohmann::json api;
    bool sampled;
    bool onPage;
  };
  Shown InputVoltage(std::size_t index) const {
    const std::string volts = std::to_string(table[index].InputVoltage);
    const nlohmann::json units = nlohmann::json::parse(UnitsJson(readings, kNow))["folders"][0]["units"];
    const std::string metrics = MetricsExposition(folders).Text(readings, kNow);
    const std::string row = UnitNowHtml(readings[0], readings[0].status.units[index], kNow);
    return {units[index]["input_voltage"],
            metrics.find("kestra_ups_input_voltage_volts{folder=\"0\",index=\"" + std::to_string(index)) !=
                std::string::npos,
            row.find("<td>" + volts + "</td>") != std::string::npos};
  }
  void ExpectShown(std::size_t index, bool shown, const char* when) const {
    const Shown s = InputVoltage(index);
    EXPECT_EQ(s.api.is_null(), !shown) << when << ": unit " << index << " " << s.api;
    EXPECT_EQ(s.sampled, shown) << when << ": unit " << index;
    EXPECT_EQ(s.onPage, shown) << when << ": unit " << index;
  }

  testing::TempDir dir;
  std::string folder;
  status::UpsStatusTable table{};
  std::vector<ServedFolder> folders;
  std::vector<FolderReading> readings;
};

TEST_F(WebRowsTest, AReloadAloneKeepsTheValuesAndAnotherUnitsRowShowsNoneUntilHeardThere) {
  Read();
  ExpectShown(1, true, "answering");
  Second(status::kKindUnknown);  // the agent read its lists again
  Read();
  ExpectShown(0, true, "detected again in its own row");
  ExpectShown(1, true, "detected again in its own row");
  EXPECT_EQ(nlohmann::json::parse(UnitsJson(readings, kNow))["folders"][0]["units"][1]["states"],
            nlohmann::json::array({"detecting"}));

  List("127.0.0.3\r\n127.0.0.2\r\n");  // the lines swapped, and read again by the agent
  Second(status::kKindUnknown);
  Read();
  ExpectShown(0, false, "in the other unit's row");
  ExpectShown(1, false, "in the other unit's row");
  EXPECT_NE(UnitNowHtml(readings[0], readings[0].status.units[0], kNow).find("being detected"), std::string::npos);
  Second(status::kKindUpsMibAgent);  // classified
  Read();
  Second(status::kKindUpsMibAgent);  // heard once since
  Read();
  ExpectShown(0, false, "heard once in its new row");
  Second(status::kKindUpsMibAgent);
  Read();
  ExpectShown(0, true, "heard twice in its new row");
}

// The alert for a unit silent since the agent started takes the agent's
// loss flag of a unit without a last-heard age.
TEST_F(WebRowsTest, TheMetricsGiveTheAgentsLossFlagOfAUnitNeverHeard) {
  table[1] = {};
  table[1].CommLost = 1;
  WriteTable();
  Read();
  const std::string metrics = MetricsExposition(folders).Text(readings, kNow);
  const std::string labels = "{folder=\"0\",index=\"1\",name=\"127.0.0.3\",address=\"127.0.0.3\"}";
  EXPECT_NE(metrics.find("kestra_ups_communication_lost" + labels + " 1\n"), std::string::npos) << metrics;
  EXPECT_EQ(metrics.find("kestra_ups_last_heard_age_seconds" + labels), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(UnitsJson(readings, kNow))["folders"][0]["units"][1]["communication"],
            "not yet heard");
}

// A single reading, like kestra-status's, cannot tell a reload that moved
// nothing from one that did.
TEST_F(WebRowsTest, AUnitBeingDetectedInAReadingNotFollowedShowsNoValues) {
  Second(status::kKindUnknown);
  readings = ReadFolders(folders, 0);
  readings[0].status.tableWritten = kNow;
  ExpectShown(0, false, "one reading");
  Second(status::kKindUpsMibAgent);
  readings = ReadFolders(folders, 0);
  readings[0].status.tableWritten = kNow;
  ExpectShown(0, true, "classified");
}

}  // namespace
}  // namespace kestra::web
