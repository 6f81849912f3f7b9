// Decodes every SNMP request with a BER walker written apart from the
// encoder, for communities of several lengths: each message must be one
// well-formed SNMPv1 Message whose lengths all match their contents.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "requests/snmp_messages.h"

namespace kestra::requests {
namespace {

using Span = std::span<const std::uint8_t>;

// One parsed element: its tag byte and a view of its content inside the caller's bytes, which must
// outlive it.
struct Tlv {
  std::uint8_t tag;
  Span content;
};

// Splits the first TLV off `rest`. Only definite lengths in their shortest
// form are accepted, and never one that runs past the end.
std::optional<Tlv> Next(Span& rest) {
  // A TLV needs at least a tag byte and a length byte.
  if (rest.size() < 2) return std::nullopt;
  std::size_t header = 2;
  std::size_t length = rest[1];
  // 0x81 is accepted only for 128 to 255, since smaller lengths belong in the one-byte form.
  if (rest[1] == 0x81) {
    if (rest.size() < 3 || rest[2] < 0x80) return std::nullopt;
    header = 3;
    length = rest[2];
  } else if (rest[1] == 0x82) {
    if (rest.size() < 4) return std::nullopt;
    header = 4;
    length = std::size_t{rest[2]} << 8 | rest[3];
    // 0x82 is accepted only from 256 up; 0x80 and every longer length form fall to the next branch
    // and are refused.
    if (length < 0x100) return std::nullopt;
  } else if (rest[1] >= 0x80) {
    return std::nullopt;
  }
  // header is at most 4 and was already checked against the size, so this subtraction cannot wrap.
  if (rest.size() - header < length) return std::nullopt;
  const Tlv tlv{rest[0], rest.subspan(header, length)};
  // Consumes the element, leaving rest at its next sibling.
  rest = rest.subspan(header + length);
  return tlv;
}

// Like Next but fails on a different tag; a parsed element is consumed from rest even when its tag
// is wrong.
std::optional<Span> Expect(Span& rest, std::uint8_t tag) {
  const auto tlv = Next(rest);
  if (!tlv || tlv->tag != tag) return std::nullopt;
  return tlv->content;
}

// A positive INTEGER in its fewest bytes.
std::optional<std::uint64_t> Integer(Span content) {
  // Five bytes is the most an unsigned 32-bit value takes (a 0x00 pad plus four); a set top bit
  // would make it negative.
  if (content.empty() || content.size() > 5 || (content[0] & 0x80) != 0) return std::nullopt;
  // A leading zero is allowed only when the next byte's top bit needs it, so 00 7F is refused
  // while 00 80 passes.
  if (content.size() > 1 && content[0] == 0 && (content[1] & 0x80) == 0) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint8_t byte : content) value = value << 8 | byte;
  return value;
}

// Turns OBJECT IDENTIFIER content into dotted text; the first byte is split by /40 and %40, so
// 0x2B (43) gives 1.3.
std::optional<std::string> DottedOid(Span content) {
  if (content.empty()) return std::nullopt;
  std::string text = std::to_string(content[0] / 40) + "." + std::to_string(content[0] % 40);
  std::uint64_t arc = 0;
  bool inArc = false;
  for (std::size_t i = 1; i < content.size(); ++i) {
    if (!inArc && content[i] == 0x80) return std::nullopt;  // padded sub-identifier
    // Each byte adds seven bits and a clear high bit ends the arc, so 87 27 gives 7 x 128 + 39 =
    // 935.
    arc = arc << 7 | (content[i] & 0x7F);
    inArc = (content[i] & 0x80) != 0;
    if (!inArc) {
      text += "." + std::to_string(arc);
      arc = 0;
    }
  }
  // Content ending mid-arc, with the last byte's high bit still set, is refused.
  if (inArc) return std::nullopt;
  return text;
}

// Everything the walker reads out of one Message, compared whole with the expected form through
// the defaulted equality.
struct Decoded {
  std::uint64_t version = 0;
  std::string community;
  std::uint8_t pduTag = 0;
  std::uint64_t requestId = 0;
  std::uint64_t errorStatus = 0;
  std::uint64_t errorIndex = 0;
  std::vector<std::pair<std::string, std::string>> bindings;  // name, value as text

  bool operator==(const Decoded&) const = default;
};

// Renders a binding's value: an empty NULL as "NULL", an OID as dotted text, an INTEGER in
// decimal; any other tag, or a NULL with content, fails the decode.
std::optional<std::string> ValueText(const Tlv& value) {
  switch (value.tag) {
    case 0x05: return value.content.empty() ? std::optional<std::string>("NULL") : std::nullopt;
    case 0x06: return DottedOid(value.content);
    case 0x02: {
      const auto integer = Integer(value.content);
      return integer ? std::optional(std::to_string(*integer)) : std::nullopt;
    }
    default: return std::nullopt;
  }
}

// A VarBind must hold exactly a name OID and one value, with nothing after them.
std::optional<std::pair<std::string, std::string>> Binding(Span content) {
  const auto name = Expect(content, 0x06);
  const auto value = Next(content);
  if (!name || !value || !content.empty()) return std::nullopt;
  const auto nameText = DottedOid(*name);
  const auto valueText = ValueText(*value);
  if (!nameText || !valueText) return std::nullopt;
  return std::make_pair(*nameText, *valueText);
}

// Reads request-id, error-status, error-index and the VarBind list in that order; an extra element
// or an integer that fails Integer rejects the whole PDU.
bool DecodePdu(Span pdu, Decoded& out) {
  const auto requestId = Expect(pdu, 0x02);
  const auto errorStatus = Expect(pdu, 0x02);
  const auto errorIndex = Expect(pdu, 0x02);
  auto list = Expect(pdu, 0x30);
  if (!requestId || !errorStatus || !errorIndex || !list || !pdu.empty()) return false;
  const auto id = Integer(*requestId), status = Integer(*errorStatus), index = Integer(*errorIndex);
  if (!id || !status || !index) return false;
  out.requestId = *id;
  out.errorStatus = *status;
  out.errorIndex = *index;
  // Every list element must be a SEQUENCE holding a valid binding; one bad entry fails the decode.
  while (!list->empty()) {
    const auto binding = Expect(*list, 0x30);
    const auto decoded = binding ? Binding(*binding) : std::nullopt;
    if (!decoded) return false;
    out.bindings.push_back(*decoded);
  }
  return true;
}

// The datagram must be exactly one SEQUENCE holding version, community and the PDU; the PDU's tag
// is kept only for the final comparison.
std::optional<Decoded> Decode(Span bytes) {
  auto message = Expect(bytes, 0x30);
  if (!message || !bytes.empty()) return std::nullopt;  // one Message, nothing after it
  Decoded out;
  const auto version = Expect(*message, 0x02);
  const auto community = Expect(*message, 0x04);
  const auto pdu = Next(*message);
  // Integer(*version) is tested here so the dereference below cannot meet an empty optional.
  if (!version || !community || !pdu || !message->empty() || !Integer(*version)) return std::nullopt;
  out.version = *Integer(*version);
  out.community.assign(community->begin(), community->end());
  out.pduTag = pdu->tag;
  if (!DecodePdu(pdu->content, out)) return std::nullopt;
  return out;
}

// --- What each request must say, whatever the community. ---

const std::string kUps = "1.3.6.1.2.1.33.1.";

// An expected GetRequest (PDU tag 0xA0), version 0, error-status 0, every name bound to NULL; the
// community stays empty until the test fills it in.
Decoded Get(std::uint64_t requestId, std::uint64_t errorIndex, std::vector<std::string> names) {
  Decoded d{0, "", 0xA0, requestId, 0, errorIndex, {}};
  for (auto& name : names) d.bindings.emplace_back(std::move(name), "NULL");
  return d;
}

// An expected SetRequest (PDU tag 0xA3) with one binding whose value text is a dotted OID or a
// decimal integer.
Decoded Set(std::uint64_t requestId, std::string name, std::string value) {
  return {0, "", 0xA3, requestId, 0, 0, {{std::move(name), std::move(value)}}};
}

// Pairs a writer that takes the community and an output buffer and returns the bytes written with
// what that output must decode to.
struct Message {
  std::string name;
  std::function<std::size_t(std::string_view, std::span<std::uint8_t>)> write;
  Decoded expected;
};

std::vector<Message> Messages() {
  std::vector<Message> messages = {
      {"detection probe", WriteDetectionProbe, Get(0x67477003, 0, {"1.3.6.1.2.1.1.5.0"})},
      {"full status poll", WriteFullStatusPoll,
       Get(4, 1,
           {kUps + "1.2.0", kUps + "2.4.0", kUps + "2.7.0", kUps + "3.3.1.2.1", kUps + "3.3.1.3.1", kUps + "4.1.0",
            kUps + "4.2.0", kUps + "4.4.1.2.1", kUps + "4.4.1.5.1", kUps + "6.1.0", kUps + "9.1.0", kUps + "2.1.0"})},
      {"short status poll", WriteShortStatusPoll, Get(0x26C2D88E, 0, {kUps + "2.3.0"})},
  };
  // Test numbers 3, 5 and 2 each set 7.1.0 to the OID 7.7.N, all with the same request-id.
  for (std::uint8_t test : {3, 5, 2}) {
    messages.push_back({"test " + std::to_string(test),
                        [test](std::string_view c, std::span<std::uint8_t> out) {
                          return WriteTestCommand(c, test, out);
                        },
                        Set(0x6E284F9E, kUps + "7.1.0", kUps + "7.7." + std::to_string(test))});
  }
  // Low bytes of the request-ids of enterprise objects 7 to 17, indexed by object - 7; object 7
  // thus uses 0x52FC74B0.
  const std::uint8_t requestIdLow[] = {0xB0, 0xA6, 0xB5, 0xAB, 0x98, 0x9D, 0x86, 0x90, 0x8B, 0x7C, 0x77};
  for (std::uint8_t object = 7; object <= 17; ++object) {
    messages.push_back(
        {"enterprise " + std::to_string(object),
         [object](std::string_view c, std::span<std::uint8_t> out) { return WriteEnterpriseCommand(c, object, out); },
         Set(0x52FC7400u | requestIdLow[object - 7], "1.3.6.1.4.1.935.1.1.1.6.2." + std::to_string(object) + ".0",
             "2")});
  }
  return messages;
}

// Parameterised by the community string, so every message is written and decoded once per
// community.
class BerWalkerTest : public ::testing::TestWithParam<std::string> {};

TEST_P(BerWalkerTest, EveryRequestIsWellFormedWithThisCommunity) {
  const std::string community = GetParam();
  for (Message& m : Messages()) {
    SCOPED_TRACE(m.name);
    std::array<std::uint8_t, 512> buffer{};
    // A size of zero means nothing was written and stops this case.
    const std::size_t size = m.write(community, buffer);
    ASSERT_GT(size, 0u);
    const auto decoded = Decode(Span(buffer.data(), size));
    ASSERT_TRUE(decoded.has_value());
    // The expected forms leave the community empty; it comes from the parameter just before the
    // comparison.
    m.expected.community = community;
    EXPECT_EQ(*decoded, m.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Communities, BerWalkerTest,
                         ::testing::Values("public", "community", "abc", std::string(64, 'x')));

// The full poll's Message is 226 bytes with a 6-byte community: 250 with
// 30 bytes still takes 81 ll, 256 with 36 bytes takes 82 hh ll.
TEST(FullStatusPollTest, LengthCrossesIntoTheTwoByteFormWithLongCommunities) {
  const struct {
    std::size_t communityLength;
    std::vector<std::uint8_t> head;
  } cases[] = {
      {6, {0x30, 0x81, 0xE2}},
      {30, {0x30, 0x81, 0xFA}},
      {36, {0x30, 0x82, 0x01, 0x00}},
      {64, {0x30, 0x82, 0x01, 0x1C}},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 512> buffer{};
    const std::size_t size = WriteFullStatusPoll(std::string(c.communityLength, 'c'), buffer);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.head.size())),
              c.head);
    // Each extra community byte adds one byte, and the head grows from three to four once the
    // Message length reaches 256: with 36 bytes that is 4 + 226 + 30 = 260.
    EXPECT_EQ(size, c.head.size() + 226 + c.communityLength - 6);
  }
}

}  // namespace
}  // namespace kestra::requests
