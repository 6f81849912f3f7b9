/*
 * Tests how VEX datagrams are recognised and how the status report is decoded into a
 * UpsStatusRecord. IsVexFrame needs only the three magic bytes at the start. IsVexStatusReport
 * also requires exactly 30 bytes, the report type at byte 3, the expected value at byte 4 and the
 * end mark at byte 29. DecodeVexReport copies the report's readings and flags into the record and
 * leaves its other fields as they were. Each case starts from the golden report and changes single
 * bytes.
 */
#include "responses/vex_report.h"

#include <gtest/gtest.h>

#include "golden_replies.h"

namespace kestra::responses {
namespace {

using status::UpsStatusRecord;
using testing::Bytes;
using testing::kVexStatusReport;

// Each listed offset is overwritten in a copy of the golden report, so a case differs from the
// valid report only where it says.
Bytes Report(std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes = {}) {
  Bytes report(std::begin(kVexStatusReport), std::end(kVexStatusReport));
  for (const auto& [at, value] : changes) report[at] = value;
  return report;
}

TEST(VexReportTest, RecognisesOnlyTheExactStatusReport) {
  // One byte more or one fewer than the 30-byte report still counts as a frame, but no longer as a
  // report.
  Bytes longer = Report();
  longer.push_back(0);
  Bytes shorter = Report();
  shorter.pop_back();
  const struct {
    const char* what;
    Bytes datagram;
    bool frame, report;
  } cases[] = {
      {"report", Report(), true, true},
      {"31 bytes", longer, true, false},
      {"29 bytes", shorter, true, false},
      {"type G", Report({{3, 'G'}}), true, false},
      {"byte 4 is 2", Report({{4, 2}}), true, false},
      {"no end mark", Report({{29, 'X'}}), true, false},
      {"no magic", Report({{0, 'W'}}), false, false},
      {"magic alone", Bytes{'V', 'E', 'X'}, true, false},
      {"two bytes", Bytes{'V', 'E'}, false, false},
  };
  // Both checks run on every case, which separates a frame that is not a report from a datagram
  // that is not a frame at all.
  for (const auto& c : cases) {
    EXPECT_EQ(IsVexFrame(c.datagram), c.frame) << c.what;
    EXPECT_EQ(IsVexStatusReport(c.datagram), c.report) << c.what;
  }
}

TEST(VexReportTest, CopiesEveryFieldAndLeavesTheRest) {
  // These fields are set before decoding because the report does not carry them; they must come
  // through unchanged.
  UpsStatusRecord record;
  record.OnBypass = 1;
  record.EnterpriseWords[0] = 9;
  record.BatteryDate = 46508;
  record.CommLost = 1;
  record.SnmpPollCount = 7;
  record.OutputOff = 1;
  record.LastHeard = 1.5;
  record.DeviceKind = 3;
  // Only the fields assigned below should differ after decoding; the values are those in the
  // golden report.
  UpsStatusRecord expected = record;
  expected.InputVoltage = 230;
  expected.OutputVoltage = 229;
  expected.BatteryRuntime = 300;
  expected.OutputLoad = 35;
  expected.BatteryCharge = 90;
  expected.InputFrequency = 50;
  expected.OutputFrequency = 49;
  expected.BatteryTemperature = 30;
  expected.AuxStatus = 4;
  expected.BypassState = 5;
  expected.StatusFlag3 = 1;

  DecodeVexReport(Report(), record);
  EXPECT_EQ(record, expected);
}

TEST(VexReportTest, FieldConversions) {
  const struct {
    const char* what;
    Bytes report;
    std::uint8_t flag8Before;
    // The lambdas apply unary plus so that each field is promoted to int before it is compared.
    int (*field)(const UpsStatusRecord&);
    int expected;
  } cases[] = {
      {"temperature 81 is 0", Report({{15, 81}}), 0, [](const UpsStatusRecord& r) { return +r.BatteryTemperature; }, 0},
      {"temperature 80 stays", Report({{15, 80}}), 0, [](const UpsStatusRecord& r) { return +r.BatteryTemperature; }, 80},
      {"flags as sent", Report({{18, 2}}), 0, [](const UpsStatusRecord& r) { return +r.OnBattery; }, 2},
      {"flag 6 is the test", Report({{23, 1}}), 0, [](const UpsStatusRecord& r) { return +r.TestInProgress; }, 1},
      {"flag 7 set by 1", Report({{24, 1}}), 0, [](const UpsStatusRecord& r) { return +r.StatusFlag7; }, 1},
      {"flag 7 not set by 2", Report({{24, 2}}), 0, [](const UpsStatusRecord& r) { return +r.StatusFlag7; }, 0},
      {"flag 8 set gives 3", Report({{25, 1}}), 0, [](const UpsStatusRecord& r) { return +r.StatusFlag8; }, 3},
      {"flag 8 keeps a held value", Report({{25, 1}}), 5, [](const UpsStatusRecord& r) { return +r.StatusFlag8; }, 5},
      {"flag 8 cleared", Report({{25, 0}}), 3, [](const UpsStatusRecord& r) { return +r.StatusFlag8; }, 0},
      {"flag 8 cleared by 2", Report({{25, 2}}), 3, [](const UpsStatusRecord& r) { return +r.StatusFlag8; }, 0},
  };
  for (const auto& c : cases) {
    // Every case gets a fresh record with StatusFlag8 preset, because the result for flag 8
    // depends on the value it held before.
    UpsStatusRecord record;
    record.StatusFlag8 = c.flag8Before;
    DecodeVexReport(c.report, record);
    EXPECT_EQ(c.field(record), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace kestra::responses
