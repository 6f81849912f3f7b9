// The per-unit status record and the 64-record table whose image is DisData.Dat.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestra::status {

inline constexpr std::size_t kMaxUnits = 64;
inline constexpr std::size_t kRecordSize = 80;
inline constexpr std::size_t kTableSize = kMaxUnits * kRecordSize;  // 5120 bytes

// Field offsets within the 80-byte record image (little-endian). This layout
// is read by the manager program: offsets never move, reserved bytes stay 0.
namespace offset {
inline constexpr std::size_t kInputVoltage = 0;           // u16, volts
inline constexpr std::size_t kOutputVoltage = 2;          // u16, volts
inline constexpr std::size_t kBatteryRuntime = 4;         // u16, seconds
inline constexpr std::size_t kOutputLoad = 6;             // u8, percent
inline constexpr std::size_t kBatteryCharge = 7;          // u8, percent
inline constexpr std::size_t kInputFrequency = 8;         // u16, hertz
inline constexpr std::size_t kOutputFrequency = 10;       // u16, hertz
inline constexpr std::size_t kBatteryTemperature = 12;   // u8, degrees Celsius
inline constexpr std::size_t kAuxStatus = 13;             // u8
inline constexpr std::size_t kBypassState = 14;           // u8
inline constexpr std::size_t kOnBypass = 15;              // u8
inline constexpr std::size_t kOnBattery = 16;             // u8
inline constexpr std::size_t kBatteryLow = 17;            // u8
inline constexpr std::size_t kStatusFlag3 = 18;           // u8
inline constexpr std::size_t kStatusFlag4 = 19;           // u8
inline constexpr std::size_t kStatusFlag5 = 20;           // u8
inline constexpr std::size_t kTestInProgress = 21;        // u8; 22..24 reserved
inline constexpr std::size_t kStatusFlag8 = 25;           // u8; 26..29 reserved
inline constexpr std::size_t kStatusFlag7 = 30;           // u8
inline constexpr std::size_t kDeviceKind = 31;            // u8
inline constexpr std::size_t kBatteryDate = 32;           // u16 day number; 34..39 reserved
inline constexpr std::size_t kLastHeard = 40;             // f64 day number
inline constexpr std::size_t kEnterpriseWords = 48;       // u16 x 6
inline constexpr std::size_t kEnterpriseBytes = 60;       // u8 x 3
inline constexpr std::size_t kEnterpriseScaled = 63;      // u8
inline constexpr std::size_t kEnterpriseByte = 64;        // u8
inline constexpr std::size_t kEnterpriseRepeatCount = 65; // u8
inline constexpr std::size_t kEnterpriseFlags = 66;       // u8 x 8
inline constexpr std::size_t kCommLost = 74;              // u8
inline constexpr std::size_t kSnmpPollCount = 75;         // u8
inline constexpr std::size_t kOutputOff = 76;             // u8; 77..79 reserved
}  // namespace offset

static_assert(offset::kEnterpriseFlags + 8 == offset::kCommLost);
static_assert(offset::kOutputOff + 1 + 3 == kRecordSize);

// How a unit was classified (DeviceKind).
enum DeviceKindValue : std::uint8_t {
  kKindUnknown = 0,
  kKindVex = 1,
  kKindEnterpriseCard = 2,
  kKindUpsMibAgent = 3,
};

// One unit's state. Field names are those of the record layout; the in-memory
// form is independent of the image, which EncodeRecord writes explicitly.
struct UpsStatusRecord {
  std::uint16_t InputVoltage = 0;
  std::uint16_t OutputVoltage = 0;
  std::uint16_t BatteryRuntime = 0;
  std::uint8_t OutputLoad = 0;
  std::uint8_t BatteryCharge = 0;
  std::uint16_t InputFrequency = 0;
  std::uint16_t OutputFrequency = 0;
  std::uint8_t BatteryTemperature = 0;
  std::uint8_t AuxStatus = 0;
  std::uint8_t BypassState = 0;
  std::uint8_t OnBypass = 0;
  std::uint8_t OnBattery = 0;
  std::uint8_t BatteryLow = 0;
  std::uint8_t StatusFlag3 = 0;
  std::uint8_t StatusFlag4 = 0;
  std::uint8_t StatusFlag5 = 0;
  std::uint8_t TestInProgress = 0;
  std::uint8_t StatusFlag8 = 0;
  std::uint8_t StatusFlag7 = 0;
  std::uint8_t DeviceKind = 0;
  std::uint16_t BatteryDate = 0;
  double LastHeard = 0.0;
  std::array<std::uint16_t, 6> EnterpriseWords{};
  std::array<std::uint8_t, 3> EnterpriseBytes{};
  std::uint8_t EnterpriseScaled = 0;
  std::uint8_t EnterpriseByte = 0;
  std::uint8_t EnterpriseRepeatCount = 0;
  std::array<std::uint8_t, 8> EnterpriseFlags{};
  std::uint8_t CommLost = 0;
  std::uint8_t SnmpPollCount = 0;
  std::uint8_t OutputOff = 0;

  bool operator==(const UpsStatusRecord&) const = default;
};

using UpsStatusTable = std::array<UpsStatusRecord, kMaxUnits>;

// Writes the 80-byte image of one record.
void EncodeRecord(const UpsStatusRecord& record, std::span<std::uint8_t, kRecordSize> image);

// Reads an 80-byte image back (used by tools that show DisData.Dat).
UpsStatusRecord DecodeRecord(std::span<const std::uint8_t, kRecordSize> image);

// Writes the 5120-byte image of the whole table, record 0 first.
std::array<std::uint8_t, kTableSize> EncodeTable(const UpsStatusTable& table);

}  // namespace kestra::status
