// Read-only view of received bytes from a base position on, where every
// offset past the end reads 0: a cut-off reply reads as zeros, never as
// memory outside its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestra::responses {

class PaddedBytes {
 public:
  explicit PaddedBytes(std::span<const std::uint8_t> bytes, std::size_t base = 0)
      : bytes_(bytes), base_(base) {}

  std::uint8_t operator[](std::size_t offset) const {
    const std::size_t at = base_ + offset;
    return at >= base_ && at < bytes_.size() ? bytes_[at] : 0;
  }

  // Big-endian 16-bit number at `offset`.
  std::uint16_t U16Be(std::size_t offset) const {
    return static_cast<std::uint16_t>((*this)[offset] << 8 | (*this)[offset + 1]);
  }

  // Whether the bytes from `offset` on equal `pattern`.
  bool Matches(std::size_t offset, std::span<const std::uint8_t> pattern) const {
    for (std::size_t k = 0; k < pattern.size(); ++k) {
      if ((*this)[offset + k] != pattern[k]) return false;
    }
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t base_;
};

// Integer division by ten, rounded to the nearest integer with halves going
// to the even neighbour (105 gives 10, 115 gives 12).
constexpr std::uint32_t DivideByTenHalfEven(std::uint32_t value) {
  const std::uint32_t quotient = value / 10;
  const std::uint32_t rest = value % 10;
  return rest > 5 || (rest == 5 && quotient % 2 == 1) ? quotient + 1 : quotient;
}

}  // namespace kestra::responses
