// Bounds-checked cursor for building wire and file images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace kestra::platform {

// Writes into a caller-owned buffer and refuses to run past its end: a write
// that does not fit leaves the buffer and the cursor as they were and returns
// false, which the caller acts on.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

  bool PutU8(std::uint8_t value) { return PutBytes({&value, 1}); }

  bool PutU16Le(std::uint16_t value) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value & 0xFF),
                                  static_cast<std::uint8_t>(value >> 8)};
    return PutBytes(bytes);
  }

  bool PutU64Le(std::uint64_t value) {
    std::uint8_t bytes[8];
    for (std::size_t i = 0; i < 8; ++i) {
      bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return PutBytes(bytes);
  }

  bool PutBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > buffer_.size() - offset_) return false;
    if (!bytes.empty()) std::memcpy(buffer_.data() + offset_, bytes.data(), bytes.size());
    offset_ += bytes.size();
    return true;
  }

  bool PutText(std::string_view text) {
    return PutBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  // Moves the cursor to an absolute offset within the buffer.
  bool Seek(std::size_t offset) {
    if (offset > buffer_.size()) return false;
    offset_ = offset;
    return true;
  }

  std::size_t offset() const { return offset_; }

 private:
  std::span<std::uint8_t> buffer_;
  std::size_t offset_ = 0;
};

}  // namespace kestra::platform
