// A fixed-size copy of received bytes from a position on, where every byte
// past the end of what was received reads 0: a cut-off reply reads as zeros,
// never as memory outside its buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kestra::responses {

template <std::size_t N>
class PaddedBytes {
 public:
  explicit PaddedBytes(std::span<const std::uint8_t> bytes, std::size_t from = 0) {
    if (from < bytes.size() && bytes.size() - from >= N) {
      std::memcpy(bytes_.data(), bytes.data() + from, N);  // the common case, one fixed-size move
    } else if (from < bytes.size()) {
      std::memcpy(bytes_.data(), bytes.data() + from, bytes.size() - from);
    }
  }

  std::uint8_t operator[](std::size_t offset) const { return offset < N ? bytes_[offset] : 0; }

  // Big-endian 16-bit number at `offset`.
  std::uint16_t U16Be(std::size_t offset) const {
    return static_cast<std::uint16_t>((*this)[offset] << 8 | (*this)[offset + 1]);
  }

  // Whether the bytes from `offset` on equal `pattern`.
  template <std::size_t M>
  bool Matches(std::size_t offset, const std::uint8_t (&pattern)[M]) const {
    for (std::size_t k = 0; k < M; ++k) {
      if ((*this)[offset + k] != pattern[k]) return false;
    }
    return true;
  }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

// One object's bytes from its prefix on; no rule reads further than 16.
using ObjectBytes = PaddedBytes<16>;

}  // namespace kestra::responses
