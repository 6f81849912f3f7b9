/*
 * Tests how a unit's event code is worked out from its status record and from the snapshot of the
 * visit before. SnapshotOf copies 19 status bytes of a record into a StatusSnapshotEntry.
 * DetectEvent compares the record with that snapshot, judges the loss of contact from LastHeard,
 * the unit count and the current time, and returns one code. While doing so it may set CommLost,
 * OutputOff or DeviceKind, or clear TestInProgress and OnBypass. The agent-level tests check that
 * DetectEvents writes LastEvent.Txt only when the unit's SuppressCount is zero, and refreshes
 * StatusSnapshot either way.
 */
#include "events/event_detection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/agent_fixture.h"

namespace kestra::events {
namespace {

using status::UpsStatusRecord;

// Times are day numbers with the time of day as a fraction, so .5 is noon; LastHeard and the now
// argument use the same scale.
constexpr double kNow = 45413.5;  // 2024-05-01 12:00:00

// A unit that answered just now with its output on, and a snapshot of the same.
UpsStatusRecord Communicating() {
  // Starts with every status byte zero, so that only what a case sets can differ from a zeroed
  // snapshot.
  UpsStatusRecord record;
  // Heard at the very moment of detection, so the unit is inside the allowance for any unit count.
  record.LastHeard = kNow;
  // A non-zero output voltage keeps OutputOff from rising; case 25 shows that 0 V sets it.
  record.OutputVoltage = 230;
  // A known kind, so a detected loss can be seen resetting it to kKindUnknown.
  record.DeviceKind = status::kKindUpsMibAgent;
  return record;
}

// Each field gets a distinct value, so a byte copied to the wrong place or skipped shows up in the
// array compare.
TEST(SnapshotTest, CopiesTheNineteenStatusBytesInOrder) {
  UpsStatusRecord record;
  record.CommLost = 0x01;
  record.OnBattery = 0x02;
  record.TestInProgress = 0x03;
  record.BatteryLow = 0x04;
  record.StatusFlag5 = 0x05;
  record.StatusFlag3 = 0x06;
  record.StatusFlag4 = 0x07;
  record.EnterpriseRepeatCount = 0x08;
  record.EnterpriseFlags = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  record.StatusFlag7 = 0x11;
  record.OnBypass = 0x12;
  record.OutputOff = 0x13;
  record.StatusFlag8 = 0xEE;  // not part of the snapshot
  const StatusSnapshotEntry expected = {
      0x01,                                            // 0  CommLost
      0x02,                                            // 1  OnBattery
      0x03,                                            // 2  TestInProgress
      0x04,                                            // 3  BatteryLow
      0x05,                                            // 4  StatusFlag5
      0x06,                                            // 5  StatusFlag3
      0x07,                                            // 6  StatusFlag4
      0x08,                                            // 7  EnterpriseRepeatCount
      0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,  // 8  EnterpriseFlags[0..7]
      0x11,                                            // 16 StatusFlag7
      0x12,                                            // 17 OnBypass
      0x13,                                            // 18 OutputOff
  };
  // Compares all 19 positions at once; the 0xEE of StatusFlag8 must appear nowhere.
  EXPECT_EQ(SnapshotOf(record), expected);
}

// One row of the table: setUp writes the snapshot as the previous visit left it and the record as
// this visit reads it; expectedCode is the code DetectEvent must return.
struct DetectionCase {
  std::string name;
  std::function<void(StatusSnapshotEntry&, UpsStatusRecord&)> setUp;
  std::uint8_t expectedCode;
  // Checks on the record after detection, beyond the code.
  std::function<void(const UpsStatusRecord&)> check = [](const UpsStatusRecord&) {};
};

// Found by gtest through argument lookup, so failures print the case name instead of the bytes of
// the std::function members.
void PrintTo(const DetectionCase& c, std::ostream* out) { *out << c.name; }

// Becomes the suffix of each generated test name, so every name must be unique and hold only
// letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<DetectionCase>& param) { return param.param.name; }

class DetectionTableTest : public ::testing::TestWithParam<DetectionCase> {};

// Every case starts from an all-zero snapshot and a communicating record, so only the changes made
// in setUp can trigger a test.
TEST_P(DetectionTableTest, GivesTheExpectedCode) {
  const DetectionCase& c = GetParam();
  StatusSnapshotEntry snapshot{};
  UpsStatusRecord record = Communicating();
  c.setUp(snapshot, record);
  // With a unit count of 1 the allowance is 17.28 s, and the record heard at kNow stays within it
  // unless setUp changes LastHeard.
  EXPECT_EQ(DetectEvent(record, snapshot, 1, kNow), c.expectedCode);
  c.check(record);
}

using S = StatusSnapshotEntry;
using R = UpsStatusRecord;
namespace at = snapshot;

// Each of the 26 tests alone, in their order.
INSTANTIATE_TEST_SUITE_P(
    EachTestAlone, DetectionTableTest,
    ::testing::Values(
        DetectionCase{"01_CommLostRises", [](S&, R& r) { r.LastHeard = 0; }, 1,
                      [](const R& r) {
                        // A loss sets CommLost in the record itself, not only in the returned
                        // code.
                        EXPECT_EQ(r.CommLost, 1);
                        // The device kind is forgotten once contact is lost.
                        EXPECT_EQ(r.DeviceKind, status::kKindUnknown);
                      }},
        DetectionCase{"02_CommLostFalls", [](S& s, R& r) { s[at::kCommLost] = 1; r.CommLost = 1; }, 2,
                      [](const R& r) { EXPECT_EQ(r.CommLost, 0); }},
        DetectionCase{"03_OnBatteryRises", [](S&, R& r) { r.OnBattery = 1; }, 3},
        DetectionCase{"04_OnBatteryFalls", [](S& s, R&) { s[at::kOnBattery] = 1; }, 4},
        DetectionCase{"05_TestInProgressRises", [](S&, R& r) { r.TestInProgress = 1; }, 5,
                      [](const R& r) { EXPECT_EQ(r.TestInProgress, 1); }},
        DetectionCase{"06_BatteryLowRises", [](S&, R& r) { r.BatteryLow = 1; }, 6},
        DetectionCase{"07_StatusFlag3Rises", [](S&, R& r) { r.StatusFlag3 = 1; }, 8},
        DetectionCase{"08_StatusFlag4Rises", [](S&, R& r) { r.StatusFlag4 = 1; }, 9},
        DetectionCase{"09_TestInProgressFallsWithStatusFlag5Clear",
                      [](S& s, R&) { s[at::kTestInProgress] = 1; }, 17},
        DetectionCase{"10_StatusFlag5Falls", [](S& s, R&) { s[at::kStatusFlag5] = 1; }, 17},
        DetectionCase{"11_RepeatCountRisesPastFive",
                      [](S& s, R& r) { s[at::kEnterpriseRepeatCount] = 5; r.EnterpriseRepeatCount = 6; }, 20},
        DetectionCase{"12_EnterpriseFlag0Rises", [](S&, R& r) { r.EnterpriseFlags[0] = 1; }, 21},
        DetectionCase{"13_EnterpriseFlag1Rises", [](S&, R& r) { r.EnterpriseFlags[1] = 1; }, 22},
        DetectionCase{"14_EnterpriseFlag2Rises", [](S&, R& r) { r.EnterpriseFlags[2] = 1; }, 23},
        DetectionCase{"15_EnterpriseFlag3Rises", [](S&, R& r) { r.EnterpriseFlags[3] = 1; }, 24},
        DetectionCase{"16_EnterpriseFlag4Rises", [](S&, R& r) { r.EnterpriseFlags[4] = 1; }, 25},
        DetectionCase{"17_EnterpriseFlag5Rises", [](S&, R& r) { r.EnterpriseFlags[5] = 1; }, 26},
        DetectionCase{"18_EnterpriseFlag6Rises", [](S&, R& r) { r.EnterpriseFlags[6] = 1; }, 27},
        DetectionCase{"19_EnterpriseFlag7Rises", [](S&, R& r) { r.EnterpriseFlags[7] = 1; }, 28},
        DetectionCase{"20_StatusFlag7Rises", [](S&, R& r) { r.StatusFlag7 = 1; }, 14},
        DetectionCase{"21_StatusFlag7Falls", [](S& s, R&) { s[at::kStatusFlag7] = 1; }, 15},
        DetectionCase{"22_OnBypassRises", [](S&, R& r) { r.OnBypass = 1; }, 29,
                      [](const R& r) { EXPECT_EQ(r.OnBypass, 1); }},
        DetectionCase{"23_OnBypassFalls", [](S& s, R&) { s[at::kOnBypass] = 1; }, 30},
        DetectionCase{"24_StatusFlag5Rises", [](S&, R& r) { r.StatusFlag5 = 1; }, 7,
                      [](const R& r) { EXPECT_EQ(r.StatusFlag5, 1); }},
        DetectionCase{"25_OutputOffRises", [](S&, R& r) { r.OutputVoltage = 0; }, 10,
                      [](const R& r) { EXPECT_EQ(r.OutputOff, 1); }},
        DetectionCase{"26_OutputOffFalls", [](S& s, R& r) { s[at::kOutputOff] = 1; r.OutputOff = 1; }, 31,
                      [](const R& r) { EXPECT_EQ(r.OutputOff, 0); }}),
    CaseName);

// Changes that are no events, and the compare rules of single bytes.
INSTANTIATE_TEST_SUITE_P(
    NoEvent, DetectionTableTest,
    ::testing::Values(
        DetectionCase{"NothingChanged", [](S&, R&) {}, 0},
        DetectionCase{"BatteryLowFalls", [](S& s, R&) { s[at::kBatteryLow] = 1; }, 0},
        DetectionCase{"StatusFlag3Falls", [](S& s, R&) { s[at::kStatusFlag3] = 1; }, 0},
        DetectionCase{"StatusFlag4Falls", [](S& s, R&) { s[at::kStatusFlag4] = 1; }, 0},
        DetectionCase{"EnterpriseFlagFalls", [](S& s, R&) { s[at::kEnterpriseFlags + 3] = 1; }, 0},
        DetectionCase{"RepeatCountFourToFive",
                      [](S& s, R& r) { s[at::kEnterpriseRepeatCount] = 4; r.EnterpriseRepeatCount = 5; }, 0},
        DetectionCase{"RepeatCountDropsToZero",
                      [](S& s, R&) { s[at::kEnterpriseRepeatCount] = 6; }, 0},
        DetectionCase{"TestInProgressFallsWhileStatusFlag5Stays",
                      [](S& s, R& r) { s[at::kTestInProgress] = 1; s[at::kStatusFlag5] = 1; r.StatusFlag5 = 1; }, 0},
        DetectionCase{"TestStillRunning",
                      [](S& s, R& r) { s[at::kTestInProgress] = 1; r.TestInProgress = 1; }, 0,
                      [](const R& r) { EXPECT_EQ(r.TestInProgress, 1); }},
        DetectionCase{"LostUnitStaysLost",
                      [](S& s, R& r) { s[at::kCommLost] = 1; s[at::kOutputOff] = 1; r.OutputOff = 1; r.LastHeard = 0; }, 0,
                      [](const R& r) { EXPECT_EQ(r.OutputOff, 1) << "kept while lost"; }}),
    CaseName);

// Several tests holding in one visit: the last decides; clearing actions.
INSTANTIATE_TEST_SUITE_P(
    OrderAndClearing, DetectionTableTest,
    ::testing::Values(
        DetectionCase{"RestoredWithOutputBackGivesOnly31",
                      [](S& s, R&) { s[at::kCommLost] = 1; s[at::kOutputOff] = 1; }, 31},
        DetectionCase{"LostAndOnBatteryGivesOnBattery",
                      [](S&, R& r) { r.LastHeard = 0; r.OnBattery = 1; }, 3},
        DetectionCase{"TestStartWithLaterEventClearsTheTest",
                      [](S&, R& r) { r.TestInProgress = 1; r.BatteryLow = 1; }, 6,
                      [](const R& r) { EXPECT_EQ(r.TestInProgress, 0); }},
        DetectionCase{"TestStartWithRepeatCountRisingOnlyToFive",
                      [](S&, R& r) { r.TestInProgress = 1; r.EnterpriseRepeatCount = 5; }, 5,
                      [](const R& r) { EXPECT_EQ(r.TestInProgress, 1); }},
        DetectionCase{"Test22ClearsTestInProgressAfterTest5ReadIt",
                      [](S&, R& r) { r.TestInProgress = 1; r.OnBypass = 1; }, 29,
                      [](const R& r) {
                        // Test 5 saw the test start, then test 22 gave code 29 and cleared
                        // TestInProgress; OnBypass, which raised it, is kept.
                        EXPECT_EQ(r.TestInProgress, 0);
                        EXPECT_EQ(r.OnBypass, 1);
                      }},
        DetectionCase{"Test24ClearsOnBypassAfterTest23ReadIt",
                      [](S& s, R& r) { s[at::kOnBypass] = 1; r.OnBypass = 1; r.StatusFlag5 = 1; }, 7,
                      [](const R& r) { EXPECT_EQ(r.OnBypass, 0); }},
        DetectionCase{"Test24AfterBypassRising",
                      [](S&, R& r) { r.OnBypass = 1; r.StatusFlag5 = 1; r.TestInProgress = 1; }, 7,
                      [](const R& r) {
                        // StatusFlag5 rising gives code 7 through test 24, which clears OnBypass;
                        // TestInProgress is cleared as well, because a later test overtook test 5.
                        EXPECT_EQ(r.OnBypass, 0);
                        EXPECT_EQ(r.TestInProgress, 0);
                      }},
        DetectionCase{"FinalRuleClearsARunningTest",
                      [](S& s, R& r) { s[at::kTestInProgress] = 1; r.TestInProgress = 1; r.OnBattery = 1; }, 3,
                      [](const R& r) { EXPECT_EQ(r.TestInProgress, 0); }},
        DetectionCase{"BytesCompareUnsigned",
                      [](S& s, R& r) { s[at::kStatusFlag7] = 0x7F; r.StatusFlag7 = 0x80; }, 14},
        DetectionCase{"VexByteFalling",
                      [](S& s, R& r) { s[at::kOnBattery] = 200; r.OnBattery = 100; }, 4}),
    CaseName);

// Code 20 is given only when the count rises and the new value is above 5: 4 gives 0 with nothing
// before it, 5 from 4 gives 0, 6 from 5 gives 20, 7 from 6 gives 20, 7 from 7 gives 0, the drop to
// 0 gives 0, and 6 from 0 gives 20.
TEST(DetectEventTest, RepeatCountGrowingPastFiveReportsEveryVisit) {
  StatusSnapshotEntry snapshot{};
  UpsStatusRecord record = Communicating();
  std::vector<int> codes;
  for (std::uint8_t count : {4, 5, 6, 7, 7, 0, 6}) {
    record.EnterpriseRepeatCount = count;
    codes.push_back(DetectEvent(record, snapshot, 1, kNow));
    // The snapshot is refreshed after each visit, as the agent does, so each visit is compared
    // with the one just before.
    snapshot = SnapshotOf(record);
  }
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 20, 20, 0, 0, 20}));
}

// Code 6 overtakes code 5 and clears TestInProgress before the snapshot is taken, so the snapshot
// keeps 0 there.
TEST(DetectEventTest, ClearedFieldSetAgainRisesAtTheNextVisit) {
  StatusSnapshotEntry snapshot{};
  UpsStatusRecord record = Communicating();
  record.TestInProgress = 1;
  record.BatteryLow = 1;
  EXPECT_EQ(DetectEvent(record, snapshot, 1, kNow), 6);
  snapshot = SnapshotOf(record);
  EXPECT_EQ(snapshot[snapshot::kTestInProgress], 0);
  record.TestInProgress = 1;  // the decoders report the test still running
  // The decoders set the flag again, and it rises against the snapshot's 0: code 5 comes one visit
  // late.
  EXPECT_EQ(DetectEvent(record, snapshot, 1, kNow), 5);
}

// The allowance is n x 0.0002 day (17.28 s per unit): a unit heard exactly
// that long ago still communicates, a millisecond later it is lost.
TEST(DetectEventTest, AllowanceBoundaryIsInclusive) {
  // The allowance grows with the unit count: 3 units give 3 × 17.28 = 51.84 s, and 64 units give
  // 1105.92 s, which is 18 min 25.92 s after 10:00:00.
  struct Case {
    std::size_t units;
    platform::LocalDateTime now;
    std::uint8_t commLost;
  };
  const platform::LocalDateTime heard{2024, 5, 1, 10, 0, 0, 0};
  const Case cases[] = {
      {1, {2024, 5, 1, 10, 0, 17, 280}, 0},
      {1, {2024, 5, 1, 10, 0, 17, 281}, 1},
      {3, {2024, 5, 1, 10, 0, 51, 840}, 0},
      {3, {2024, 5, 1, 10, 0, 51, 841}, 1},
      {64, {2024, 5, 1, 10, 18, 25, 920}, 0},  // 1105.92 s
      {64, {2024, 5, 1, 10, 18, 25, 921}, 1},
      {0, {2024, 5, 1, 10, 0, 0, 0}, 0},  // no list: only a stamp of this very moment passes
      {0, {2024, 5, 1, 10, 0, 0, 1}, 1},
  };
  for (const Case& c : cases) {
    UpsStatusRecord record = Communicating();
    record.LastHeard = platform::DateTimeNumber(heard);
    const StatusSnapshotEntry snapshot{};
    // Each case uses a fresh record and an all-zero snapshot, so a loss is always a rise of
    // CommLost.
    const std::uint8_t code = DetectEvent(record, snapshot, c.units, platform::DateTimeNumber(c.now));
    EXPECT_EQ(record.CommLost, c.commLost) << c.units << " units, ms " << c.now.millisecond;
    // A loss gives code 1, because the snapshot held CommLost at 0; inside the allowance nothing
    // else differs, so the code is 0.
    EXPECT_EQ(code, c.commLost == 1 ? 1 : 0);
    EXPECT_EQ(record.DeviceKind, c.commLost == 1 ? status::kKindUnknown : status::kKindUpsMibAgent);
  }
}

// A LastHeard of 0 lies far behind even the widest allowance, that of 64 units, so a unit that
// never answered counts as lost.
TEST(DetectEventTest, NeverHeardUnitIsLost) {
  UpsStatusRecord record;  // LastHeard 0
  const StatusSnapshotEntry snapshot{};
  EXPECT_EQ(DetectEvent(record, snapshot, 64, kNow), 1);
}

// Through the agent: logging, suppression and the snapshot.
class DetectEventsTest : public testing::AgentFixture {
 protected:
  // Points CurrentIndex at unit 0, because DetectEvents works on the unit at that index.
  void StartWithOneUnit() {
    WriteLists({"127.0.0.1"}, {"UPS-A"});
    MakeAgent();
    Tick();  // start-up
    agent->CurrentIndex = 0;
  }
  double Now() const { return platform::DateTimeNumber(clock.Now()); }
  std::string LastEvent() const { return testing::ReadFile(dir.path() + "LastEvent.Txt"); }
};

// SuppressCount 0 lets the event through; the line carries the time, the unit's name and the
// catalogue text keyed by the code, here 3 for OnBattery rising.
TEST_F(DetectEventsTest, LogsWhenNotSuppressedAndRefreshesTheSnapshot) {
  StartWithOneUnit();
  agent->SuppressCount[0] = 0;
  agent->Record(0).LastHeard = Now();
  agent->Record(0).OutputVoltage = 230;
  agent->Record(0).OnBattery = 1;
  agent->DetectEvents();
  EXPECT_EQ(LastEvent(), "[09:05:07]  UPS-A >>  Sta3 text\r\n");
  EXPECT_EQ(agent->StatusSnapshot[0], SnapshotOf(agent->Record(0)));
  // The snapshot now equals the record, so a second pass finds no change and writes nothing.
  agent->DetectEvents();  // no change since: nothing more
  EXPECT_EQ(LastEvent(), "[09:05:07]  UPS-A >>  Sta3 text\r\n");
}

// StatusFlag5 rising gives code 7. Suppression drops only the log line: test 24 still clears
// OnBypass, TestInProgress is still cleared, and the snapshot is still refreshed.
TEST_F(DetectEventsTest, SuppressedEventIsLostButClearingAndSnapshotApply) {
  StartWithOneUnit();
  agent->SuppressCount[0] = 1;
  status::UpsStatusRecord& record = agent->Record(0);
  record.LastHeard = Now();
  record.OutputVoltage = 230;
  record.TestInProgress = 1;
  record.OnBypass = 1;
  record.StatusFlag5 = 1;
  agent->DetectEvents();
  EXPECT_FALSE(platform::FileExists(dir.path() + "LastEvent.Txt"));
  EXPECT_EQ(record.TestInProgress, 0);
  EXPECT_EQ(record.OnBypass, 0);
  EXPECT_EQ(agent->StatusSnapshot[0], SnapshotOf(record));

  agent->SuppressCount[0] = 0;
  // The refreshed snapshot already holds this visit's state, so lifting the suppression finds no
  // change to log.
  agent->DetectEvents();  // the suppressed event is not reported afterwards
  EXPECT_FALSE(platform::FileExists(dir.path() + "LastEvent.Txt"));
}

// With no units, record 0 counts as lost and its loss is stored in the snapshot. After 20 ticks
// SuppressCount holds 5, yet no line is written.
TEST_F(DetectEventsTest, EmptyListTreatsRecordZeroAsLostAndLogsNothing) {
  MakeAgent();
  Tick(20);
  EXPECT_TRUE(agent->Lists.IPList.empty());
  EXPECT_EQ(agent->Record(0).CommLost, 1);
  EXPECT_EQ(agent->StatusSnapshot[0][snapshot::kCommLost], 1);
  EXPECT_EQ(agent->SuppressCount[0], 5);
  EXPECT_FALSE(platform::FileExists(dir.path() + "LastEvent.Txt"));
}

TEST_F(DetectEventsTest, UnitIsLoggedFromItsSixthVisit) {
  StartWithOneUnit();  // tick 1 was visit 1
  for (int visit = 2; visit <= 6; ++visit) {
    clock.AdvanceSeconds(1);
    // OnBattery flips between 0 and 1 on each visit, so every visit has an event; visit 6 goes
    // from 1 to 0, which gives code 4.
    agent->Record(0).OnBattery = static_cast<std::uint8_t>(visit % 2);  // changes every visit
    agent->Record(0).LastHeard = Now();
    Tick();
  }
  // A single line: visits 1 to 5 were suppressed, and only visit 6, five seconds after the start,
  // is logged.
  EXPECT_EQ(LastEvent(), "[09:05:12]  UPS-A >>  Sta4 text\r\n");
}

}  // namespace
}  // namespace kestra::events
