/*
 * Checks ChoosePoll, which picks each visit's poll from the unit's device kind, the visit number
 * and a per-unit SNMP poll counter that it advances, and then the same choices over real agent
 * ticks with one listed unit. SNMP kinds move the counter on by one per visit and get a short poll
 * whenever the new count is a multiple of 5; VEX and unclassified units leave it alone. The tick
 * tests capture each tick's single datagram and compare it with the golden images.
 */
#include "requests/poll.h"

#include <gtest/gtest.h>

#include <vector>

#include "status/ups_status_record.h"
#include "support/agent_requests.h"
#include "support/units_fixture.h"

namespace kestra::requests {
namespace {

namespace golden = testing;
constexpr Poll F = Poll::kFullStatus;
constexpr Poll S = Poll::kShortStatus;

// Calls ChoosePoll for visits 0 to visits - 1 with the same counter, which it may advance, and
// collects each choice.
std::vector<Poll> Choices(std::uint8_t kind, std::uint8_t& snmpPollCount, int visits) {
  std::vector<Poll> polls;
  for (int visit = 0; visit < visits; ++visit) {
    polls.push_back(ChoosePoll(kind, static_cast<std::uint8_t>(visit), snmpPollCount));
  }
  return polls;
}

// Even visits get the SNMP probe and odd visits the VEX request.
TEST(ChoosePollTest, UnclassifiedUnitAlternatesSnmpAndVexProbes) {
  std::uint8_t count = 7;
  EXPECT_EQ(Choices(status::kKindUnknown, count, 4),
            (std::vector{Poll::kDetectionProbe, Poll::kVexStatus, Poll::kDetectionProbe, Poll::kVexStatus}));
  // Probing leaves the counter untouched.
  EXPECT_EQ(count, 7);
}

// Counts 1 to 4 give full polls and 5 a short one, then 6 to 9 full and 10 short.
TEST(ChoosePollTest, SnmpUnitsGetFourFullPollsThenOneShort) {
  for (std::uint8_t kind : {status::kKindEnterpriseCard, status::kKindUpsMibAgent}) {
    std::uint8_t count = 0;
    EXPECT_EQ(Choices(kind, count, 10), (std::vector{F, F, F, F, S, F, F, F, F, S}));
    EXPECT_EQ(count, 10);
  }
}

TEST(ChoosePollTest, WrapOfSnmpPollCountGivesTwoShortPollsInARow) {
  std::uint8_t count = 250;  // counts 251..255, then 0..5
  // 255 and 0 are both multiples of 5, hence two short polls in a row.
  EXPECT_EQ(Choices(status::kKindUpsMibAgent, count, 11), (std::vector{F, F, F, F, S, S, F, F, F, F, S}));
  EXPECT_EQ(count, 5);
}

TEST(ChoosePollTest, VexUnitAlwaysGetsTheVexStatusRequest) {
  std::uint8_t count = 3;
  EXPECT_EQ(Choices(status::kKindVex, count, 3), (std::vector{Poll::kVexStatus, Poll::kVexStatus, Poll::kVexStatus}));
  EXPECT_EQ(count, 3);
}

TEST(ChoosePollTest, UnknownKindValueGetsNothing) {
  std::uint8_t count = 0;
  // Kind 4 has no poll, and the counter stays as it was.
  EXPECT_EQ(ChoosePoll(4, 0, count), Poll::kNone);
  EXPECT_EQ(count, 0);
}

// Over ticks of the agent: exactly one datagram per tick, as the unit's kind says.
class PollTicksTest : public testing::UnitsFixture {
 protected:
  // Ticks n times on the one listed unit and returns each tick's datagram.
  std::vector<testing::SentDatagram> TickOnce(int n) {
    // sent is cleared before every tick so front() is that tick's datagram alone; a tick that
    // sends nothing is left out, making the result shorter than n.
    std::vector<testing::SentDatagram> perTick;
    for (int i = 0; i < n; ++i) {
      endpoint.sent.clear();
      Tick();
      EXPECT_EQ(endpoint.sent.size(), 1u) << "tick " << i;
      if (!endpoint.sent.empty()) perTick.push_back(endpoint.sent.front());
    }
    return perTick;
  }
};

TEST_F(PollTicksTest, UnclassifiedUnitIsProbedBySnmpAndVexInTurn) {
  StartWithUnits(1);
  const auto sent = TickOnce(4);
  ASSERT_EQ(sent.size(), 4u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].host, "127.0.0.1");
    // Even ticks must carry the probe to the SNMP port, odd ticks the VEX request to the VEX port.
    EXPECT_EQ(sent[i].port, i % 2 == 0 ? kSnmpPort : kVexPort);
    EXPECT_EQ(sent[i].bytes, i % 2 == 0 ? golden::kDetectionProbe : golden::kVexStatusRequest);
  }
}

TEST_F(PollTicksTest, SnmpUnitsWrapTheirPollCountWithTwoShortPolls) {
  for (std::uint8_t kind : {status::kKindEnterpriseCard, status::kKindUpsMibAgent}) {
    StartWithUnits(1);
    SetKind(0, kind);
    agent->Record(0).SnmpPollCount = 252;  // counts 253 F, 254 F, 255 S, 0 S, 1 F
    const auto sent = TickOnce(5);
    ASSERT_EQ(sent.size(), 5u);
    const golden::Datagram* expected[] = {&golden::kFullStatusPoll, &golden::kFullStatusPoll, &golden::kShortStatusPoll,
                                       &golden::kShortStatusPoll, &golden::kFullStatusPoll};
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].port, kSnmpPort);
      EXPECT_EQ(sent[i].bytes, *expected[i]) << "tick " << i;
    }
    // Five advances from 252 wrap through 255 to 1.
    EXPECT_EQ(agent->Record(0).SnmpPollCount, 1);
  }
}

TEST_F(PollTicksTest, VexUnitGetsTheVexStatusRequestEveryTick) {
  StartWithUnits(1);
  SetKind(0, status::kKindVex);
  for (const auto& datagram : TickOnce(3)) {
    EXPECT_EQ(datagram.port, kVexPort);
    EXPECT_EQ(datagram.bytes, golden::kVexStatusRequest);
  }
  // VEX polling leaves the counter at its starting 0.
  EXPECT_EQ(agent->Record(0).SnmpPollCount, 0);
}

TEST_F(PollTicksTest, EmptyListSendsNothing) {
  Start({});
  Tick(3);
  EXPECT_TRUE(endpoint.sent.empty());
  // Record(0) is read even with no units listed, and three ticks leave its counter at 0.
  EXPECT_EQ(agent->Record(0).SnmpPollCount, 0);
}

}  // namespace
}  // namespace kestra::requests
