/*
 * Table tests for the byte-level checks on a received datagram. They check whether it ends with
 * the identity tag or the agent tag, and whether its outer SEQUENCE header and length agree with
 * its size under the short, 0x81 or 0x82 rules. Each case lists the expected answer of every
 * check, so one datagram pins several functions at once.
 */
#include "responses/classification.h"

#include <gtest/gtest.h>

#include "support/golden_replies.h"

namespace kestra::responses {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::TextBytes;

// Puts a five-byte SEQUENCE header and INTEGER element before the tail, so the tag cases also run
// on message-shaped input; the 0x05 length byte is not kept in step with the tail.
Bytes Message(const Bytes& tail) { return Concat({{0x30, 0x05, 0x02, 0x01, 0x00}, tail}); }

// The identity tag must be the very last bytes. The agent tag may be followed by one trailing byte
// but not two. Neither check needs an SNMP header, and input that is shorter than a tag or empty
// matches neither.
TEST(ClassificationTest, TagsAtTheEnd) {
  const struct {
    const char* what;
    Bytes datagram;
    bool identity, agent;
  } cases[] = {
      {"identity tag ends it", Message(TextBytes("velmora")), true, false},
      {"identity tag one byte earlier", Message(TextBytes("velmora!")), false, false},
      {"agent tag ends it", Message(TextBytes("S Agent")), false, true},
      {"agent tag and one byte", Message(TextBytes(std::string_view("S Agent\0", 8))), false, true},
      {"agent tag and two bytes", Message(TextBytes(std::string_view("S Agent\0\0", 9))), false, false},
      {"tag alone", TextBytes("velmora"), true, false},
      {"shorter than a tag", TextBytes("mora"), false, false},
      {"empty", Bytes{}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EndsWithIdentityTag(c.datagram), c.identity) << c.what;
    EXPECT_EQ(EndsWithAgentTag(c.datagram), c.agent) << c.what;
  }
}

// Short form needs byte 1 plus 2 to equal the size, e.g. 0x03 + 2 = 5. The 0x81 form needs byte 2
// plus 3, e.g. 197 + 3 = 200. The 0x82 form needs bytes 2 and 3, big-endian, plus 4, e.g. 0x0128 =
// 296 + 4 = 300. IsSnmpMessage accepts every case that starts with 0x30 here, even a lone byte.
TEST(ClassificationTest, OuterLengths) {
  Bytes longForm(200, 0);
  longForm[0] = 0x30;
  longForm[1] = 0x81;
  longForm[2] = 197;
  Bytes twoByteForm(300, 0);
  twoByteForm[0] = 0x30;
  twoByteForm[1] = 0x82;
  twoByteForm[2] = 0x01;
  twoByteForm[3] = 0x28;  // 296
  // One byte short of the 200 that its 0x81 length declares, so the long-form check must fail.
  Bytes cut = longForm;
  cut.pop_back();
  // A leading 0x31 instead of 0x30 fails every check, even the long-form one whose length still
  // fits.
  Bytes notSequence = longForm;
  notSequence[0] = 0x31;
  Bytes oddLength(131, 0);  // 0x81 + 2 = 131: a long-form marker, not a short length
  oddLength[0] = 0x30;
  oddLength[1] = 0x81;
  // Byte 1 plus 2 is the size here too, but byte 1 is a long-form marker
  // whose length fits: the full decode reads these, the short rule never.
  Bytes longForm131 = oddLength;
  longForm131[2] = 128;  // 128 + 3 = 131
  Bytes longForm132(132, 0);
  longForm132[0] = 0x30;
  longForm132[1] = 0x82;
  longForm132[3] = 128;  // 128 + 4 = 132
  const struct {
    const char* what;
    Bytes datagram;
    bool snmp, shortForm, longFormExact;
  } cases[] = {
      {"short sequence", {0x30, 0x03, 0x02, 0x01, 0x00}, true, true, false},
      {"short sequence one byte too many", {0x30, 0x03, 0x02, 0x01, 0x00, 0x00}, true, false, false},
      {"0x81 exact", longForm, true, false, true},
      {"0x82 exact", twoByteForm, true, false, true},
      {"0x81 cut", cut, true, false, false},
      {"0x81 of 131 bytes", oddLength, true, false, false},
      {"0x81 0x80 of 131 bytes", longForm131, true, false, true},
      {"0x82 0x00 0x80 of 132 bytes", longForm132, true, false, true},
      {"not a SEQUENCE", notSequence, false, false, false},
      {"one byte", {0x30}, true, false, false},
      {"empty", {}, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSnmpMessage(c.datagram), c.snmp) << c.what;
    EXPECT_EQ(IsShortSequence(c.datagram), c.shortForm) << c.what;
    EXPECT_EQ(IsExactLongForm(c.datagram), c.longFormExact) << c.what;
  }
}

}  // namespace
}  // namespace kestra::responses
