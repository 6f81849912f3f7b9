/*
 * Checks DecodeSnmpMessage and EncodeSnmpMessage on the canned agent requests: the fields of the
 * full status poll, byte-exact round trips of the short requests, rejection of every truncated or
 * extended datagram, and refusal of trap PDUs and constructed binding values.
 */
#include "devtools/sim/snmp_message.h"

#include <gtest/gtest.h>

#include "support/agent_requests.h"

namespace kestra::sim {
namespace {

using testing::Datagram;

TEST(SnmpMessageTest, DecodesTheFullStatusPoll) {
  const std::optional<SnmpMessage> message = DecodeSnmpMessage(testing::kFullStatusPoll);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->version, 0);
  EXPECT_EQ(message->community, "public");
  EXPECT_EQ(message->pduType, ber::kGetRequest);
  EXPECT_EQ(message->requestId, 4);
  EXPECT_EQ(message->errorStatus, 0);
  // The request carries errorIndex 1, and the decoder keeps it as sent.
  EXPECT_EQ(message->errorIndex, 1);
  const char* const names[] = {
      "1.3.6.1.2.1.33.1.1.2.0",     "1.3.6.1.2.1.33.1.2.4.0", "1.3.6.1.2.1.33.1.2.7.0",
      "1.3.6.1.2.1.33.1.3.3.1.2.1", "1.3.6.1.2.1.33.1.3.3.1.3.1", "1.3.6.1.2.1.33.1.4.1.0",
      "1.3.6.1.2.1.33.1.4.2.0",     "1.3.6.1.2.1.33.1.4.4.1.2.1", "1.3.6.1.2.1.33.1.4.4.1.5.1",
      "1.3.6.1.2.1.33.1.6.1.0",     "1.3.6.1.2.1.33.1.9.1.0", "1.3.6.1.2.1.33.1.2.1.0"};
  ASSERT_EQ(message->bindings.size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(ber::OidText(message->bindings[i].name), names[i]);
    EXPECT_EQ(message->bindings[i].value, ber::NullValue());
  }
}

// The agent's short-form requests are minimal BER, so decoding and encoding
// again gives the same bytes.
TEST(SnmpMessageTest, ShortRequestsEncodeBackToTheirOwnBytes) {
  const Datagram requests[] = {testing::kDetectionProbe, testing::kShortStatusPoll, testing::TestCommand(3),
                               testing::EnterpriseCommand(7, 0xB0)};
  for (const Datagram& request : requests) {
    const std::optional<SnmpMessage> message = DecodeSnmpMessage(request);
    ASSERT_TRUE(message);
    EXPECT_EQ(EncodeSnmpMessage(*message), request);
  }
}

TEST(SnmpMessageTest, EveryTruncationAndAnyTrailingByteIsRejected) {
  const Datagram& poll = testing::kFullStatusPoll;
  // Every proper prefix, the empty one included, must fail, so a decoder that stopped early or
  // trusted a shorter outer length would be caught.
  for (std::size_t size = 0; size < poll.size(); ++size) {
    EXPECT_FALSE(DecodeSnmpMessage(std::span(poll).first(size))) << size << " bytes";
  }
  Datagram longer = poll;
  // A single byte past the outer length must fail too.
  longer.push_back(0x00);
  EXPECT_FALSE(DecodeSnmpMessage(longer));
}

TEST(SnmpMessageTest, RejectsTrapsAndConstructedValues) {
  SnmpMessage message;
  message.community = "public";
  message.bindings.push_back({{1, 3, 6, 1}, ber::NullValue()});
  Datagram bytes = EncodeSnmpMessage(message);
  // The offset is 2 header bytes plus 3 for the version plus 8 for the six-byte community.
  ASSERT_EQ(bytes[13], ber::kGetRequest);  // after sequence, version and community
  bytes[13] = 0xA4;                        // Trap-PDU
  EXPECT_FALSE(DecodeSnmpMessage(bytes));

  // Tag 0x30 is a constructed SEQUENCE with empty content; it encodes as given but must be refused
  // on decoding.
  message.bindings[0].value = {0x30, {}};
  EXPECT_FALSE(DecodeSnmpMessage(EncodeSnmpMessage(message)));
}

}  // namespace
}  // namespace kestra::sim
