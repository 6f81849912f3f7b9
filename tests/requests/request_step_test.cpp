// Commands through the tick: the redirect to the command's unit, the code-5
// follow-up poll, commands that send nothing, and the sound handling of
// targets, parameters and addresses that name nothing to send to.
#include <gtest/gtest.h>

#include "requests/request.h"
#include "status/ups_status_record.h"
#include "support/agent_requests.h"
#include "support/units_fixture.h"

namespace kestra::requests {
namespace {

namespace golden = testing;
using Hosts = std::vector<std::string>;

class RequestStepTest : public testing::UnitsFixture {
 protected:
  void StartWithKind(std::size_t units, std::uint8_t kind) {
    StartWithUnits(units);
    for (std::size_t i = 0; i < units; ++i) SetKind(i, kind);
  }
};

TEST_F(RequestStepTest, CommandRedirectsTheTickAndTheRoundRobinGoesOnAfterIt) {
  StartWithKind(5, status::kKindUpsMibAgent);
  agent->CurrentIndex = 1;
  PostCommand(8, 3);
  Tick(5);
  EXPECT_EQ(SentHosts(), (Hosts{"127.0.0.4", "127.0.0.5", "127.0.0.1", "127.0.0.2", "127.0.0.3"}));
  EXPECT_EQ(endpoint.sent[0].bytes, golden::TestCommand(2));
  EXPECT_EQ(endpoint.sent[1].bytes, golden::kFullStatusPoll);
  EXPECT_EQ(agent->Command.CommandCode, 0);
}

TEST_F(RequestStepTest, CommandForTheCurrentUnitReplacesItsPoll) {
  StartWithKind(2, status::kKindVex);
  PostCommand(12, 0, 1);
  Tick();
  ASSERT_EQ(endpoint.sent.size(), 1u);
  EXPECT_EQ(endpoint.sent[0].host, "127.0.0.1");
  EXPECT_EQ(endpoint.sent[0].port, kVexPort);
  EXPECT_EQ(endpoint.sent[0].bytes, golden::VexCommand({0x02, 0x01}));
}

// With four or more units the command's unit gets exactly the command at T
// and its ordinary poll at T+4.
TEST_F(RequestStepTest, SelfTestIsFollowedByOnePollOfItsUnitFourTicksLater) {
  const struct {
    std::uint8_t kind;
    golden::Datagram command;
    golden::Datagram poll;
  } cases[] = {
      {status::kKindUpsMibAgent, golden::TestCommand(3), golden::kFullStatusPoll},
      {status::kKindVex, golden::VexCommand({0x01}), golden::kVexStatusRequest},
  };
  for (const auto& c : cases) {
    StartWithKind(4, c.kind);
    PostCommand(5, 2);
    std::vector<int> codes;
    for (int tick = 0; tick < 6; ++tick) {
      Tick();
      codes.push_back(agent->Command.CommandCode);
    }
    EXPECT_EQ(SentHosts(), (Hosts{"127.0.0.3", "127.0.0.4", "127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}));
    EXPECT_EQ(codes, (std::vector{4, 3, 2, 1, 0, 0}));
    EXPECT_EQ(endpoint.sent[0].bytes, c.command);
    EXPECT_EQ(endpoint.sent[4].bytes, c.poll);
  }
}

TEST_F(RequestStepTest, CommandsThatHaveNoMessageForTheUnitSendNothing) {
  const struct {
    std::uint8_t kind;
    std::uint8_t code;
  } cases[] = {
      {status::kKindUnknown, 5},  {status::kKindUnknown, 6},  {status::kKindUnknown, 7},
      {status::kKindUnknown, 8},  {status::kKindUnknown, 9},  {status::kKindUnknown, 10},
      {status::kKindUnknown, 11}, {status::kKindUnknown, 12}, {status::kKindUnknown, 13},
      {status::kKindVex, 6},      {status::kKindVex, 11},
  };
  for (const auto& c : cases) {
    StartWithKind(3, c.kind);
    PostCommand(c.code, 1, 1);
    Tick();
    EXPECT_TRUE(endpoint.sent.empty()) << int{c.kind} << "/" << int{c.code};
    EXPECT_EQ(agent->CurrentIndex, 2) << "the round robin goes on after the command's unit";
    EXPECT_EQ(agent->Command.CommandCode, c.code == 5 ? 4 : 0);
  }
}

TEST_F(RequestStepTest, NewCommandReplacesARunningSelfTestCountdown) {
  StartWithKind(4, status::kKindEnterpriseCard);
  PostCommand(5, 2);
  Tick(2);
  PostCommand(8, 1);
  Tick(3);
  // Without the second command the fifth tick would have been unit 2's follow-up poll.
  EXPECT_EQ(SentHosts(), (Hosts{"127.0.0.3", "127.0.0.4", "127.0.0.2", "127.0.0.3", "127.0.0.4"}));
  EXPECT_EQ(endpoint.sent[2].bytes, golden::TestCommand(2));
  EXPECT_EQ(agent->Command.CommandCode, 0);
}

TEST_F(RequestStepTest, EmptyListSendsNothingAndTheSelfTestCountsDown) {
  Start({});
  PostCommand(5, 0);
  std::vector<int> codes;
  for (int tick = 0; tick < 6; ++tick) {
    Tick();
    codes.push_back(agent->Command.CommandCode);
  }
  EXPECT_EQ(codes, (std::vector{4, 3, 2, 1, 0, 0}));
  EXPECT_TRUE(endpoint.sent.empty());
}

// Counting an unsent code 13 down would make it code 12, then 11, ...: other
// commands for the same unit once a unit is listed.
TEST_F(RequestStepTest, EmptyListDropsOtherCommandsInsteadOfCountingThemDown) {
  Start({});
  PostCommand(13, 0);
  Tick();
  EXPECT_EQ(agent->Command.CommandCode, 0);
  EXPECT_EQ(ReportsContaining("command 13 for unit 0 dropped"), 1u);
}

TEST_F(RequestStepTest, EmptyListDropsEveryCodeFrom6To13) {
  Start({});
  for (std::uint8_t code = 6; code <= 13; ++code) {
    PostCommand(code, 0);
    Tick();
    EXPECT_EQ(agent->Command.CommandCode, 0) << "code " << int{code};
  }
  EXPECT_TRUE(endpoint.sent.empty());
}

TEST_F(RequestStepTest, TargetBeyondTheListIsDroppedAndTheTickPollsAsUsual) {
  StartWithKind(3, status::kKindUpsMibAgent);
  PostCommand(8, 3);
  Tick();
  PostCommand(7, 200);
  Tick();
  EXPECT_EQ(SentHosts(), (Hosts{"127.0.0.1", "127.0.0.2"}));
  EXPECT_EQ(endpoint.sent[0].bytes, golden::kFullStatusPoll);
  EXPECT_EQ(agent->Command.CommandCode, 0);
  EXPECT_EQ(ReportsContaining("dropped: IPList has 3 entries"), 1u) << "reported once per episode";

  PostCommand(8, 0);  // a good command ends the episode
  Tick();
  PostCommand(8, 64);
  Tick();
  EXPECT_EQ(ReportsContaining("dropped: IPList has 3 entries"), 2u);
}

// The list shrank during a self-test countdown: its follow-up names no unit.
TEST_F(RequestStepTest, FollowUpPollOfAUnitNoLongerListedIsDropped) {
  StartWithKind(2, status::kKindUpsMibAgent);
  agent->Command = {1, 5, 0};
  Tick();
  EXPECT_EQ(SentHosts(), Hosts{"127.0.0.1"});
  EXPECT_EQ(agent->Command.CommandCode, 0);
  EXPECT_EQ(ReportsContaining("follow-up poll for unit 5 dropped"), 1u);
}

TEST_F(RequestStepTest, Code10WithAnUnknownParameterSendsNothing) {
  for (std::uint8_t kind : {status::kKindVex, status::kKindEnterpriseCard}) {
    StartWithKind(2, kind);
    PostCommand(10, 0, 3);
    Tick();
    PostCommand(10, 0, 255);
    Tick();
    EXPECT_TRUE(endpoint.sent.empty());
    EXPECT_EQ(agent->Command.CommandCode, 0);
  }
  // One episode: no command was carried out in between.
  EXPECT_EQ(ReportsContaining("is not 0, 1 or 2"), 1u);
}

TEST_F(RequestStepTest, UnusableAddressesAreSkippedAndReportedOncePerEntry) {
  Start({"0.0.0.0", "ups.example", "127.0.0.1", "", "127.0.0.256"});
  Tick(9);  // units 0 to 4, then 0 to 3 (tick 10 would be the monthly housekeeping's)
  EXPECT_EQ(SentHosts(), (Hosts{"127.0.0.1", "127.0.0.1"}));
  EXPECT_EQ(ReportsContaining("is no IPv4 address"), 4u);
  EXPECT_EQ(agent->CurrentIndex, 4) << "the round robin went on";

  PostCommand(8, 0);
  Tick();
  EXPECT_EQ(endpoint.sent.size(), 2u) << "no command to an unusable address either";
}

}  // namespace
}  // namespace kestra::requests
