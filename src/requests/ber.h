// BER pieces of SNMPv1 requests (X.690, as used by RFC 1157): definite
// lengths, minimal positive INTEGERs and OBJECT IDENTIFIERs. Sizes come
// first so that a caller can write each header before its contents.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/byte_writer.h"

namespace kestra::requests::ber {

inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kNull = 0x05;
inline constexpr std::uint8_t kObjectId = 0x06;
inline constexpr std::uint8_t kSequence = 0x30;

// Largest content length written: the two-byte long form (82 hh ll).
inline constexpr std::size_t kMaxLength = 0xFFFF;

// An OBJECT IDENTIFIER as its arcs, first arc 0..2 and second below 40;
// the number of arcs is checked when the code is compiled.
class Oid {
 public:
  static constexpr std::size_t kMaxArcs = 16;

  template <std::size_t N>
    requires(N >= 2 && N <= kMaxArcs)
  constexpr Oid(const std::uint32_t (&arcs)[N]) : count_(N) {
    for (std::size_t i = 0; i < N; ++i) arcs_[i] = arcs[i];
  }

  constexpr std::span<const std::uint32_t> arcs() const { return {arcs_.data(), count_}; }

 private:
  std::array<std::uint32_t, kMaxArcs> arcs_{};
  std::size_t count_ = 0;
};

// Bytes of the length field for a content length: 1 for 0..127, 2 for
// 128..255 (81 ll), 3 up to kMaxLength (82 hh ll).
std::size_t LengthFieldSize(std::size_t contentSize);

// Bytes of a whole tag-length-value with that content length.
std::size_t TlvSize(std::size_t contentSize);

// Writes a tag and the definite length; false when the length exceeds
// kMaxLength or the writer is full.
bool PutHeader(platform::ByteWriter& out, std::uint8_t tag, std::size_t contentSize);

// Content bytes of a non-negative INTEGER in its fewest bytes (a leading
// 00 when the top bit would otherwise read as a sign).
std::size_t IntegerContentSize(std::uint32_t value);
bool PutInteger(platform::ByteWriter& out, std::uint32_t value);

// Content bytes of an OBJECT IDENTIFIER: the first two arcs as one
// sub-identifier 40 x first + second, every arc in base 128, most significant
// group first, bit 7 set on all bytes of a sub-identifier but its last.
std::size_t OidContentSize(const Oid& oid);
bool PutOid(platform::ByteWriter& out, const Oid& oid);

bool PutOctetString(platform::ByteWriter& out, std::span<const std::uint8_t> bytes);
bool PutNull(platform::ByteWriter& out);

}  // namespace kestra::requests::ber
