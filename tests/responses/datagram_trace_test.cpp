/*
 * Tests the text forms of the datagram trace and the file they go into. Bytes are written as
 * decimal numbers, each followed by a space, and a status record has a fixed-format summary. An
 * entry is a time line, a byte line and an optional summary, appended to a per-sender file with CR
 * LF line ends. The file tests check the reset past 3000 lines, and that a file locked by another
 * holder is reported busy and left untouched.
 */
#include "responses/datagram_trace.h"

#include <gtest/gtest.h>

#include "platform/text_lines.h"
#include "support/fakes.h"
#include "support/trace_entry.h"

namespace kestra::responses {
namespace {

using platform::OpenStatus;
using platform::TextLines;
using testing::AppendTraceEntry;

TEST(DatagramTraceTest, ByteLineEndsEveryNumberWithASpace) {
  const std::uint8_t datagram[] = {0x30, 0x03, 0x02, 0x01, 0x00};
  EXPECT_EQ(ByteLine(datagram), "48 3 2 1 0 ");
  // An empty datagram gives an empty line, not a lone space.
  EXPECT_EQ(ByteLine({}), "");
  const std::uint8_t high[] = {0xFF};
  EXPECT_EQ(ByteLine(high), "255 ");
}

TEST(DatagramTraceTest, SummaryLine) {
  status::UpsStatusRecord record;
  record.InputVoltage = 230;
  record.OutputVoltage = 229;
  record.OutputLoad = 35;
  record.BatteryCharge = 100;
  record.OnBattery = 0;
  record.TestInProgress = 1;
  EXPECT_EQ(SummaryLine(record), "IVoltage:230    OVoltage:229    Load:35    BatLevel:100    INV:0    TEST:1");
}

TEST(DatagramTraceTest, EntryHasTheSummaryOnlyWhenGiven) {
  const std::uint8_t datagram[] = {1, 2};
  EXPECT_EQ(TraceEntry("2024-05-01 09:05:07", datagram, std::nullopt),
            (TextLines{"2024-05-01 09:05:07", "1 2 "}));
  EXPECT_EQ(TraceEntry("t", datagram, "s"), (TextLines{"t", "1 2 ", "s"}));
}

class TraceFileTest : public ::testing::Test {
 protected:
  // Fills the file with the given number of old lines, appends a two-line entry and returns the
  // line count afterwards.
  std::size_t LinesAfterAppending(std::size_t existing) {
    testing::WriteFile(path, platform::JoinLines(TextLines(existing, "old")));
    EXPECT_EQ(AppendTraceEntry(path, {"time", "bytes "}), OpenStatus::kOk);
    return platform::ParseLines(testing::ReadFile(path)).size();
  }

  testing::TempDir dir;
  std::string path = dir.path() + "127.0.0.5.txt";
};

TEST_F(TraceFileTest, CreatesTheFileAndWritesCrLfLines) {
  EXPECT_EQ(AppendTraceEntry(path, {"time", "48 "}), OpenStatus::kOk);
  EXPECT_EQ(testing::ReadFile(path), "time\r\n48 \r\n");
}

// The file is emptied before appending only when it already holds more than 3000 lines. 3000 old
// lines plus the 2 new ones give 3002, while 3001 old lines leave just the new 2.
TEST_F(TraceFileTest, EmptiesAFileOfMoreThan3000Lines) {
  EXPECT_EQ(LinesAfterAppending(2999), 3001u);
  EXPECT_EQ(LinesAfterAppending(3000), 3002u);
  EXPECT_EQ(LinesAfterAppending(3001), 2u);
}

TEST_F(TraceFileTest, ReportsAFileHeldElsewhere) {
  testing::WriteFile(path, "kept\r\n");
  {
    // While this write lock is held, the append must report kBusy and change nothing.
    const auto held = platform::LockedFile::Open(path, platform::LockedFile::Mode::kWrite);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(AppendTraceEntry(path, {"time", "48 "}), OpenStatus::kBusy);
  }
  EXPECT_EQ(testing::ReadFile(path), "kept\r\n");
}

}  // namespace
}  // namespace kestra::responses
