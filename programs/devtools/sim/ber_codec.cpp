#include "devtools/sim/ber_codec.h"

#include <charconv>
#include <utility>

#include "requests/ber.h"

namespace kestra::sim::ber {
namespace {

// Base-128 groups, most significant first, bit 7 set on all but the last.
void AppendArc(Bytes& out, std::uint64_t arc) {
  std::uint8_t groups[10];
  std::size_t count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(arc & 0x7F);
    arc >>= 7;
  } while (arc != 0);
  while (count > 1) out.push_back(groups[--count] | 0x80);
  out.push_back(groups[0]);
}

// The big-endian bytes of `number` with redundant leading bytes dropped:
// 0x00 before a byte below 0x80, and (for signed numbers) 0xFF before one from 0x80 on.
Bytes MinimalBytes(std::uint64_t number, bool isSigned) {
  Bytes bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(number >> shift));
  std::size_t skip = 0;
  while (skip + 1 < bytes.size()) {
    const bool nextHigh = (bytes[skip + 1] & 0x80) != 0;
    const bool redundantZero = bytes[skip] == 0x00 && !nextHigh;
    const bool redundantOnes = isSigned && bytes[skip] == 0xFF && nextHigh;
    if (!redundantZero && !redundantOnes) break;
    ++skip;
  }
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
}

}  // namespace

std::string OidText(const Oid& oid) {
  std::string text;
  for (std::size_t i = 0; i < oid.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(oid[i]);
  }
  return text;
}

bool ParseOidText(std::string_view text, Oid& oid) {
  Oid arcs;
  while (true) {
    std::uint32_t arc = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), arc);
    if (error != std::errc() || end == text.data()) return false;
    arcs.push_back(arc);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (text.empty()) break;
    if (text.front() != '.') return false;
    text.remove_prefix(1);
  }
  oid = std::move(arcs);
  return true;
}

Value IntegerValue(std::int64_t number) {
  return {kInteger, MinimalBytes(static_cast<std::uint64_t>(number), true)};
}

Value UnsignedValue(std::uint8_t tag, std::uint32_t number) { return {tag, MinimalBytes(number, false)}; }

Value OctetStringValue(std::string_view text) { return {kOctetString, Bytes(text.begin(), text.end())}; }

Value NullValue() { return {kNull, {}}; }

Value ObjectIdValue(const Oid& oid) {
  // X.690 8.19: the first two arcs share one sub-identifier, 40 * first + second.
  Value value{kObjectId, {}};
  const std::uint64_t first = oid.empty() ? 0 : oid[0];
  const std::uint64_t second = oid.size() > 1 ? oid[1] : 0;
  AppendArc(value.content, 40 * first + second);
  for (std::size_t i = 2; i < oid.size(); ++i) AppendArc(value.content, oid[i]);
  return value;
}

bool DecodeInteger(std::span<const std::uint8_t> content, std::int64_t& number) {
  if (content.empty() || content.size() > 8) return false;
  std::uint64_t bits = (content[0] & 0x80) ? ~std::uint64_t{0} : 0;
  for (std::uint8_t byte : content) bits = (bits << 8) | byte;
  number = static_cast<std::int64_t>(bits);
  return true;
}

bool DecodeObjectId(std::span<const std::uint8_t> content, Oid& oid) {
  Oid arcs;
  std::uint64_t arc = 0;
  bool pending = false;
  for (std::uint8_t byte : content) {
    arc = (arc << 7) | (byte & 0x7F);
    if (arc > 0xFFFFFFFFull + 80) return false;  // the first sub-identifier carries up to 2 * 40 more
    pending = (byte & 0x80) != 0;
    if (pending) continue;
    if (arcs.empty()) {
      const std::uint64_t first = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      arcs.push_back(static_cast<std::uint32_t>(first));
      arc -= 40 * first;
    }
    if (arc > 0xFFFFFFFFull) return false;
    arcs.push_back(static_cast<std::uint32_t>(arc));
    arc = 0;
  }
  if (arcs.empty() || pending) return false;
  oid = std::move(arcs);
  return true;
}

bool Reader::ReadLength(std::size_t& length) {
  if (rest_.empty()) return false;
  const std::uint8_t first = rest_[0];
  rest_ = rest_.subspan(1);
  if (first < 0x80) {
    length = first;
    return true;
  }
  const std::size_t size = first & 0x7F;  // 0x80 (indefinite) is not allowed in SNMP
  if (size == 0 || size > 4 || size > rest_.size()) return false;
  length = 0;
  for (std::size_t i = 0; i < size; ++i) length = (length << 8) | rest_[i];
  rest_ = rest_.subspan(size);
  return true;
}

bool Reader::Next(std::uint8_t& tag, std::span<const std::uint8_t>& content) {
  std::size_t length = 0;
  if (failed_ || rest_.empty()) {
    failed_ = true;
    return false;
  }
  tag = rest_[0];
  rest_ = rest_.subspan(1);
  // High tag numbers (low five bits all set) never occur in SNMPv1.
  if ((tag & 0x1F) == 0x1F || !ReadLength(length) || length > rest_.size()) {
    failed_ = true;
    return false;
  }
  content = rest_.first(length);
  rest_ = rest_.subspan(length);
  return true;
}

bool Reader::Expect(std::uint8_t tag, std::span<const std::uint8_t>& content) {
  std::uint8_t actual = 0;
  if (!Next(actual, content)) return false;
  if (actual != tag) failed_ = true;
  return !failed_;
}

bool Reader::ExpectInteger(std::int64_t& number) {
  std::span<const std::uint8_t> content;
  if (!Expect(kInteger, content)) return false;
  if (!DecodeInteger(content, number)) failed_ = true;
  return !failed_;
}

std::size_t Element::ContentSize() const {
  if (!constructed_) return content_.size();
  std::size_t size = 0;
  for (const Element& child : children_) size += child.EncodedSize();
  return size;
}

// Tag and length are written by the agent's own request encoder, which uses
// the same shortest definite forms.
std::size_t Element::EncodedSize() const { return requests::ber::TlvSize(ContentSize()); }

bool Element::WriteTo(platform::ByteWriter& writer) const {
  bool ok = requests::ber::PutHeader(writer, tag_, ContentSize());
  if (!constructed_) return ok && writer.PutBytes(content_);
  for (const Element& child : children_) ok = ok && child.WriteTo(writer);
  return ok;
}

Bytes Element::Encode() const {
  Bytes bytes(EncodedSize());
  platform::ByteWriter writer(bytes);
  // The buffer has exactly the computed size; only a content beyond 64 KiB,
  // far over any answer's limit (kMaxResponseSize), is left unwritten.
  WriteTo(writer);
  return bytes;
}

}  // namespace kestra::sim::ber
