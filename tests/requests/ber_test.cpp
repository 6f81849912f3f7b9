/*
 * Checks the BER encoder's header, INTEGER and OBJECT IDENTIFIER writers byte by byte against
 * expected encodings, through a helper that runs one writer call on a scratch buffer and keeps
 * only the bytes it wrote. The cases sit where the encoding changes form: lengths 127 and 128, 255
 * and 256, integers whose top bit forces a leading zero, and arcs needing more than one base-128
 * byte. The size helpers are checked against the lengths of the same encodings.
 */
#include "requests/ber.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kestra::requests::ber {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs put on a fresh zeroed 64-byte buffer, expects it to report success, and copies the bytes up
// to the writer's offset, so a short or failed write shows up as a mismatch.
template <typename Put>
Bytes Written(Put put) {
  std::array<std::uint8_t, 64> buffer{};
  platform::ByteWriter writer(buffer);
  EXPECT_TRUE(put(writer));
  return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(writer.offset()));
}

// Up to 127 the length is one byte; 128 to 255 take 0x81 plus one byte; from 256 up 0x82 plus two
// bytes, so 256 becomes 82 01 00 and TlvSize(256) is 4 + 256.
TEST(BerTest, DefiniteLengthChangesFormAt128And256) {
  const struct {
    std::size_t length;
    Bytes header;
  } cases[] = {
      {0, {0x30, 0x00}},
      {127, {0x30, 0x7F}},
      {128, {0x30, 0x81, 0x80}},
      {255, {0x30, 0x81, 0xFF}},
      {256, {0x30, 0x82, 0x01, 0x00}},
      {kMaxLength, {0x30, 0x82, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(Written([&](platform::ByteWriter& w) { return PutHeader(w, kSequence, c.length); }), c.header);
    EXPECT_EQ(TlvSize(c.length), c.header.size() + c.length);
  }
}

// kMaxLength fills the two-byte form (82 FF FF above), so one more must make PutHeader return
// false.
TEST(BerTest, RefusesLengthsBeyondTheTwoByteForm) {
  std::array<std::uint8_t, 8> buffer{};
  platform::ByteWriter writer(buffer);
  EXPECT_FALSE(PutHeader(writer, kSequence, kMaxLength + 1));
}

// A 0x00 is prefixed whenever the first byte's top bit is set, so 0x80 takes two content bytes and
// 0xFFFFFFFF five.
TEST(BerTest, IntegersTakeTheFewestBytesAsPositiveNumbers) {
  const struct {
    std::uint32_t value;
    Bytes encoded;
  } cases[] = {
      {0, {0x02, 0x01, 0x00}},
      {4, {0x02, 0x01, 0x04}},
      {0x7F, {0x02, 0x01, 0x7F}},
      {0x80, {0x02, 0x02, 0x00, 0x80}},
      {0x7FFF, {0x02, 0x02, 0x7F, 0xFF}},
      {0x67477003, {0x02, 0x04, 0x67, 0x47, 0x70, 0x03}},
      {0x80000000, {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}},
      {0xFFFFFFFF, {0x02, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Written([&](platform::ByteWriter& w) { return PutInteger(w, c.value); }), c.encoded);
  }
}

// The first two arcs pack into 40 x first + second, so 1.3 gives 0x2B (43); later arcs are base
// 128 with the high bit on every byte but the last, e.g. 935 = 7 x 128 + 39 gives 87 27 and 16384
// gives 81 80 00.
TEST(BerTest, ObjectIdentifierArcsInBase128) {
  const struct {
    Oid oid;
    Bytes encoded;
  } cases[] = {
      {Oid({1, 3}), {0x06, 0x01, 0x2B}},
      {Oid({1, 3, 6, 1, 4, 1, 935}), {0x06, 0x07, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0x27}},
      {Oid({1, 3, 127, 128}), {0x06, 0x04, 0x2B, 0x7F, 0x81, 0x00}},
      {Oid({1, 3, 16384}), {0x06, 0x04, 0x2B, 0x81, 0x80, 0x00}},
      {Oid({2, 999}), {0x06, 0x02, 0x88, 0x37}},  // 40 x 2 + 999 = 1079
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](platform::ByteWriter& w) { return PutOid(w, c.oid); }), c.encoded);
    // Every content here is under 128 bytes, so the header is the tag plus one length byte, hence
    // the + 2.
    EXPECT_EQ(OidContentSize(c.oid) + 2, c.encoded.size());
  }
}

TEST(BerTest, WritesNothingPastTheBuffer) {
  std::array<std::uint8_t, 3> buffer{};
  platform::ByteWriter writer(buffer);
  EXPECT_FALSE(PutOid(writer, Oid({1, 3, 6, 1})));
}

}  // namespace
}  // namespace kestra::requests::ber
