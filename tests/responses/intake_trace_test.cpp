// The datagram trace as the intake writes it.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/text_lines.h"
#include "responses/datagram_trace.h"
#include "responses/intake_fixture.h"

namespace kestra::testing {
namespace {

using platform::TextLines;

class IntakeTraceTest : public IntakeTest {
 protected:
  // Reads the sender's trace file back as lines, for counting entries.
  TextLines TraceLines(const std::string& sender = kSender) const {
    return platform::ParseLines(ReadFile(TracePath(sender)));
  }
};

// The fake clock's fixed time gives the first line, each byte is written as a decimal number
// followed by a space, and each line ends in CR LF.
TEST_F(IntakeTraceTest, DateTimeLineAndByteLine) {
  Start({kSender}, /*trace=*/true);
  const std::uint8_t datagram[] = {0x30, 0x03, 0x02, 0x01, 0x00};
  Receive(datagram);
  EXPECT_EQ(ReadFile(TracePath()), "2024-05-01 09:05:07\r\n48 3 2 1 0 \r\n");
}

// With the unit at kind 3, the full reply writes time, bytes and summary. The short reply and the
// VEX report each write only time and bytes, giving 3 + 2 + 2 lines.
TEST_F(IntakeTraceTest, SummaryOnlyForRepliesThatCarryTheOutputVoltage) {
  Start({kSender}, /*trace=*/true);
  agent->Record(0).DeviceKind = 3;
  Receive(kFullPollReply);
  Receive(kShortPollReply);
  Receive(kVexStatusReport);
  const TextLines lines = TraceLines();
  ASSERT_EQ(lines.size(), 3u + 2u + 2u);
  EXPECT_EQ(lines[1], responses::ByteLine(kFullPollReply));
  EXPECT_EQ(lines[2], "IVoltage:230    OVoltage:229    Load:35    BatLevel:100    INV:0    TEST:0");
  EXPECT_EQ(lines[3], "2024-05-01 09:05:07");
}

// 3000 old lines are not more than 3000, so the first entry is appended, making 3003. The next
// entry finds more than 3000 lines and starts the file over with its own 2 lines.
TEST_F(IntakeTraceTest, FileOfMoreThan3000LinesStartsAfresh) {
  Start({kSender}, /*trace=*/true);
  WriteFile(TracePath(), platform::JoinLines(TextLines(3000, "old")));
  Receive(kFullPollReply);
  EXPECT_EQ(TraceLines().size(), 3003u);
  Receive(kShortPollReply);
  EXPECT_EQ(TraceLines().size(), 2u);
}

// With 64 units listed, the unrecognised probe answer is not registered, yet its datagram is still
// traced as time and bytes.
TEST_F(IntakeTraceTest, IgnoredSenderIsTracedToo) {
  Start(Units(64), /*trace=*/true);
  Receive(ProbeAnswer("router"));
  EXPECT_EQ(TraceLines().size(), 2u);
}

// Without DebugFlag=1 in the settings, no trace file is made and decoding goes on.
TEST_F(IntakeTraceTest, DebugFlagZeroWritesNothing) {
  Start({kSender});
  Receive(kFullPollReply);
  EXPECT_FALSE(platform::FileExists(TracePath()));
  EXPECT_EQ(agent->Record(0).InputVoltage, 230);
}

// The held lock makes both appends fail. The error is reported once for the run of failures, and
// the reply is still decoded.
TEST_F(IntakeTraceTest, UnwritableTraceIsReportedOnceAndUndoesNothing) {
  Start({kSender}, /*trace=*/true);
  WriteFile(TracePath(), "");
  const auto held = platform::LockedFile::Open(TracePath(), platform::LockedFile::Mode::kWrite);
  ASSERT_TRUE(held.ok());
  Receive(kFullPollReply);
  Receive(kFullPollReply);
  const std::string reported = errorText.str();
  const std::string message = "cannot update datagram trace " + TracePath();
  EXPECT_NE(reported.find(message), std::string::npos) << reported;
  EXPECT_EQ(reported.find(message), reported.rfind(message)) << "reported once";
  EXPECT_EQ(agent->Record(0).InputVoltage, 230);
}

// Another sender's success ends no episode of a file that still fails.
TEST_F(IntakeTraceTest, EachFailingTraceFileIsReportedOncePerEpisode) {
  // Both senders are traced, but only this sender's file is locked while three rounds of replies
  // arrive.
  constexpr const char* kOther = "127.0.0.6";
  Start({kSender, kOther}, /*trace=*/true);
  const std::string message = "cannot update datagram trace " + TracePath();
  WriteFile(TracePath(), "");
  {
    const auto held = platform::LockedFile::Open(TracePath(), platform::LockedFile::Mode::kWrite);
    ASSERT_TRUE(held.ok());
    for (int i = 0; i < 3; ++i) {
      Receive(kFullPollReply);
      Receive(kFullPollReply, kOther);
    }
    EXPECT_EQ(ReportsContaining(message), 1u) << errorText.str();
    // The other sender's three full-poll entries, three lines each, are written while the first
    // file still fails, and their success does not end its episode.
    EXPECT_EQ(TraceLines(kOther).size(), 3u * 3u);
  }
  Receive(kFullPollReply);
  // The file was emptied before locking, so one successful entry leaves exactly its three lines
  // and ends the episode.
  EXPECT_EQ(TraceLines().size(), 3u) << "written again";
  // Locking the file again starts a new failure episode, which is reported a second time.
  const auto held = platform::LockedFile::Open(TracePath(), platform::LockedFile::Mode::kWrite);
  Receive(kFullPollReply);
  EXPECT_EQ(ReportsContaining(message), 2u) << "a new episode";
}

}  // namespace
}  // namespace kestra::testing
