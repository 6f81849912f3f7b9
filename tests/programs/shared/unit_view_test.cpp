#include "shared/unit_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/date_text.h"
#include "shared/row_owners.h"
#include "shared/unit_words.h"

namespace kestra::unit_view {
namespace {

using status::UpsStatusRecord;
using C = Communication;
using H = RowHistory;

const double kNow = platform::DayNumberOf(2026, 5, 1) + 0.5;  // 2026-05-01 12:00:00
constexpr double kSecond = 1.0 / 86400;

// A UPS-MIB unit heard a second ago with plain values, its flags down.
UpsStatusRecord Answering() {
  UpsStatusRecord r;
  r.DeviceKind = status::kKindUpsMibAgent;
  r.InputVoltage = 230, r.OutputVoltage = 230;
  r.LastHeard = kNow - kSecond;
  return r;
}

// What a program shows or serves of a unit, as one line for the table below.
struct Expected {
  Communication communication;
  bool valuesOwn;
  bool valuesShown;
  bool current;
};

// Four units listed (a 69.12 s allowance), the table written a second ago.
TEST(UnitView, CommunicationAndWhetherTheValuesAreTheUnitsOwn) {
  const struct {
    const char* what;
    void (*change)(UpsStatusRecord&);
    RowHistory row;
    Expected expected;
  } cases[] = {
      {"answering", [](UpsStatusRecord&) {}, H::kUnknown, {C::kAnswering, true, true, true}},
      {"not yet heard, before its first visit",
       [](UpsStatusRecord& r) { r = {}; }, H::kUnknown, {C::kNotYetHeard, true, false, false}},
      {"not yet heard, its loss flag raised at its first visit",
       [](UpsStatusRecord& r) { r = {}, r.CommLost = 1; }, H::kUnknown, {C::kNotYetHeard, true, false, false}},
      {"not yet heard, classified by a first answer without values",
       [](UpsStatusRecord& r) { r.LastHeard = 0, r.CommLost = 1; }, H::kUnknown, {C::kNotYetHeard, true, false, false}},
      // Right after the agent starts: its first visit raised the flag, the
      // answer came after it, and the next visit (four seconds on) lowers it.
      {"heard after the visit that raised its loss flag, not yet classified",
       [](UpsStatusRecord& r) { r.DeviceKind = 0, r.CommLost = 1; }, H::kUnknown, {C::kDetecting, false, false, false}},
      {"heard again after a loss, classified",
       [](UpsStatusRecord& r) { r.CommLost = 1; }, H::kUnknown, {C::kAnswering, true, true, false}},
      {"lost: silent beyond the allowance",
       [](UpsStatusRecord& r) { r.DeviceKind = 0, r.CommLost = 1, r.LastHeard = kNow - 70 * kSecond; }, H::kOwn,
       {C::kLost, true, true, false}},
      {"silent within the allowance, loss flag raised by an earlier visit",
       [](UpsStatusRecord& r) { r.CommLost = 1, r.LastHeard = kNow - 69 * kSecond; }, H::kOwn,
       {C::kAnswering, true, true, false}},
      {"silent beyond the allowance, its visit still to come: the agent's verdict is awaited",
       [](UpsStatusRecord& r) { r.LastHeard = kNow - 100 * kSecond; }, H::kOwn, {C::kAnswering, true, true, true}},
      // After a list reload every row is unclassified and keeps its values.
      {"being detected after a reload, read once",
       [](UpsStatusRecord& r) { r.DeviceKind = 0; }, H::kUnknown, {C::kDetecting, false, false, true}},
      {"being detected after a reload that left its line",
       [](UpsStatusRecord& r) { r.DeviceKind = 0; }, H::kOwn, {C::kDetecting, true, true, true}},
      {"being detected after a reload that put it in another unit's row",
       [](UpsStatusRecord& r) { r.DeviceKind = 0; }, H::kOther, {C::kDetecting, false, false, true}},
      {"classified in another unit's row, not yet heard there enough",
       [](UpsStatusRecord&) {}, H::kOther, {C::kDetecting, false, false, true}},
      {"listed in a row never filled", [](UpsStatusRecord& r) { r = {}; }, H::kOther,
       {C::kNotYetHeard, true, false, false}},
  };
  for (const auto& c : cases) {
    UpsStatusRecord r = Answering();
    c.change(r);
    const UnitView view = ViewOf(r, {kNow, 4, 1.0, c.row});
    EXPECT_EQ(view.communication, c.expected.communication) << c.what;
    EXPECT_EQ(view.valuesOwn, c.expected.valuesOwn) << c.what;
    EXPECT_EQ(view.valuesShown, c.expected.valuesShown) << c.what;
    EXPECT_EQ(view.current, c.expected.current) << c.what;
    EXPECT_FALSE(view.folderStale) << c.what;
    EXPECT_DOUBLE_EQ(view.lossAllowanceSeconds, 69.12);
  }
}

TEST(UnitView, ThePreviousWordsOfAUnitHeardRightAfterTheAgentStarted) {
  UpsStatusRecord r;
  r.CommLost = 1;  // raised at its first visit, before its answer
  r.LastHeard = kNow - kSecond;
  const UnitView view = ViewOf(r, {kNow, 4, 1.0, H::kUnknown});
  EXPECT_EQ(unit_words::KindText(view.kind), "detecting");
  EXPECT_EQ(unit_words::CommunicationText(view.communication), "ok") << "was \"lost\" for a second after the start";
  EXPECT_NEAR(*view.silentSeconds, 1.0, 1e-3);
  EXPECT_TRUE(view.lossFlag) << "the agent's flag, which alerting and kestra-upsd go by, until the next visit";
  EXPECT_FALSE(view.current);
}

// The one rule of every program: the table is rewritten every second, and
// its time is to the second.
TEST(UnitView, AFolderWhoseTableIsNoLongerRewrittenIsStale) {
  const struct {
    std::optional<double> age;
    bool stale;
  } cases[] = {{0.0, false}, {5.0, false}, {5.4, false}, {5.5, true}, {6.0, true}, {3600.0, true}, {std::nullopt, true}};
  for (const auto& c : cases) {
    const UnitView view = ViewOf(Answering(), {kNow, 4, c.age, H::kOwn});
    EXPECT_EQ(view.folderStale, c.stale) << c.age.value_or(-1);
    EXPECT_EQ(view.current, !c.stale) << "hosts act on no value of a stopped agent: " << c.age.value_or(-1);
    EXPECT_EQ(view.communication, C::kAnswering) << "the unit's own state stays as last written";
  }
}

// By flag, never by the words a program shows.
TEST(UnitView, AlarmsByFlag) {
  const struct {
    const char* what;
    void (*raise)(UpsStatusRecord&);
    bool onBattery, batteryLow, other;
  } cases[] = {
      {"none", [](UpsStatusRecord&) {}, false, false, false},
      {"on battery, as a VEX unit sends it", [](UpsStatusRecord& r) { r.OnBattery = 2; }, true, false, false},
      {"battery low", [](UpsStatusRecord& r) { r.BatteryLow = 1; }, false, true, false},
      {"self-test", [](UpsStatusRecord& r) { r.TestInProgress = 1; }, false, false, false},
      {"on bypass", [](UpsStatusRecord& r) { r.OnBypass = 1; }, false, false, true},
      {"output off", [](UpsStatusRecord& r) { r.OutputOff = 1; }, false, false, true},
      {"status flag 3", [](UpsStatusRecord& r) { r.StatusFlag3 = 1; }, false, false, true},
      {"status flag 8", [](UpsStatusRecord& r) { r.StatusFlag8 = 3; }, false, false, true},
      {"vendor alarm 8", [](UpsStatusRecord& r) { r.EnterpriseFlags[7] = 1; }, false, false, true},
      {"vendor alarm repeated", [](UpsStatusRecord& r) { r.EnterpriseRepeatCount = 6; }, false, false, true},
      {"vendor alarm repeated five times only", [](UpsStatusRecord& r) { r.EnterpriseRepeatCount = 5; }, false,
       false, false},
  };
  for (const auto& c : cases) {
    UpsStatusRecord r = Answering();
    c.raise(r);
    const UnitView view = ViewOf(r, {kNow, 4, 1.0, H::kUnknown});
    EXPECT_EQ(view.onBattery, c.onBattery) << c.what;
    EXPECT_EQ(view.batteryLow, c.batteryLow) << c.what;
    EXPECT_EQ(view.otherAlarms, c.other) << c.what;
  }
}

TEST(UnitView, TheBatteryIsDueFromTheFirstMomentOfItsDate) {
  const struct {
    std::uint16_t date;
    bool due;
  } cases[] = {
      {0, false},  // not set
      {static_cast<std::uint16_t>(platform::DayNumberOf(2026, 4, 30)), true},
      {static_cast<std::uint16_t>(platform::DayNumberOf(2026, 5, 1)), true},
      {static_cast<std::uint16_t>(platform::DayNumberOf(2026, 5, 2)), false},
  };
  for (const auto& c : cases) {
    UpsStatusRecord r = Answering();
    r.BatteryDate = c.date;
    r.CommLost = 1, r.LastHeard = kNow - 1;  // whatever its communication
    EXPECT_EQ(ViewOf(r, {kNow, 4, 1.0, H::kUnknown}).batteryDue, c.due) << c.date;
  }
}

// A server follows its folders every second: a reload that moves nothing
// keeps every row its unit's; a line that now names another unit makes the
// row another's until the agent has classified the new unit there and heard
// it twice more.
TEST(RowOwners, ARowIsItsNewUnitsOnlyOnceTheAgentHasHeardItThere) {
  const auto row = [](const char* address, std::uint8_t kind, double heard) {
    working_folder::UnitRow unit{0, address, address, Answering()};
    unit.record.DeviceKind = kind, unit.record.LastHeard = heard;
    return std::vector<working_folder::UnitRow>{unit};
  };
  RowOwners owners;
  EXPECT_EQ(owners.HistoryOf(0), H::kUnknown) << "nothing followed yet";
  owners.Follow(row("127.0.0.2", 3, kNow));
  EXPECT_EQ(owners.HistoryOf(0), H::kOwn) << "the first reading is taken as it is";
  owners.Follow(row("127.0.0.2", 0, kNow));
  EXPECT_EQ(owners.HistoryOf(0), H::kOwn) << "a reload alone";
  owners.Follow(row("127.0.0.9", 0, kNow));
  EXPECT_EQ(owners.HistoryOf(0), H::kOther) << "another unit's line";
  owners.Follow(row("127.0.0.9", 3, kNow + kSecond));  // classified
  owners.Follow(row("127.0.0.9", 3, kNow + 2 * kSecond));
  EXPECT_EQ(owners.HistoryOf(0), H::kOther) << "heard once since";
  owners.Follow(row("127.0.0.9", 3, kNow + 3 * kSecond));
  EXPECT_EQ(owners.HistoryOf(0), H::kOwn);
}

}  // namespace
}  // namespace kestra::unit_view
