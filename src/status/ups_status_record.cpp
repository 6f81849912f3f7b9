/*
 * Converts a unit's status record to and from its fixed-size byte image, and lays the records of
 * all units end to end as the table image. Multi-byte numbers are little-endian in both
 * directions. Each field sits at its own constant from the offset namespace, and DecodeRecord
 * reads back from exactly the offsets EncodeRecord writes. After encoding, every byte no field
 * covers is 0.
 */
#include "status/ups_status_record.h"

#include <algorithm>
#include <bit>

#include "platform/byte_writer.h"

namespace kestra::status {
namespace {

std::uint16_t GetU16Le(std::span<const std::uint8_t, kRecordSize> image, std::size_t at) {
  // Low byte first: bytes E6 00 at `at` read as 230.
  return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
}

}  // namespace

void EncodeRecord(const UpsStatusRecord& r, std::span<std::uint8_t, kRecordSize> image) {
  // Clears the whole slice first, so gaps between fields and any bytes left from an earlier use of
  // the buffer read as 0.
  std::fill(image.begin(), image.end(), std::uint8_t{0});
  platform::ByteWriter w(image);
  using namespace offset;
  w.Seek(kInputVoltage), w.PutU16Le(r.InputVoltage);
  w.Seek(kOutputVoltage), w.PutU16Le(r.OutputVoltage);
  w.Seek(kBatteryRuntime), w.PutU16Le(r.BatteryRuntime);
  w.Seek(kOutputLoad), w.PutU8(r.OutputLoad);
  w.Seek(kBatteryCharge), w.PutU8(r.BatteryCharge);
  w.Seek(kInputFrequency), w.PutU16Le(r.InputFrequency);
  w.Seek(kOutputFrequency), w.PutU16Le(r.OutputFrequency);
  w.Seek(kBatteryTemperature), w.PutU8(r.BatteryTemperature);
  w.Seek(kAuxStatus), w.PutU8(r.AuxStatus);
  w.Seek(kBypassState), w.PutU8(r.BypassState);
  w.Seek(kOnBypass), w.PutU8(r.OnBypass);
  w.Seek(kOnBattery), w.PutU8(r.OnBattery);
  w.Seek(kBatteryLow), w.PutU8(r.BatteryLow);
  w.Seek(kStatusFlag3), w.PutU8(r.StatusFlag3);
  w.Seek(kStatusFlag4), w.PutU8(r.StatusFlag4);
  w.Seek(kStatusFlag5), w.PutU8(r.StatusFlag5);
  w.Seek(kTestInProgress), w.PutU8(r.TestInProgress);
  w.Seek(kStatusFlag8), w.PutU8(r.StatusFlag8);
  w.Seek(kStatusFlag7), w.PutU8(r.StatusFlag7);
  w.Seek(kDeviceKind), w.PutU8(r.DeviceKind);
  w.Seek(kBatteryDate), w.PutU16Le(r.BatteryDate);
  // LastHeard is stored as the 8 bytes of its double's bit pattern, so DecodeRecord rebuilds the
  // same double bit for bit.
  w.Seek(kLastHeard), w.PutU64Le(std::bit_cast<std::uint64_t>(r.LastHeard));
  w.Seek(kEnterpriseWords);
  // The words go out back to back, two bytes each, so word i sits at kEnterpriseWords + 2 * i,
  // where the decoding loop looks for it.
  for (std::uint16_t word : r.EnterpriseWords) w.PutU16Le(word);
  w.Seek(kEnterpriseBytes), w.PutBytes(r.EnterpriseBytes);
  w.Seek(kEnterpriseScaled), w.PutU8(r.EnterpriseScaled);
  w.Seek(kEnterpriseByte), w.PutU8(r.EnterpriseByte);
  w.Seek(kEnterpriseRepeatCount), w.PutU8(r.EnterpriseRepeatCount);
  w.Seek(kEnterpriseFlags), w.PutBytes(r.EnterpriseFlags);
  w.Seek(kCommLost), w.PutU8(r.CommLost);
  w.Seek(kSnmpPollCount), w.PutU8(r.SnmpPollCount);
  w.Seek(kOutputOff), w.PutU8(r.OutputOff);
}

UpsStatusRecord DecodeRecord(std::span<const std::uint8_t, kRecordSize> image) {
  using namespace offset;
  UpsStatusRecord r;
  r.InputVoltage = GetU16Le(image, kInputVoltage);
  r.OutputVoltage = GetU16Le(image, kOutputVoltage);
  r.BatteryRuntime = GetU16Le(image, kBatteryRuntime);
  r.OutputLoad = image[kOutputLoad];
  r.BatteryCharge = image[kBatteryCharge];
  r.InputFrequency = GetU16Le(image, kInputFrequency);
  r.OutputFrequency = GetU16Le(image, kOutputFrequency);
  r.BatteryTemperature = image[kBatteryTemperature];
  r.AuxStatus = image[kAuxStatus];
  r.BypassState = image[kBypassState];
  r.OnBypass = image[kOnBypass];
  r.OnBattery = image[kOnBattery];
  r.BatteryLow = image[kBatteryLow];
  r.StatusFlag3 = image[kStatusFlag3];
  r.StatusFlag4 = image[kStatusFlag4];
  r.StatusFlag5 = image[kStatusFlag5];
  r.TestInProgress = image[kTestInProgress];
  r.StatusFlag8 = image[kStatusFlag8];
  r.StatusFlag7 = image[kStatusFlag7];
  r.DeviceKind = image[kDeviceKind];
  r.BatteryDate = GetU16Le(image, kBatteryDate);
  std::uint64_t bits = 0;
  // Byte i is shifted up by 8 * i, the same low-byte-first order. Bytes 00 00 00 00 00 00 F0 3F
  // give the bits of 1.0.
  for (std::size_t i = 0; i < 8; ++i) bits |= std::uint64_t{image[kLastHeard + i]} << (8 * i);
  r.LastHeard = std::bit_cast<double>(bits);
  for (std::size_t i = 0; i < r.EnterpriseWords.size(); ++i) {
    r.EnterpriseWords[i] = GetU16Le(image, kEnterpriseWords + 2 * i);
  }
  for (std::size_t i = 0; i < r.EnterpriseBytes.size(); ++i) r.EnterpriseBytes[i] = image[kEnterpriseBytes + i];
  r.EnterpriseScaled = image[kEnterpriseScaled];
  r.EnterpriseByte = image[kEnterpriseByte];
  r.EnterpriseRepeatCount = image[kEnterpriseRepeatCount];
  for (std::size_t i = 0; i < r.EnterpriseFlags.size(); ++i) r.EnterpriseFlags[i] = image[kEnterpriseFlags + i];
  r.CommLost = image[kCommLost];
  r.SnmpPollCount = image[kSnmpPollCount];
  r.OutputOff = image[kOutputOff];
  return r;
}

std::array<std::uint8_t, kTableSize> EncodeTable(const UpsStatusTable& table) {
  std::array<std::uint8_t, kTableSize> image{};
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    // Record i takes the bytes from i * kRecordSize on, the same stride ReadStatusTable uses when
    // it splits the file back into records.
    EncodeRecord(table[i], std::span<std::uint8_t, kRecordSize>(image.data() + i * kRecordSize, kRecordSize));
  }
  return image;
}

}  // namespace kestra::status
