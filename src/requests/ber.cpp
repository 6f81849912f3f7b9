/*
 * Writes BER encodings into a ByteWriter. Each Put function first computes its content's size, so
 * the tag and length go out before the content. Each returns false as soon as the length exceeds
 * kMaxLength or the writer refuses a byte. The matching Size functions let callers total nested
 * content before writing an enclosing header.
 */
#include "requests/ber.h"

namespace kestra::requests::ber {
namespace {

std::size_t Base128Size(std::uint32_t value) {
  std::size_t size = 1;
  // E.g. 300 needs two base-128 groups: 300 >> 7 is 2, then 0.
  for (value >>= 7; value != 0; value >>= 7) ++size;
  return size;
}

bool PutBase128(platform::ByteWriter& out, std::uint32_t value) {
  const std::size_t size = Base128Size(value);
  for (std::size_t group = size; group-- > 0;) {
    const auto bits = static_cast<std::uint8_t>((value >> (7 * group)) & 0x7F);
    // Groups go out most significant first, each but the last with 0x80 set: 300 gives 0x82 0x2C.
    if (!out.PutU8(group > 0 ? bits | 0x80 : bits)) return false;
  }
  return true;
}

// The sub-identifiers of an OID: 40 x first + second, then the rest.
template <typename Visit>
bool ForEachSubIdentifier(const Oid& oid, Visit visit) {
  // arcs[0] and arcs[1] are read unchecked, so the OID needs at least two arcs; 1.3.6 gives 43,
  // then 6.
  const auto arcs = oid.arcs();
  if (!visit(40 * arcs[0] + arcs[1])) return false;
  for (std::size_t i = 2; i < arcs.size(); ++i) {
    if (!visit(arcs[i])) return false;
  }
  return true;
}

}  // namespace

std::size_t LengthFieldSize(std::size_t contentSize) {
  if (contentSize < 0x80) return 1;
  // Short form below 128; 200 gives 0x81 0xC8, and 300 gives 0x82 0x01 0x2C.
  return contentSize <= 0xFF ? 2 : 3;
}

std::size_t TlvSize(std::size_t contentSize) { return 1 + LengthFieldSize(contentSize) + contentSize; }

bool PutHeader(platform::ByteWriter& out, std::uint8_t tag, std::size_t contentSize) {
  if (contentSize > kMaxLength || !out.PutU8(tag)) return false;
  switch (LengthFieldSize(contentSize)) {
    case 1: return out.PutU8(static_cast<std::uint8_t>(contentSize));
    case 2: return out.PutU8(0x81) && out.PutU8(static_cast<std::uint8_t>(contentSize));
    default:
      return out.PutU8(0x82) && out.PutU8(static_cast<std::uint8_t>(contentSize >> 8)) &&
             out.PutU8(static_cast<std::uint8_t>(contentSize & 0xFF));
  }
}

std::size_t IntegerContentSize(std::uint32_t value) {
  std::size_t size = 1;
  // One more byte while the value does not fit as a positive signed number.
  while (size < 5 && (static_cast<std::uint64_t>(value) >> (8 * size - 1)) != 0) ++size;
  return size;
}

bool PutInteger(platform::ByteWriter& out, std::uint32_t value) {
  const std::size_t size = IntegerContentSize(value);
  if (!PutHeader(out, kInteger, size)) return false;
  for (std::size_t i = size; i-- > 0;) {
    // The fifth byte, present only when the top bit is set, is the zero sign byte.
    const auto byte = i < 4 ? static_cast<std::uint8_t>(value >> (8 * i)) : std::uint8_t{0};
    if (!out.PutU8(byte)) return false;
  }
  return true;
}

std::size_t OidContentSize(const Oid& oid) {
  std::size_t size = 0;
  ForEachSubIdentifier(oid, [&size](std::uint32_t value) {
    size += Base128Size(value);
    return true;
  });
  return size;
}

bool PutOid(platform::ByteWriter& out, const Oid& oid) {
  return PutHeader(out, kObjectId, OidContentSize(oid)) &&
         ForEachSubIdentifier(oid, [&out](std::uint32_t value) { return PutBase128(out, value); });
}

bool PutOctetString(platform::ByteWriter& out, std::span<const std::uint8_t> bytes) {
  return PutHeader(out, kOctetString, bytes.size()) && out.PutBytes(bytes);
}

bool PutNull(platform::ByteWriter& out) { return PutHeader(out, kNull, 0); }

}  // namespace kestra::requests::ber
