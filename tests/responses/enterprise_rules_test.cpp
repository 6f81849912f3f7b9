/*
 * Checks how ApplyEnterpriseRules stores the enterprise objects found in a reply into their
 * status-record fields. Decode calls the rule at every byte position of a reply, as a scan would,
 * on a record whose enterprise fields all hold distinct nonzero values. Any write to the wrong
 * field, or any write at all where none is expected, then shows up in the whole-record comparison.
 * Each case builds one binding with EnterpriseBinding and Value and states which fields it expects
 * to change.
 */
#include "responses/enterprise_rules.h"

#include <gtest/gtest.h>

#include "golden_replies.h"

namespace kestra::responses {
namespace {

using status::UpsStatusRecord;
using testing::Bytes;
using testing::EnterpriseBinding;

// Every enterprise field gets a different nonzero value, so a stray write or a value stored in the
// wrong field cannot go unnoticed.
UpsStatusRecord Start() {
  UpsStatusRecord r;
  r.EnterpriseWords = {1, 2, 3, 4, 5, 6};
  r.EnterpriseBytes = {7, 8, 9};
  r.EnterpriseScaled = 10;
  r.EnterpriseByte = 11;
  r.EnterpriseRepeatCount = 12;
  r.EnterpriseFlags = {13, 14, 15, 16, 17, 18, 19, 20};
  return r;
}

// The default record is built afresh by Start() on each call. Passing a record instead lets a test
// carry state, such as the repeat count, from one reply to the next.
UpsStatusRecord Decode(const Bytes& window, UpsStatusRecord record = Start()) {
  for (std::size_t p = 0; p < window.size(); ++p) ApplyEnterpriseRules(window, p, record);
  return record;
}

// Builds an INTEGER element: tag 0x02, a one-byte length equal to the byte count, then the bytes
// exactly as given, so a case controls the encoding, leading zeros included.
Bytes Value(std::initializer_list<std::uint8_t> bytes) {
  Bytes element;
  element.reserve(bytes.size() + 2);
  element.push_back(0x02);
  element.push_back(static_cast<std::uint8_t>(bytes.size()));
  for (std::uint8_t byte : bytes) element.push_back(byte);
  return element;
}

// Word objects store tenths divided by ten, rounding ties to even: 0x0898 = 2200 gives 220, 0xE1 =
// 225 gives 22, and 0x0F = 15 gives 2. A three-byte value leaves the field alone even when its
// number fits. Byte objects keep the low byte, so 0x012C = 300 gives 44, while 9.1.1 first divides
// by ten, so 3000 gives 300 and then 44. Unknown last arcs, and the 09 01 arcs without the
// enterprise prefix, change nothing.
TEST(EnterpriseRulesTest, StoresEachObjectInItsField) {
  const struct {
    const char* what;
    Bytes reply;
    void (*expect)(UpsStatusRecord&);
  } cases[] = {
      {"8.2.2 2200 tenths", EnterpriseBinding(8, 2, 2, Value({0x08, 0x98})),
       [](UpsStatusRecord& r) { r.EnterpriseWords[0] = 220; }},
      {"8.2.2 22.5 rounds to even", EnterpriseBinding(8, 2, 2, Value({0xE1})),
       [](UpsStatusRecord& r) { r.EnterpriseWords[0] = 22; }},
      {"8.2.2 1.5 rounds to even", EnterpriseBinding(8, 2, 2, Value({0x0F})),
       [](UpsStatusRecord& r) { r.EnterpriseWords[0] = 2; }},
      {"8.2.2 three bytes unchanged", EnterpriseBinding(8, 2, 2, Value({0x00, 0x08, 0x98})),
       [](UpsStatusRecord&) {}},
      {"8.2.3", EnterpriseBinding(8, 2, 3, Value({0x64})), [](UpsStatusRecord& r) { r.EnterpriseWords[1] = 10; }},
      {"8.2.4", EnterpriseBinding(8, 2, 4, Value({0x64})), [](UpsStatusRecord& r) { r.EnterpriseWords[2] = 10; }},
      {"8.3.2", EnterpriseBinding(8, 3, 2, Value({0x64})), [](UpsStatusRecord& r) { r.EnterpriseWords[3] = 10; }},
      {"8.3.3", EnterpriseBinding(8, 3, 3, Value({0x64})), [](UpsStatusRecord& r) { r.EnterpriseWords[4] = 10; }},
      {"8.3.4", EnterpriseBinding(8, 3, 4, Value({0x64})), [](UpsStatusRecord& r) { r.EnterpriseWords[5] = 10; }},
      {"8.3.5 one byte", EnterpriseBinding(8, 3, 5, Value({0x2D})),
       [](UpsStatusRecord& r) { r.EnterpriseBytes[0] = 45; }},
      {"8.3.5 300 gives its low byte", EnterpriseBinding(8, 3, 5, Value({0x01, 0x2C})),
       [](UpsStatusRecord& r) { r.EnterpriseBytes[0] = 44; }},
      {"8.3.6", EnterpriseBinding(8, 3, 6, Value({0x2D})), [](UpsStatusRecord& r) { r.EnterpriseBytes[1] = 45; }},
      {"8.3.7", EnterpriseBinding(8, 3, 7, Value({0x2D})), [](UpsStatusRecord& r) { r.EnterpriseBytes[2] = 45; }},
      {"8.3.7 three bytes unchanged", EnterpriseBinding(8, 3, 7, Value({1, 2, 3})), [](UpsStatusRecord&) {}},
      {"8.3.8 unknown", EnterpriseBinding(8, 3, 8, Value({0x2D})), [](UpsStatusRecord&) {}},
      {"8.2.5 unknown", EnterpriseBinding(8, 2, 5, Value({0x2D})), [](UpsStatusRecord&) {}},
      {"9.1.1 3000 gives 300, low byte 44", EnterpriseBinding(9, 1, 1, Value({0x0B, 0xB8})),
       [](UpsStatusRecord& r) { r.EnterpriseScaled = 44; }},
      {"9.1.2 low byte", EnterpriseBinding(9, 1, 2, Value({0x01, 0x2C})),
       [](UpsStatusRecord& r) { r.EnterpriseByte = 44; }},
      {"9.1.4 flag 0", EnterpriseBinding(9, 1, 4, Value({0x01})),
       [](UpsStatusRecord& r) { r.EnterpriseFlags[0] = 1; }},
      {"9.1.7 flag 3", EnterpriseBinding(9, 1, 7, Value({0x01})),
       [](UpsStatusRecord& r) { r.EnterpriseFlags[3] = 1; }},
      {"9.1.11 flag 7 takes the first byte", EnterpriseBinding(9, 1, 11, Value({0x05, 0x06})),
       [](UpsStatusRecord& r) { r.EnterpriseFlags[7] = 5; }},
      {"9.1.12 unknown", EnterpriseBinding(9, 1, 12, Value({0x01})), [](UpsStatusRecord&) {}},
      {"9.2.4 unknown", EnterpriseBinding(9, 2, 4, Value({0x01})), [](UpsStatusRecord&) {}},
      {"09 01 without the prefix", Bytes{0x06, 0x03, 0x09, 0x01, 0x04, 0x00, 0x02, 0x01, 0x01},
       [](UpsStatusRecord&) {}},
  };
  // Applies the case's expected changes to a fresh starting record and compares whole records, so
  // a change to any other field fails too.
  for (const auto& c : cases) {
    UpsStatusRecord expected = Start();
    c.expect(expected);
    EXPECT_EQ(Decode(c.reply), expected) << c.what;
  }
}

// Each 9.1.3 reply with value 1 adds one to the count carried in the record, and value 0 resets
// it. A 1 arriving at 255 gives 0, and other objects such as 9.1.2 leave the count as it is.
TEST(EnterpriseRulesTest, RepeatCountCountsConsecutiveOnes) {
  UpsStatusRecord record;
  std::vector<int> counts;
  for (std::uint8_t value : {1, 1, 1, 0}) {
    record = Decode(EnterpriseBinding(9, 1, 3, Value({value})), record);
    counts.push_back(record.EnterpriseRepeatCount);
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 0}));

  record.EnterpriseRepeatCount = 255;
  EXPECT_EQ(Decode(EnterpriseBinding(9, 1, 3, Value({1})), record).EnterpriseRepeatCount, 0);
  record.EnterpriseRepeatCount = 4;
  EXPECT_EQ(Decode(EnterpriseBinding(9, 1, 2, Value({1})), record).EnterpriseRepeatCount, 4);
}

// A value cut short reads its missing byte as zero rather than being skipped: 0x08 then 0x00 is
// 2048 tenths, which rounds to 205.
TEST(EnterpriseRulesTest, CutValueReadsZeros) {
  Bytes reply = EnterpriseBinding(8, 2, 2, Value({0x08, 0x98}));
  reply.pop_back();  // 08 then nothing: 0x0800 = 2048 tenths
  EXPECT_EQ(Decode(reply).EnterpriseWords[0], 205);
}

}  // namespace
}  // namespace kestra::responses
