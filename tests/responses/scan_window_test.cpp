/*
 * Tests how a received datagram becomes a scan window and how the decoders walk it. MakeScanWindow
 * copies the datagram from byte 17 onward into a fixed window whose remaining bytes are zero.
 * ScanPositionCount gives how many positions a datagram of a given size offers. FullDecode and
 * RunTimeScan take the window together with the datagram's size and fill a UpsStatusRecord,
 * FullDecode also filling per-call values. The golden replies provide whole datagrams whose
 * decoded results are known.
 */
#include "responses/scan_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "golden_replies.h"

namespace kestra::responses {
namespace {

using status::UpsStatusRecord;
using testing::Bytes;
using testing::kFullPollReply;
using testing::kShortPollReply;
using testing::FullPollRecord;

TEST(ScanWindowTest, WindowSkipsTheHeader) {
  Bytes datagram(40);
  // Byte i holds i + 1, so each window byte shows which datagram byte it came from.
  for (std::size_t i = 0; i < datagram.size(); ++i) datagram[i] = static_cast<std::uint8_t>(i + 1);
  const ScanWindow window = MakeScanWindow(datagram);
  // A 40-byte datagram gives 23 window bytes, its bytes 17 through 39; the rest of the window must
  // stay zero.
  EXPECT_EQ(window[0], 18);   // datagram byte 17
  EXPECT_EQ(window[22], 40);  // datagram byte 39, the last
  EXPECT_TRUE(std::all_of(window.begin() + 23, window.end(), [](std::uint8_t b) { return b == 0; }));

  // Seventeen bytes are all header, so nothing reaches the window even though every byte is 0xFF.
  const ScanWindow empty = MakeScanWindow(Bytes(17, 0xFF));
  EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(ScanWindowTest, PositionsRunFromZeroToSizeLessTwenty) {
  // The count is the size less 19, floored at zero: 20 gives 1, 41 gives 22, 512 gives 493, and 19
  // or fewer give none.
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {19, 0}, {20, 1}, {41, 22}, {512, 493}};
  for (const auto& [size, count] : cases) EXPECT_EQ(ScanPositionCount(size), count) << size;
}

TEST(ScanWindowTest, FullDecodeOfTheFullPollReply) {
  UpsStatusRecord record;
  UpsMibCallValues values;
  // The window is zero-padded, so the datagram's real length is passed beside it.
  FullDecode(MakeScanWindow(kFullPollReply), sizeof kFullPollReply, record, values);
  EXPECT_EQ(record, FullPollRecord());
  EXPECT_TRUE(values.outputVoltageMark);
  EXPECT_EQ(values.outputSource, 3);
}

TEST(ScanWindowTest, FullDecodeAppliesEnterpriseRulesToo) {
  // One standard binding and one enterprise binding in the same reply must both be decoded by a
  // single FullDecode.
  const Bytes reply = testing::GetResponse(
      {testing::UpsBinding({2, 4, 0}, testing::Int(50)), testing::EnterpriseBinding(9, 1, 7, testing::Int(1))},
      /*longForm=*/true);
  UpsStatusRecord record;
  UpsMibCallValues values;
  FullDecode(MakeScanWindow(reply), reply.size(), record, values);
  EXPECT_EQ(record.BatteryCharge, 50);
  EXPECT_EQ(record.EnterpriseFlags[3], 1);
}

TEST(ScanWindowTest, RunTimeScanStoresOnlyTheRunTime) {
  UpsStatusRecord record;
  // Every field other than BatteryRuntime must keep its default value.
  EXPECT_TRUE(RunTimeScan(MakeScanWindow(kShortPollReply), sizeof kShortPollReply, record));
  UpsStatusRecord expected;
  expected.BatteryRuntime = 1800;
  EXPECT_EQ(record, expected);

  UpsStatusRecord full;
  // RunTimeScan returns true for the full poll reply as well, while the record ends equal to a
  // default one.
  EXPECT_TRUE(RunTimeScan(MakeScanWindow(kFullPollReply), sizeof kFullPollReply, full));
  EXPECT_EQ(full, UpsStatusRecord{});

  // A reply that carries only a system name makes RunTimeScan return false.
  const Bytes probeAnswer = testing::GetResponse({testing::SysNameBinding("UPS S Agent")});
  EXPECT_FALSE(RunTimeScan(MakeScanWindow(probeAnswer), probeAnswer.size(), full));
}

}  // namespace
}  // namespace kestra::responses
