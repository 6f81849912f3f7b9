/*
 * Drives the simulated SNMP agent through AnswerSnmp with canned request datagrams, then checks
 * the raw reply bytes, their decoded form, and what the Answer records. The fixture parses one
 * scenario of six units, and each test builds its own SimUnit from it by index, so state such as a
 * running test stays inside that unit. Replies are checked byte for byte against golden datagrams,
 * or after DecodeSnmpMessage, with Reply and Number turning a datagram into a message and a
 * message into an integer looked up by OID text. The second passed to AnswerSnmp drives the
 * scenario's timeline and the length of commanded tests.
 */
#include "devtools/sim/snmp_agent.h"

#include <gtest/gtest.h>

#include "devtools/sim/snmp_message.h"
#include "devtools/sim/ups_mib.h"
#include "support/agent_requests.h"

namespace kestra::sim {
namespace {

using testing::Datagram;

// The order of the units is the index that Unit() takes: 0 ups, 1 card, 2 plain, 3 nul, 4 quiet, 5
// private. The tests name units by these numbers only. The nul unit's sysname ends in an escaped
// zero byte, and the single timed line changes unit ups from second 20.
constexpr const char* kScenario =
    "unit ups ups-mib\n"
    "unit card vendor-card\n"
    "unit plain plain-snmp\n"
    "unit nul ups-mib sysname=\"Sim UPS Agent\\x00\"\n"
    "unit quiet ups-mib answering=no\n"
    "unit private ups-mib community=secret\n"
    "at 20 ups input_voltage=0 output_source=battery charge=60\n";

class SnmpAgentTest : public ::testing::Test {
 protected:
  // A parse failure is reported with the parser's error text, but it does not stop the test.
  SnmpAgentTest() { Load(kScenario); }

  // Parses into the fixture's scenario; the test with the 100-byte model takes unit 0 afterwards
  // to be the unit this text declares.
  void Load(const std::string& text) {
    std::string error;
    EXPECT_TRUE(ParseScenario(text, scenario, error)) << error;
  }

  // A new SimUnit for the unit at `index` of the current scenario, so each call starts from that
  // unit's configured state.
  SimUnit Unit(std::size_t index) const { return SimUnit(scenario, index); }

  // The unit's reply to `request`, decoded.
  static SnmpMessage Reply(SimUnit& unit, const Datagram& request, double second = 0) {
    const Answer answer = AnswerSnmp(unit, request, second);
    // A dropped request fails the test and yields an empty message, so the checks after it fail on
    // default fields instead of dereferencing nothing.
    if (!answer.reply) {
      ADD_FAILURE() << "no reply: " << answer.summary;
      return {};
    }
    const std::optional<SnmpMessage> reply = DecodeSnmpMessage(*answer.reply);
    // The hex dump only feeds the failure message; value_or still hands callers an empty message
    // to keep running.
    if (!reply) ADD_FAILURE() << "malformed reply " << HexText(*answer.reply);
    return reply.value_or(SnmpMessage{});
  }

  // Returns the first binding whose name, as dotted text, equals `oid` and whose content decodes
  // as an integer; a matching name that fails to decode is skipped and the search goes on. Returns
  // -1, with a failure, when no binding qualifies.
  static std::int64_t Number(const SnmpMessage& reply, const char* oid) {
    for (const VarBind& binding : reply.bindings) {
      std::int64_t number = 0;
      if (ber::OidText(binding.name) == oid && ber::DecodeInteger(binding.value.content, number)) return number;
    }
    ADD_FAILURE() << "no number for " << oid;
    return -1;
  }

  Scenario scenario;
};

// The reply a standard agent gives to the detection probe: sysName last.
TEST_F(SnmpAgentTest, AnswersTheDetectionProbeWithItsSysName) {
  // Compared whole, so any change in length encoding, field order or community shows up here; unit
  // 0 sets no sysname, so this is the default one.
  const Datagram golden = {
      0x30, 0x36,                                      // Message SEQUENCE, 54 bytes
      0x02, 0x01, 0x00,                                // version 0
      0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',        // community
      0xA2, 0x29,                                      // GetResponse-PDU, 41 bytes
      0x02, 0x04, 0x67, 0x47, 0x70, 0x03,              // the probe's request-id
      0x02, 0x01, 0x00, 0x02, 0x01, 0x00,              // noError, index 0
      0x30, 0x1B, 0x30, 0x19,                          // bindings; one binding
      0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00,  // sysName.0
      0x04, 0x0D, 'S', 'i', 'm', ' ', 'U', 'P', 'S', ' ', 'A', 'g', 'e', 'n', 't',
  };
  SimUnit unit = Unit(0);
  EXPECT_EQ(AnswerSnmp(unit, testing::kDetectionProbe, 0).reply, golden);
}

// What the agent classifies by: the last bytes of the probe's answer.
TEST_F(SnmpAgentTest, SysNameTailsFollowTheUnitKind) {
  // Each case pairs a unit index from kScenario with the bytes its reply must end in. Case 3 is
  // built with an explicit length of 8 so that the zero byte stays in; a plain literal would stop
  // at 7.
  const struct {
    std::size_t unit;
    std::string tail;
  } cases[] = {{0, "S Agent"}, {1, "velmora"}, {2, "sim-ups"}, {3, std::string("S Agent\0", 8)}};
  for (const auto& c : cases) {
    SimUnit unit = Unit(c.unit);
    // value_or gives an empty reply when the unit drops the probe, so ASSERT_GE fails before any
    // indexing.
    const ber::Bytes reply = AnswerSnmp(unit, testing::kDetectionProbe, 0).reply.value_or(ber::Bytes{});
    ASSERT_GE(reply.size(), c.tail.size());
    EXPECT_EQ(std::string(reply.end() - static_cast<long>(c.tail.size()), reply.end()), c.tail) << c.unit;
    // These replies fit a one-byte outer length: byte 1 plus the two header bytes gives the whole
    // size.
    EXPECT_EQ(reply[1] + 2u, reply.size()) << "one-byte outer length filling the datagram";
  }
}

TEST_F(SnmpAgentTest, FullStatusPollGetsAWellFormedLongFormResponse) {
  SimUnit unit = Unit(0);
  const Answer answer = AnswerSnmp(unit, testing::kFullStatusPoll, 0);
  ASSERT_TRUE(answer.reply);
  const ber::Bytes& bytes = *answer.reply;
  EXPECT_EQ(bytes[0], 0x30);
  // 0x81 means one length byte follows, so the header is three bytes, and byte 2 plus 3 gives the
  // size.
  EXPECT_EQ(bytes[1], 0x81) << "two-byte outer length";
  EXPECT_EQ(bytes[2] + 3u, bytes.size()) << "the outer length covers the datagram exactly";

  const std::optional<SnmpMessage> reply = DecodeSnmpMessage(bytes);
  ASSERT_TRUE(reply);
  EXPECT_EQ(EncodeSnmpMessage(*reply), bytes) << "every length in its shortest form";
  EXPECT_EQ(reply->pduType, ber::kGetResponse);
  // The request-id is echoed from kFullStatusPoll.
  EXPECT_EQ(reply->requestId, 4);
  EXPECT_EQ(reply->errorStatus, kNoError);
  // The poll itself carries errorIndex 1; the reply sets 0 and does not echo it.
  EXPECT_EQ(reply->errorIndex, 0);
  const std::optional<SnmpMessage> request = DecodeSnmpMessage(testing::kFullStatusPoll);
  // Bindings come back in the request's count and order, so the table below can address them by
  // position.
  ASSERT_EQ(reply->bindings.size(), request->bindings.size());
  for (std::size_t i = 0; i < reply->bindings.size(); ++i) EXPECT_EQ(reply->bindings[i].name, request->bindings[i].name);

  // RFC 1628 units and types for the default values.
  const struct {
    std::size_t index;
    std::uint8_t tag;
    ber::Bytes content;
  } values[] = {
      {0, ber::kOctetString, {'S', 'i', 'm', ' ', 'U', 'P', 'S', ' ', '1', '5', '0', '0'}},  // upsIdentModel
      {1, ber::kInteger, {100}},         // upsEstimatedChargeRemaining, percent
      {2, ber::kInteger, {28}},          // upsBatteryTemperature, degrees
      {3, ber::kInteger, {0x01, 0xF4}},  // upsInputFrequency, 500 tenths of a hertz
      {4, ber::kInteger, {0x00, 0xE6}},  // upsInputVoltage, 230 V
      {5, ber::kInteger, {3}},           // upsOutputSource normal
      {6, ber::kInteger, {0x01, 0xF4}},  // upsOutputFrequency
      {7, ber::kInteger, {0x00, 0xE6}},  // upsOutputVoltage
      {8, ber::kInteger, {35}},          // upsOutputPercentLoad
      {9, ber::kGauge32, {0}},           // upsAlarmsPresent
      {10, ber::kInteger, {0x00, 0xE6}}, // upsConfigInputVoltage
      {11, ber::kInteger, {2}},          // upsBatteryStatus batteryNormal
  };
  // Each value is compared as tag plus content, so a correct number under the wrong type fails.
  // 230 takes two content bytes because its single byte would have the top bit set, and a leading
  // zero keeps it positive.
  for (const auto& v : values) EXPECT_EQ(reply->bindings[v.index].value, (ber::Value{v.tag, v.content})) << v.index;
}

// Past 258 bytes the content length exceeds 255 and needs two length bytes (0x82), which makes the
// header four bytes.
TEST_F(SnmpAgentTest, ResponsesOfMoreThan258BytesTakeAThreeByteOuterLength) {
  Load("unit big ups-mib model=" + std::string(100, 'm') + "\n");
  SimUnit unit(scenario, 0);
  const ber::Bytes bytes = AnswerSnmp(unit, testing::kFullStatusPoll, 0).reply.value_or(ber::Bytes{});
  ASSERT_GT(bytes.size(), 258u);
  EXPECT_EQ(bytes[1], 0x82);
  EXPECT_EQ(bytes[2] * 256u + bytes[3] + 4u, bytes.size());
}

TEST_F(SnmpAgentTest, ShortStatusPollGetsAShortFormResponse) {
  SimUnit unit = Unit(0);
  const ber::Bytes bytes = AnswerSnmp(unit, testing::kShortStatusPoll, 0).reply.value_or(ber::Bytes{});
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes[1] + 2u, bytes.size());
  // Unit 0 sets nothing in kScenario, so 45 is the agent's default for this object.
  EXPECT_EQ(Number(*DecodeSnmpMessage(bytes), "1.3.6.1.2.1.33.1.2.3.0"), 45);
}

// The same unit is asked at two seconds. The change at 20 applies from 20 inclusive: 19.9 still
// reads 230 V, and 20 reads the new voltage, source and charge.
TEST_F(SnmpAgentTest, ValuesFollowTheScenarioTimeline) {
  SimUnit unit = Unit(0);
  const SnmpMessage before = Reply(unit, testing::kFullStatusPoll, 19.9);
  const SnmpMessage after = Reply(unit, testing::kFullStatusPoll, 20);
  EXPECT_EQ(Number(before, "1.3.6.1.2.1.33.1.3.3.1.3.1"), 230);
  EXPECT_EQ(Number(after, "1.3.6.1.2.1.33.1.3.3.1.3.1"), 0);
  EXPECT_EQ(Number(after, "1.3.6.1.2.1.33.1.4.1.0"), 5);  // battery
  EXPECT_EQ(Number(after, "1.3.6.1.2.1.33.1.2.4.0"), 60);
}

// RFC 1157 4.1.2: the first unknown object fails the whole request.
TEST_F(SnmpAgentTest, UnknownObjectGivesNoSuchNameAtItsIndex) {
  // The bindings are sysName, an unknown object at position 2, and a known object at 3. errorIndex
  // counts from 1, and the known object after the unknown one does not clear the error.
  SnmpMessage request = *DecodeSnmpMessage(testing::kDetectionProbe);
  request.bindings.push_back({{1, 3, 6, 1, 2, 1, 1, 99, 0}, ber::NullValue()});
  request.bindings.push_back({{1, 3, 6, 1, 2, 1, 33, 1, 2, 4, 0}, ber::NullValue()});
  SimUnit unit = Unit(0);
  const SnmpMessage reply = Reply(unit, EncodeSnmpMessage(request));
  EXPECT_EQ(reply.errorStatus, kNoSuchName);
  EXPECT_EQ(reply.errorIndex, 2);
  // The echoed bindings keep the request's Null values; nothing is partly answered.
  EXPECT_EQ(reply.bindings, request.bindings) << "the request's bindings come back unchanged";
}

TEST_F(SnmpAgentTest, DropsWhatARealAgentWouldNotAnswer) {
  // Each altered message changes one field of a probe that is otherwise answered, so that field
  // alone makes the unit drop it.
  SnmpMessage v2c = *DecodeSnmpMessage(testing::kDetectionProbe);
  v2c.version = 1;
  SnmpMessage getNext = *DecodeSnmpMessage(testing::kDetectionProbe);
  getNext.pduType = ber::kGetNextRequest;
  const struct {
    std::size_t unit;
    Datagram request;
  } cases[] = {
      {5, testing::kDetectionProbe},      // community "public" against "secret"
      {4, testing::kDetectionProbe},      // a unit that is not answering
      {0, EncodeSnmpMessage(v2c)},        // SNMPv2c
      {0, EncodeSnmpMessage(getNext)},    // not served
      {0, Datagram{0x30, 0x03, 0x02, 0x01}},  // malformed
  };
  // No case may yield a reply or a recorded command. Every summary is scanned for unit 5's
  // configured community.
  for (const auto& c : cases) {
    SimUnit unit = Unit(c.unit);
    const Answer answer = AnswerSnmp(unit, c.request, 0);
    EXPECT_FALSE(answer.reply) << answer.summary;
    EXPECT_FALSE(answer.command);
    EXPECT_EQ(answer.summary.find("secret"), std::string::npos) << "never the community in a log";
  }
}

// RFC 1628: a running test is an alarm present (upsAlarmTestInProgress).
TEST_F(SnmpAgentTest, GeneralTestRaisesOneAlarmForItsDuration) {
  // The test starts at second 5. The alarm holds at 5 and at 14.9 and is gone at 15, so on unit 0
  // it lasts 10 seconds, with the end excluded.
  SimUnit unit = Unit(0);
  const Answer answer = AnswerSnmp(unit, testing::TestCommand(3), 5);
  ASSERT_TRUE(answer.reply);
  const SnmpMessage reply = *DecodeSnmpMessage(*answer.reply);
  EXPECT_EQ(reply.errorStatus, kNoError);
  // A successful set echoes the request's bindings exactly.
  EXPECT_EQ(reply.bindings, DecodeSnmpMessage(testing::TestCommand(3))->bindings);
  // The recorded command gives the object's name, the value set as OID text, and the outcome.
  EXPECT_EQ(answer.command, "SetRequest upsTestId.0=1.3.6.1.2.1.33.1.7.7.3 -> noError");

  EXPECT_EQ(Number(Reply(unit, testing::kFullStatusPoll, 5), "1.3.6.1.2.1.33.1.6.1.0"), 1);
  EXPECT_EQ(Number(Reply(unit, testing::kFullStatusPoll, 14.9), "1.3.6.1.2.1.33.1.6.1.0"), 1);
  EXPECT_EQ(Number(Reply(unit, testing::kFullStatusPoll, 15), "1.3.6.1.2.1.33.1.6.1.0"), 0);
}

TEST_F(SnmpAgentTest, AbortEndsTheTestAndUpsTestIdTellsTheLastOne) {
  SimUnit unit = Unit(0);
  // Test 5 starts at second 0 and TestCommand(2) follows at second 1; by second 2 no alarm is
  // left. testId keeps the last OID set, not the one of the test it ended.
  AnswerSnmp(unit, testing::TestCommand(5), 0);
  AnswerSnmp(unit, testing::TestCommand(2), 1);
  EXPECT_EQ(Number(Reply(unit, testing::kFullStatusPoll, 2), "1.3.6.1.2.1.33.1.6.1.0"), 0);
  EXPECT_EQ(ber::OidText(unit.testId()), "1.3.6.1.2.1.33.1.7.7.2");
}

TEST_F(SnmpAgentTest, EnterpriseCommandsAreTakenByTheVendorCardOnly) {
  const Datagram command = testing::EnterpriseCommand(7, 0xB0);
  SimUnit card = Unit(1);
  // Both units record the set. Only the card answers noError, while unit 0 refuses it with
  // noSuchName at index 1.
  const Answer taken = AnswerSnmp(card, command, 0);
  EXPECT_EQ(DecodeSnmpMessage(*taken.reply)->errorStatus, kNoError);
  EXPECT_EQ(taken.command, "SetRequest 1.3.6.1.4.1.935.1.1.1.6.2.7.0=2 -> noError");

  SimUnit standard = Unit(0);
  const Answer refused = AnswerSnmp(standard, command, 0);
  const SnmpMessage reply = *DecodeSnmpMessage(*refused.reply);
  EXPECT_EQ(reply.errorStatus, kNoSuchName);
  EXPECT_EQ(reply.errorIndex, 1);
  EXPECT_EQ(refused.command, "SetRequest 1.3.6.1.4.1.935.1.1.1.6.2.7.0=2 -> noSuchName") << "recorded all the same";
}

TEST_F(SnmpAgentTest, SetRefusesBadTestValuesAndReadOnlyObjects) {
  // Each case swaps the bindings of a valid test command for one binding and sends it to a fresh
  // unit. The error index 1 blames that binding, and no test may have started. An INTEGER, an OID
  // outside the test branch and a short prefix OID give badValue. Setting sysName.0, which the
  // probe only reads, gives noSuchName.
  SnmpMessage request = *DecodeSnmpMessage(testing::TestCommand(3));
  const struct {
    VarBind binding;
    std::int64_t status;
  } cases[] = {
      {{kUpsTestId, ber::IntegerValue(3)}, kBadValue},
      {{kUpsTestId, ber::ObjectIdValue({1, 3, 6, 1, 2, 1, 33, 1, 7, 7, 9})}, kBadValue},
      {{kUpsTestId, ber::ObjectIdValue({1, 3, 6, 1})}, kBadValue},
      {{{1, 3, 6, 1, 2, 1, 1, 5, 0}, ber::OctetStringValue("x")}, kNoSuchName},
  };
  for (const auto& c : cases) {
    request.bindings = {c.binding};
    SimUnit unit = Unit(0);
    const SnmpMessage reply = Reply(unit, EncodeSnmpMessage(request));
    EXPECT_EQ(reply.errorStatus, c.status) << BindingsText(request.bindings);
    EXPECT_EQ(reply.errorIndex, 1);
    EXPECT_FALSE(unit.Testing(0));
  }
}

TEST_F(SnmpAgentTest, AnswerTooLargeForOneFrameBecomesTooBig) {
  SnmpMessage request = *DecodeSnmpMessage(testing::kDetectionProbe);
  // 200 copies of sysName.0 ask for more than one frame holds. The agent answers tooBig with index
  // 0 and neither drops the request nor truncates the reply.
  request.bindings.assign(200, request.bindings[0]);  // 200 sysNames
  SimUnit unit = Unit(0);
  const SnmpMessage reply = Reply(unit, EncodeSnmpMessage(request));
  EXPECT_EQ(reply.errorStatus, kTooBig);
  EXPECT_EQ(reply.errorIndex, 0);
}

}  // namespace
}  // namespace kestra::sim
