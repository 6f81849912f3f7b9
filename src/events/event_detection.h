// Communication loss and status-change events of one unit, as pure functions
// of its record, the snapshot of its previous visit, the list length and the
// time: the caller reads the clock and logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "status/ups_status_record.h"

namespace kestra::events {

// The status bytes of a record as they were at the unit's previous visit.
inline constexpr std::size_t kSnapshotSize = 19;
using StatusSnapshotEntry = std::array<std::uint8_t, kSnapshotSize>;

// Positions of the record's status bytes in a snapshot.
namespace snapshot {
inline constexpr std::size_t kCommLost = 0;
inline constexpr std::size_t kOnBattery = 1;
inline constexpr std::size_t kTestInProgress = 2;
inline constexpr std::size_t kBatteryLow = 3;
inline constexpr std::size_t kStatusFlag5 = 4;
inline constexpr std::size_t kStatusFlag3 = 5;
inline constexpr std::size_t kStatusFlag4 = 6;
inline constexpr std::size_t kEnterpriseRepeatCount = 7;
inline constexpr std::size_t kEnterpriseFlags = 8;  // 8 bytes, elements 0 to 7
inline constexpr std::size_t kStatusFlag7 = 16;
inline constexpr std::size_t kOnBypass = 17;
inline constexpr std::size_t kOutputOff = 18;
}  // namespace snapshot

static_assert(snapshot::kOutputOff + 1 == kSnapshotSize);

// The events' codes, by which the logs find their texts. Codes 11 to 13 and
// 16 have texts but no rule produces them.
namespace event_code {
inline constexpr std::uint8_t kCommLost = 1;
inline constexpr std::uint8_t kCommRestored = 2;
inline constexpr std::uint8_t kOnBattery = 3;
inline constexpr std::uint8_t kPowerRestored = 4;
inline constexpr std::uint8_t kSelfTestStarted = 5;
inline constexpr std::uint8_t kBatteryLow = 6;
inline constexpr std::uint8_t kStatusFlag5Raised = 7;
inline constexpr std::uint8_t kStatusFlag3Raised = 8;
inline constexpr std::uint8_t kStatusFlag4Raised = 9;
inline constexpr std::uint8_t kOutputOff = 10;
inline constexpr std::uint8_t kStatusFlag7Raised = 14;
inline constexpr std::uint8_t kStatusFlag7Cleared = 15;
inline constexpr std::uint8_t kSelfTestFinished = 17;
inline constexpr std::uint8_t kBatteryDue = 19;  // logged by the monthly housekeeping
inline constexpr std::uint8_t kEnterpriseRepeated = 20;
inline constexpr std::uint8_t kEnterpriseAlarm1 = 21;  // alarms 1 to 8 have codes 21 to 28
inline constexpr std::uint8_t kOnBypass = 29;
inline constexpr std::uint8_t kBackFromBypass = 30;
inline constexpr std::uint8_t kOutputOn = 31;
}  // namespace event_code

// Loss allowance per listed unit: 0.0002 day.
inline constexpr double kLossAllowancePerUnitMs = 17'280.0;

// The 19 status bytes of a record, in snapshot order.
StatusSnapshotEntry SnapshotOf(const status::UpsStatusRecord& record);

// Decides whether the unit still communicates (heard within unitCount x 0.0002
// day of `now`, both day numbers) and sets CommLost, OutputOff and DeviceKind.
void UpdateCommunication(status::UpsStatusRecord& record, std::size_t unitCount, double now);

// The communication test, the 26 event tests against `previous` (the last
// holding one decides) and the clearing rules, applied to `record`. Returns
// the event code, 0 for none.
std::uint8_t DetectEvent(status::UpsStatusRecord& record, const StatusSnapshotEntry& previous,
                         std::size_t unitCount, double now);

}  // namespace kestra::events
