/*
 * These tests check the BER codec in both directions. Values are built into Elements and encoded
 * to tag, length and content bytes, then the same bytes are read back through the decode functions
 * and the Reader. The integer, unsigned, length and object identifier cases pin the shortest
 * encodings. The rejection cases pin that the decoders refuse bad input, and that a Reader fails
 * on any element that does not fit and stays failed afterwards.
 */
#include "devtools/sim/ber_codec.h"

#include <gtest/gtest.h>

namespace kestra::sim::ber {
namespace {

struct IntegerCase {
  std::int64_t number;
  Bytes encoded;  // tag, length, content
};

// X.690 8.3: two's complement in the fewest bytes.
TEST(BerCodecTest, IntegersTakeTheFewestBytesBothWays) {
  // A lone 0x80 would read back as -128, so 128 needs 00 80. In the same way -129 needs FF 7F, and
  // 0x80000000 needs five bytes.
  const IntegerCase cases[] = {
      {0, {0x02, 0x01, 0x00}},
      {127, {0x02, 0x01, 0x7F}},
      {128, {0x02, 0x02, 0x00, 0x80}},
      {255, {0x02, 0x02, 0x00, 0xFF}},
      {256, {0x02, 0x02, 0x01, 0x00}},
      {-1, {0x02, 0x01, 0xFF}},
      {-128, {0x02, 0x01, 0x80}},
      {-129, {0x02, 0x02, 0xFF, 0x7F}},
      {0x6E284F9E, {0x02, 0x04, 0x6E, 0x28, 0x4F, 0x9E}},
      {0x80000000, {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(Element(IntegerValue(c.number)).Encode(), c.encoded) << c.number;
    std::int64_t decoded = 0;
    // subspan(2) skips the tag and one length byte. That holds for every case here, since each
    // content is shorter than 128 bytes.
    ASSERT_TRUE(DecodeInteger(std::span(c.encoded).subspan(2), decoded));
    EXPECT_EQ(decoded, c.number);
  }
}

TEST(BerCodecTest, UnsignedTypesKeepALeadingZeroBeforeAHighBit) {
  // 200 is 0xC8, which has its high bit set, so a 00 is put in front to keep it positive. For the
  // same reason 0xFFFFFFFF takes five bytes.
  EXPECT_EQ(UnsignedValue(kGauge32, 0).content, (Bytes{0x00}));
  EXPECT_EQ(UnsignedValue(kGauge32, 127).content, (Bytes{0x7F}));
  EXPECT_EQ(UnsignedValue(kGauge32, 200).content, (Bytes{0x00, 0xC8}));
  EXPECT_EQ(UnsignedValue(kGauge32, 0xFFFFFFFF).content, (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// X.690 8.1.3: one length byte up to 127, then 0x81 nn, then 0x82 nn nn.
TEST(BerCodecTest, LengthsChangeFormAt128And256) {
  const struct {
    std::size_t size;
    Bytes header;
  } cases[] = {{127, {0x04, 0x7F}}, {128, {0x04, 0x81, 0x80}}, {255, {0x04, 0x81, 0xFF}}, {256, {0x04, 0x82, 0x01, 0x00}}};
  for (const auto& c : cases) {
    const Bytes encoded = Element(OctetStringValue(std::string(c.size, 'x'))).Encode();
    ASSERT_EQ(encoded.size(), c.header.size() + c.size);
    // Only the header bytes are compared here. The content is checked through the Reader below.
    EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + static_cast<long>(c.header.size())), c.header) << c.size;
    Reader reader(encoded);
    std::span<const std::uint8_t> content;
    // Expect takes the next element only when its tag matches. AtEnd then shows that the decoded
    // length used up every byte.
    EXPECT_TRUE(reader.Expect(kOctetString, content));
    EXPECT_EQ(content.size(), c.size);
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST(BerCodecTest, ConstructedLengthsAreComputedFromTheChildren) {
  // The content is INTEGER 0 (3 bytes), NULL (2) and an inner SEQUENCE holding a NULL (2 + 2),
  // which makes 9. Adding the 2 header bytes gives 11.
  const Element sequence(kSequence, {IntegerValue(0), NullValue(), Element(kSequence, {NullValue()})});
  EXPECT_EQ(sequence.Encode(), (Bytes{0x30, 0x09, 0x02, 0x01, 0x00, 0x05, 0x00, 0x30, 0x02, 0x05, 0x00}));
  EXPECT_EQ(sequence.EncodedSize(), 11u);
}

TEST(BerCodecTest, ObjectIdentifiersUseBase128Arcs) {
  // The first two arcs share one byte, 1 * 40 + 3 = 43 = 0x2B. The 4294967295 case is the largest
  // 32-bit arc, which takes five base-128 bytes.
  const struct {
    const char* text;
    Bytes content;
  } cases[] = {
      {"1.3.6.1.2.1.1.5.0", {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00}},
      {"1.3.6.1.4.1.935.1.1.1.6.2.7.0",  // 935 = 0x87 0x27
       {0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0x27, 0x01, 0x01, 0x01, 0x06, 0x02, 0x07, 0x00}},
      {"2.100.3", {0x81, 0x34, 0x03}},  // X.690 8.19.5: 2 * 40 + 100 = 180
      {"1.3.4294967295", {0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    Oid oid;
    ASSERT_TRUE(ParseOidText(c.text, oid)) << c.text;
    EXPECT_EQ(OidText(oid), c.text);
    EXPECT_EQ(ObjectIdValue(oid).content, c.content) << c.text;
    Oid decoded;
    ASSERT_TRUE(DecodeObjectId(c.content, decoded)) << c.text;
    EXPECT_EQ(decoded, oid);
  }
}

TEST(BerCodecTest, RejectsMalformedObjectIdentifiers) {
  const Bytes cases[] = {
      {},                                        // empty
      {0x2B, 0x87},                              // last arc still continues
      {0x2B, 0x90, 0x80, 0x80, 0x80, 0x80, 0x00},  // arc past 32 bits
  };
  for (const Bytes& content : cases) {
    Oid oid;
    EXPECT_FALSE(DecodeObjectId(content, oid));
  }
  Oid oid;
  // "1.3.4294967296" is one arc past 32 bits. The other texts have an empty arc or a non-digit.
  for (const char* text : {"", "1..3", "1.3.", ".1", "1.x", "1.3.4294967296"}) EXPECT_FALSE(ParseOidText(text, oid)) << text;
}

TEST(BerCodecTest, RejectsIntegersOfNoOrTooManyBytes) {
  std::int64_t number = 0;
  EXPECT_FALSE(DecodeInteger({}, number));
  // Nine content bytes cannot fit in an int64, even though each byte is small.
  EXPECT_FALSE(DecodeInteger(Bytes(9, 0x01), number));
}

TEST(BerCodecTest, ReaderStopsAtElementsThatDoNotFit) {
  const Bytes cases[] = {
      {0x04, 0x05, 'a', 'b'},        // length past the end
      {0x04, 0x81},                  // length byte missing
      {0x04, 0x80, 0x00, 0x00},      // indefinite length
      {0x04, 0x85, 0, 0, 0, 0, 1},   // length of five bytes
      {0x1F, 0x01, 0x00},            // high tag number
      {0x04},                        // no length
      {},                            // nothing
  };
  for (const Bytes& bytes : cases) {
    Reader reader(bytes);
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> content;
    EXPECT_FALSE(reader.Next(tag, content));
    EXPECT_TRUE(reader.failed());
    // Once failed, the reader refuses every later call instead of trying to read again from where
    // it stopped.
    EXPECT_FALSE(reader.Next(tag, content)) << "a failed reader stays failed";
  }
}

TEST(BerCodecTest, ExpectFailsOnAnotherTag) {
  const Bytes bytes = {0x05, 0x00};
  Reader reader(bytes);
  std::span<const std::uint8_t> content;
  EXPECT_FALSE(reader.Expect(kInteger, content));
  // After a tag mismatch the reader does not report being at the end of its input.
  EXPECT_FALSE(reader.AtEnd());
}

}  // namespace
}  // namespace kestra::sim::ber
