// Communication loss and status-change events of the unit of the tick.
#include "events/event_detection.h"

#include <array>

#include "events/elapsed_time.h"

namespace kestra::events {

namespace {

// The record byte that snapshot byte `position` copies; const or not with the record.
template <typename Record>
auto& StatusByteOf(Record& record, std::size_t position) {
  using namespace snapshot;
  // Positions 8 to 15 map onto the eight-element EnterpriseFlags array; this range is tested
  // before the switch, which names only single positions.
  if (position >= kEnterpriseFlags && position < kEnterpriseFlags + 8) {
    return record.EnterpriseFlags[position - kEnterpriseFlags];
  }
  switch (position) {
    case kCommLost: return record.CommLost;
    case kOnBattery: return record.OnBattery;
    case kTestInProgress: return record.TestInProgress;
    case kBatteryLow: return record.BatteryLow;
    case kStatusFlag5: return record.StatusFlag5;
    case kStatusFlag3: return record.StatusFlag3;
    case kStatusFlag4: return record.StatusFlag4;
    case kEnterpriseRepeatCount: return record.EnterpriseRepeatCount;
    case kStatusFlag7: return record.StatusFlag7;
    case kOnBypass: return record.OnBypass;
    // Position 18, kOutputOff, lands here; SnapshotOf and the rule table only pass positions below
    // kSnapshotSize.
    default: return record.OutputOff;
  }
}

// kRises holds when the byte is now greater than at the previous visit, kFalls when it is smaller;
// an unchanged byte holds neither.
enum class Edge : std::uint8_t { kRises, kFalls };

enum class Extra : std::uint8_t {
  kNone,
  kStatusFlag5Clear,  // the record's StatusFlag5 is 0
  kAboveFive,         // the record's byte is greater than 5
};

// No byte sits at kSnapshotSize, so this value marks a rule that clears nothing.
inline constexpr std::size_t kClearsNothing = kSnapshotSize;

// One event test: a byte's edge since the previous visit, an extra condition,
// and the byte a holding test clears at once (before later tests read it).
struct EventRule {
  std::size_t position;
  Edge edge;
  std::uint8_t code;
  Extra extra = Extra::kNone;
  std::size_t clears = kClearsNothing;
};

// In order: a later holding test overwrites the code of an earlier one.
constexpr std::array<EventRule, 26> kEventRules = {{
    {snapshot::kCommLost, Edge::kRises, event_code::kCommLost},
    {snapshot::kCommLost, Edge::kFalls, event_code::kCommRestored},
    {snapshot::kOnBattery, Edge::kRises, event_code::kOnBattery},
    {snapshot::kOnBattery, Edge::kFalls, event_code::kPowerRestored},
    {snapshot::kTestInProgress, Edge::kRises, event_code::kSelfTestStarted},
    {snapshot::kBatteryLow, Edge::kRises, event_code::kBatteryLow},
    {snapshot::kStatusFlag3, Edge::kRises, event_code::kStatusFlag3Raised},
    {snapshot::kStatusFlag4, Edge::kRises, event_code::kStatusFlag4Raised},
    {snapshot::kTestInProgress, Edge::kFalls, event_code::kSelfTestFinished, Extra::kStatusFlag5Clear},
    {snapshot::kStatusFlag5, Edge::kFalls, event_code::kSelfTestFinished},
    {snapshot::kEnterpriseRepeatCount, Edge::kRises, event_code::kEnterpriseRepeated, Extra::kAboveFive},
    {snapshot::kEnterpriseFlags + 0, Edge::kRises, event_code::kEnterpriseAlarm1 + 0},
    {snapshot::kEnterpriseFlags + 1, Edge::kRises, event_code::kEnterpriseAlarm1 + 1},
    {snapshot::kEnterpriseFlags + 2, Edge::kRises, event_code::kEnterpriseAlarm1 + 2},
    {snapshot::kEnterpriseFlags + 3, Edge::kRises, event_code::kEnterpriseAlarm1 + 3},
    {snapshot::kEnterpriseFlags + 4, Edge::kRises, event_code::kEnterpriseAlarm1 + 4},
    {snapshot::kEnterpriseFlags + 5, Edge::kRises, event_code::kEnterpriseAlarm1 + 5},
    {snapshot::kEnterpriseFlags + 6, Edge::kRises, event_code::kEnterpriseAlarm1 + 6},
    {snapshot::kEnterpriseFlags + 7, Edge::kRises, event_code::kEnterpriseAlarm1 + 7},
    {snapshot::kStatusFlag7, Edge::kRises, event_code::kStatusFlag7Raised},
    {snapshot::kStatusFlag7, Edge::kFalls, event_code::kStatusFlag7Cleared},
    {snapshot::kOnBypass, Edge::kRises, event_code::kOnBypass, Extra::kNone, snapshot::kTestInProgress},
    {snapshot::kOnBypass, Edge::kFalls, event_code::kBackFromBypass},
    {snapshot::kStatusFlag5, Edge::kRises, event_code::kStatusFlag5Raised, Extra::kNone, snapshot::kOnBypass},
    {snapshot::kOutputOff, Edge::kRises, event_code::kOutputOff},
    {snapshot::kOutputOff, Edge::kFalls, event_code::kOutputOn},
}};

bool Holds(const EventRule& rule, const status::UpsStatusRecord& record,
           const StatusSnapshotEntry& previous) {
  const std::uint8_t now = StatusByteOf(record, rule.position);
  const std::uint8_t before = previous[rule.position];
  // For example, OnBattery at 0 before and 1 now passes a kRises test, while 1 and 1 fails both
  // edges.
  if (rule.edge == Edge::kRises ? now <= before : now >= before) return false;
  switch (rule.extra) {
    // TestInProgress falling counts as a finished test only while StatusFlag5 is 0; StatusFlag5
    // falling has its own rule with the same code.
    case Extra::kStatusFlag5Clear: return record.StatusFlag5 == 0;
    // EnterpriseRepeatCount rising from 5 to 6 holds; rising from 3 to 4 does not.
    case Extra::kAboveFive: return now > 5;
    case Extra::kNone: break;
  }
  return true;
}


}  // namespace

StatusSnapshotEntry SnapshotOf(const status::UpsStatusRecord& record) {
  StatusSnapshotEntry bytes{};
  // Each position goes through StatusByteOf, so a snapshot and the event tests always read the
  // same bytes.
  for (std::size_t position = 0; position < bytes.size(); ++position) {
    bytes[position] = StatusByteOf(record, position);
  }
  return bytes;
}

void UpdateCommunication(status::UpsStatusRecord& record, std::size_t unitCount, double now) {
  // With 4 listed units the allowance is 4 × 17,280 = 69,120 ms, and a unit heard exactly 69,120
  // ms ago still communicates because the test is <=. With unitCount 0, any elapsed time above 0
  // is a loss, and a NaN stamp also marks the unit lost.
  const double allowanceMs = static_cast<double>(unitCount) * kLossAllowancePerUnitMs;
  if (MillisecondsBetween(record.LastHeard, now) <= allowanceMs) {
    record.CommLost = 0;
    // OutputOff is only recomputed while the unit communicates; on a loss it keeps its value from
    // before.
    record.OutputOff = record.OutputVoltage == 0 ? 1 : 0;
  } else {
    // DeviceKind 0 has the request side probe the unit again.
    record.CommLost = 1;
    record.DeviceKind = status::kKindUnknown;
  }
}

std::uint8_t DetectEvent(status::UpsStatusRecord& record, const StatusSnapshotEntry& previous,
                         std::size_t unitCount, double now) {
  // Communication is settled first, so the CommLost rules compare this visit's state with the
  // snapshot.
  UpdateCommunication(record, unitCount, now);
  std::uint8_t eventCode = 0;
  // Every rule is tested and the last one that holds wins: CommLost rising (code 1) and OnBattery
  // rising (code 3) on the same visit return 3.
  for (const EventRule& rule : kEventRules) {
    if (!Holds(rule, record, previous)) continue;
    eventCode = rule.code;
    // The byte is zeroed in the record itself, so any rule after this one reads 0 there, and the
    // record leaves this call with it cleared.
    if (rule.clears != kClearsNothing) StatusByteOf(record, rule.clears) = 0;
  }
  // A test that has just started keeps TestInProgress for the next visit.
  if (eventCode != 0 && eventCode != event_code::kSelfTestStarted) record.TestInProgress = 0;
  // Gives 0 when no rule held; the record has still been updated.
  return eventCode;
}

}  // namespace kestra::events
