// A small BER (X.690) reader and writer for SNMPv1 messages (RFC 1157):
// definite lengths only, minimal encodings on output. The reader is the
// simulator's own, a peer independent of the agent's decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/byte_writer.h"

namespace kestra::sim::ber {

using Bytes = std::vector<std::uint8_t>;

// Tags of the universal types, the SNMP application types and the SNMPv1 PDUs.
enum Tag : std::uint8_t {
  kInteger = 0x02,
  kOctetString = 0x04,
  kNull = 0x05,
  kObjectId = 0x06,
  kSequence = 0x30,
  kGauge32 = 0x42,
  kTimeTicks = 0x43,
  kGetRequest = 0xA0,
  kGetNextRequest = 0xA1,
  kGetResponse = 0xA2,
  kSetRequest = 0xA3,
};

// An OBJECT IDENTIFIER as its arcs, e.g. {1, 3, 6, 1, 2, 1, 1, 5, 0}.
using Oid = std::vector<std::uint32_t>;

// "1.3.6.1.2.1.1.5.0".
std::string OidText(const Oid& oid);

// Parses dotted arcs; false for an empty text, an empty arc or an arc past 32 bits.
bool ParseOidText(std::string_view text, Oid& oid);

// A primitive value as it travels: its tag and content bytes.
struct Value {
  std::uint8_t tag = kNull;
  Bytes content;

  bool operator==(const Value&) const = default;
};

Value IntegerValue(std::int64_t number);
Value UnsignedValue(std::uint8_t tag, std::uint32_t number);  // Gauge32, TimeTicks
Value OctetStringValue(std::string_view text);
Value NullValue();
Value ObjectIdValue(const Oid& oid);

// Decoders of primitive contents; false for malformed or out-of-range bytes.
bool DecodeInteger(std::span<const std::uint8_t> content, std::int64_t& number);
bool DecodeObjectId(std::span<const std::uint8_t> content, Oid& oid);

// Reads consecutive elements from a buffer, never past its end. After a
// failure every further read fails too.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  // Reads one element of any tag.
  bool Next(std::uint8_t& tag, std::span<const std::uint8_t>& content);
  // Reads one element and checks its tag.
  bool Expect(std::uint8_t tag, std::span<const std::uint8_t>& content);
  bool ExpectInteger(std::int64_t& number);

  bool AtEnd() const { return !failed_ && rest_.empty(); }
  bool failed() const { return failed_; }

 private:
  bool ReadLength(std::size_t& length);

  std::span<const std::uint8_t> rest_;
  bool failed_ = false;
};

// An element to encode: a primitive value or a constructed one holding
// children. Lengths are computed from the content when written.
class Element {
 public:
  // Implicit: every value is an element.
  Element(const Value& value) : tag_(value.tag), content_(value.content) {}
  Element(std::uint8_t tag, std::vector<Element> children)
      : tag_(tag), children_(std::move(children)), constructed_(true) {}

  std::size_t EncodedSize() const;
  bool WriteTo(platform::ByteWriter& writer) const;
  Bytes Encode() const;

 private:
  std::size_t ContentSize() const;

  std::uint8_t tag_;
  Bytes content_;
  std::vector<Element> children_;
  bool constructed_ = false;
};

}  // namespace kestra::sim::ber
