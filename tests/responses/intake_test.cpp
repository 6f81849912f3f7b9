// Classification, scans and decoding through the agent's datagram handler.
#include <gtest/gtest.h>

#include "responses/intake_fixture.h"

namespace kestra::testing {
namespace {

using status::UpsStatusRecord;

// A listed sender whose probe answer ends with the identity tag becomes kind 2 from any kind. The
// agent tag, alone or with one trailing byte, gives kind 3. Any other answer turns kind 0 into 3
// and leaves kinds 1 and 2 unchanged. An unlisted sender is added only if the answer gives it a
// nonzero kind.
TEST_F(IntakeTest, ClassifiesByTheAnswerToTheProbe) {
  const struct {
    const char* what;
    std::string_view sysName;
    bool listed;
    std::uint8_t kindBefore;
    std::uint8_t kindAfter;
  } cases[] = {
      {"identity tag at the end", "UPS velmora", true, 3, 2},
      {"identity tag one byte earlier", "UPS velmora.", true, 3, 3},
      {"identity tag whatever the kind", "velmora", true, 1, 2},
      {"agent tag at the end", "UPS S Agent", true, 1, 3},
      {"agent tag and one byte", std::string_view("UPS S Agent\0", 12), true, 1, 3},
      {"agent tag and two bytes", std::string_view("UPS S Agent\0\0", 13), true, 1, 1},
      {"other answer, kind 0", "router", true, 0, 3},
      {"other answer, kind 1", "router", true, 1, 1},
      {"other answer, kind 2", "router", true, 2, 2},
      {"unlisted identity tag", "UPS velmora", false, 0, 2},
      {"unlisted agent tag", "UPS S Agent", false, 0, 3},
      {"unlisted other answer", "router", false, 0, 0},
  };
  for (const auto& c : cases) {
    // An unlisted sender is checked in the slot after the single listed unit, which is where it
    // lands if it is registered.
    Start(c.listed ? std::vector<std::string>{kSender} : Units(1));
    const std::size_t unit = c.listed ? 0 : 1;
    agent->Record(unit).DeviceKind = c.kindBefore;
    Receive(ProbeAnswer(c.sysName));
    EXPECT_EQ(agent->Record(unit).DeviceKind, c.kindAfter) << c.what;
    EXPECT_EQ(agent->Record(unit).LastHeard, 0.0) << c.what << ": a probe answer is no sign of life";
    // The list holds the one listed unit, plus the sender when it is added.
    const bool registered = !c.listed && c.kindAfter != 0;
    EXPECT_EQ(agent->Lists.IPList.size(), registered ? 2u : 1u) << c.what;
  }
}

// The two replies differ only by one byte of community string, which puts them on either side of
// the 40-byte threshold. Only the longer one is scanned: it stores 30 minutes of run time as 1800
// seconds, counts as a sign of life and clears StatusFlag7.
TEST_F(IntakeTest, ScansRepliesOfMoreThan40Bytes) {
  const Bytes minutes = UpsBinding({2, 3, 0}, Int(30));
  const Bytes reply40 = GetResponse({minutes}, false, "pub");
  const Bytes reply41 = GetResponse({minutes}, false, "publ");
  // These asserts make sure the two sizes really fall on either side of the threshold.
  ASSERT_EQ(reply40.size(), 40u);
  ASSERT_EQ(reply41.size(), 41u);
  Start({kSender});

  Receive(reply40);
  EXPECT_EQ(agent->Record(0).BatteryRuntime, 0);
  EXPECT_EQ(agent->Record(0).LastHeard, 0.0);

  agent->Record(0).StatusFlag7 = 1;
  Receive(reply41);
  EXPECT_EQ(agent->Record(0).BatteryRuntime, 1800);
  EXPECT_EQ(agent->Record(0).LastHeard, Now());
  EXPECT_EQ(agent->Record(0).StatusFlag7, 0);
}

// The short reply stores only the run time and the time heard. Every other field, including
// TestInProgress and DeviceKind, keeps what was there.
TEST_F(IntakeTest, ShortReplyStoresOnlyTheRunTime) {
  Start({kSender});
  agent->Record(0) = FullPollRecord();
  agent->Record(0).TestInProgress = 1;
  agent->Record(0).DeviceKind = 3;
  Receive(kShortPollReply);
  UpsStatusRecord expected = FullPollRecord();
  expected.TestInProgress = 1;
  expected.DeviceKind = 3;
  expected.BatteryRuntime = 1800;
  expected.LastHeard = Now();
  EXPECT_EQ(agent->Record(0), expected);
}

// The sender is listed second, so its decode must land in record 1 and leave record 0 unheard.
// DeviceKind is kept, while the other fields take the values FullPollRecord holds.
TEST_F(IntakeTest, FullReplyDecodesIntoTheUnitsRecord) {
  Start({"127.0.1.1", kSender});
  agent->Record(1) = UpsStatusRecord{};
  agent->Record(1).DeviceKind = 3;
  agent->Record(1).StatusFlag7 = 1;
  Receive(kFullPollReply);
  UpsStatusRecord expected = FullPollRecord();
  expected.DeviceKind = 3;
  expected.LastHeard = Now();
  EXPECT_EQ(agent->Record(1), expected);
  EXPECT_EQ(agent->Record(0).LastHeard, 0.0);
}

// Dropping the last byte breaks the exact long-form length, so only the scan runs. It stores the
// run time and LastHeard, but not the charge of 50.
TEST_F(IntakeTest, CutLongFormGetsOnlyTheRunTimeScan) {
  Bytes reply = GetResponse({UpsBinding({2, 3, 0}, Int(30)), UpsBinding({2, 4, 0}, Int(50))}, true);
  reply.pop_back();
  Start({kSender});
  Receive(reply);
  EXPECT_EQ(agent->Record(0).BatteryRuntime, 1800);
  EXPECT_EQ(agent->Record(0).BatteryCharge, 0);
  EXPECT_EQ(agent->Record(0).LastHeard, Now());

  // A cut reply from an unlisted sender does not register it.
  Receive(reply, "127.0.0.6");
  EXPECT_EQ(agent->Lists.IPList.size(), 1u) << "only a full decode registers";
}

// Every prefix of the full-poll reply: only the complete reply is decoded;
// from 41 bytes on the run-time scan finds UPS-MIB objects (a sign of life)
// but none it stores.
TEST_F(IntakeTest, TruncationSweepOfTheFullPollReply) {
  Start({kSender});
  const std::span<const std::uint8_t> full(kFullPollReply);
  // n runs from 0 up to the full size inclusive, so the complete reply is the last case; the
  // record is cleared before each try.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    agent->Record(0) = UpsStatusRecord{};
    Receive(full.first(n));
    UpsStatusRecord expected = n == full.size() ? FullPollRecord() : UpsStatusRecord{};
    if (n >= 41) expected.LastHeard = Now();
    EXPECT_EQ(agent->Record(0), expected) << n << " bytes";
  }
  EXPECT_EQ(agent->Lists.IPList.size(), 1u);
  EXPECT_EQ(errorText.str(), "");
}

TEST_F(IntakeTest, LongerDatagramIsCutTo512Bytes) {
  // A 0x82-form message declaring 508 content bytes, sent with 600 bytes:
  // only its first 512 are read, and those match the declared length.
  Bytes reply = Concat({{0x30, 0x82, 0x01, 0xFC}, Bytes(kFullPollReply + 3, std::end(kFullPollReply))});
  // The zero padding after byte 512 must be dropped before the length check, or 600 bytes would
  // not match 0x01FC + 4 = 512.
  reply.resize(600, 0);
  Start({kSender});
  Receive(reply);
  EXPECT_EQ(agent->Record(0).InputVoltage, 230) << "fully decoded";
}

// The VEX report with one extra byte only refreshes LastHeard for a listed unit, and it does not
// register an unknown sender.
TEST_F(IntakeTest, VexFrameIsASignOfLife) {
  Start({kSender});
  agent->Record(0).DeviceKind = 1;
  Bytes longer(kVexStatusReport, kVexStatusReport + sizeof kVexStatusReport);
  longer.push_back(0);
  UpsStatusRecord expected = agent->Record(0);
  expected.LastHeard = Now();
  Receive(longer);
  EXPECT_EQ(agent->Record(0), expected) << "only LastHeard changes";

  Receive(longer, "127.0.0.6");
  EXPECT_EQ(agent->Lists.IPList.size(), 1u);
}

// The exact VEX report sets the listed unit to kind 1 and fills its values.
TEST_F(IntakeTest, VexReportFillsAListedUnit) {
  Start({kSender});
  Receive(kVexStatusReport);
  EXPECT_EQ(agent->Record(0).DeviceKind, 1);
  EXPECT_EQ(agent->Record(0).InputVoltage, 230);
  EXPECT_EQ(agent->Record(0).BatteryRuntime, 300);
  EXPECT_EQ(agent->Record(0).LastHeard, Now());
}

// Without the start-up tick, the agent ignores both an SNMP reply and a VEX report.
TEST_F(IntakeTest, NothingBeforeTheStartUp) {
  MakeAgent();
  Receive(kFullPollReply);
  Receive(kVexStatusReport);
  EXPECT_TRUE(agent->Lists.IPList.empty());
  EXPECT_EQ(agent->Record(0), UpsStatusRecord{});
}

// With tracing on, sender texts that are not plain dotted addresses neither register nor get a
// trace file. These are a relative path, a host name, an empty text and two addresses joined by CR
// LF. The x.txt check covers the file the relative path would name.
TEST_F(IntakeTest, SenderTextMustBeADottedAddress) {
  Start(Units(1), /*trace=*/true);
  for (const char* sender : {"../x", "ups-east.example", "", "127.0.0.5\r\n127.0.0.6"}) {
    Receive(kFullPollReply, sender);
    Receive(kVexStatusReport, sender);
  }
  EXPECT_EQ(agent->Lists.IPList, Units(1));
  EXPECT_FALSE(platform::FileExists(dir.path() + "x.txt"));
}

}  // namespace
}  // namespace kestra::testing
