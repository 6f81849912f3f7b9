/*
 * Pins down the byte layout of a UPS status record. FullyPopulatedRecord gives each field its own
 * byte values, so comparing EncodeRecord's output with kGoldenRecord exposes any field that is
 * written at the wrong offset, in the wrong byte order or not at all. Decoding the golden image
 * must give the same record back, which relies on UpsStatusRecord's equality covering every field.
 * The table test checks that EncodeTable lays the records end to end.
 */
#include "status/ups_status_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace kestra::status {
namespace {

// Each multi-byte field gets distinct high and low bytes, so 0x0102 must appear as 02 01 in the
// image, low byte first, and a swap shows at once.
UpsStatusRecord FullyPopulatedRecord() {
  UpsStatusRecord r;
  r.InputVoltage = 0x0102;
  r.OutputVoltage = 0x0304;
  r.BatteryRuntime = 0x0506;
  r.OutputLoad = 0x07;
  r.BatteryCharge = 0x08;
  r.InputFrequency = 0x090A;
  r.OutputFrequency = 0x0B0C;
  r.BatteryTemperature = 0x0D;
  r.AuxStatus = 0x0E;
  r.BypassState = 0x0F;
  r.OnBypass = 0x10;
  r.OnBattery = 0x11;
  r.BatteryLow = 0x12;
  r.StatusFlag3 = 0x13;
  r.StatusFlag4 = 0x14;
  r.StatusFlag5 = 0x15;
  r.TestInProgress = 0x16;
  r.StatusFlag8 = 0x17;
  r.StatusFlag7 = 0x18;
  r.DeviceKind = 0x19;
  r.BatteryDate = 0x1A1B;
  r.LastHeard = 45413.5;  // 2024-05-01 12:00
  r.EnterpriseWords = {0x2122, 0x2324, 0x2526, 0x2728, 0x292A, 0x2B2C};
  r.EnterpriseBytes = {0x31, 0x32, 0x33};
  r.EnterpriseScaled = 0x34;
  r.EnterpriseByte = 0x35;
  r.EnterpriseRepeatCount = 0x36;
  r.EnterpriseFlags = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48};
  r.CommLost = 0x49;
  r.SnmpPollCount = 0x4A;
  r.OutputOff = 0x4B;
  return r;
}

// The image the manager program reads, field by field.
constexpr std::uint8_t kGoldenRecord[kRecordSize] = {
    0x02, 0x01,                                      // 0  InputVoltage
    0x04, 0x03,                                      // 2  OutputVoltage
    0x06, 0x05,                                      // 4  BatteryRuntime
    0x07,                                            // 6  OutputLoad
    0x08,                                            // 7  BatteryCharge
    0x0A, 0x09,                                      // 8  InputFrequency
    0x0C, 0x0B,                                      // 10 OutputFrequency
    0x0D,                                            // 12 BatteryTemperature
    0x0E, 0x0F, 0x10,                                // 13 AuxStatus, BypassState, OnBypass
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16,              // 16 OnBattery .. TestInProgress
    0x00, 0x00, 0x00,                                // 22 reserved
    0x17,                                            // 25 StatusFlag8
    0x00, 0x00, 0x00, 0x00,                          // 26 reserved
    0x18,                                            // 30 StatusFlag7
    0x19,                                            // 31 DeviceKind
    0x1B, 0x1A,                                      // 32 BatteryDate
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // 34 reserved
    0x00, 0x00, 0x00, 0x00, 0xB0, 0x2C, 0xE6, 0x40,  // 40 LastHeard = 45413.5
    0x22, 0x21, 0x24, 0x23, 0x26, 0x25,              // 48 EnterpriseWords
    0x28, 0x27, 0x2A, 0x29, 0x2C, 0x2B,
    0x31, 0x32, 0x33,                                // 60 EnterpriseBytes
    0x34, 0x35, 0x36,                                // 63 Scaled, Byte, RepeatCount
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,  // 66 EnterpriseFlags
    0x49, 0x4A, 0x4B,                                // 74 CommLost, SnmpPollCount, OutputOff
    0x00, 0x00, 0x00,                                // 77 reserved
};

// The image starts zeroed, so the reserved gaps compare equal as long as EncodeRecord leaves them
// alone or writes zero there; every other byte must match the golden table exactly.
TEST(UpsStatusRecordTest, EncodesEveryFieldAtItsOffset) {
  std::array<std::uint8_t, kRecordSize> image{};
  EncodeRecord(FullyPopulatedRecord(), image);
  EXPECT_EQ(0, std::memcmp(image.data(), kGoldenRecord, kRecordSize));
}

// Each field must be read from the offset it is written to; a field the decoder skipped would keep
// its default and fail the comparison.
TEST(UpsStatusRecordTest, DecodeReversesEncode) {
  EXPECT_EQ(FullyPopulatedRecord(), DecodeRecord(std::span<const std::uint8_t, kRecordSize>(kGoldenRecord)));
}

// Setting one byte in record 0 and one in record 63 fixes both ends of the stride: 64 records of
// 80 bytes make 5120 bytes, and record 63 spans 63 * 80 = 5040 to 5119.
TEST(UpsStatusRecordTest, TablePlacesRecordIAtEightyTimesI) {
  UpsStatusTable table{};
  table[0].InputVoltage = 0xAAAA;
  table[63].OutputOff = 0x5A;
  const auto image = EncodeTable(table);
  ASSERT_EQ(image.size(), 5120u);
  // 0xAAAA has two equal bytes, so this checks only where the field is placed, not its byte order.
  EXPECT_EQ(image[0], 0xAA);
  EXPECT_EQ(image[63 * 80 + offset::kOutputOff], 0x5A);
  EXPECT_EQ(image[5119], 0x00);  // record 63's reserved tail
}

}  // namespace
}  // namespace kestra::status
