// A datagram for one unit as the send step takes it: the bytes in a 512-byte
// send buffer and the unit's port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestra::requests {

inline constexpr std::uint16_t kSnmpPort = 161;
inline constexpr std::uint16_t kVexPort = 2601;
inline constexpr std::size_t kSendBufferSize = 512;

struct Request {
  std::uint16_t port = 0;
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  std::size_t size = 0;

  std::span<const std::uint8_t> bytes() const { return {buffer.data(), size}; }
};

// Whether an IPList entry can be sent to: a dotted-decimal IPv4 address
// other than 0.0.0.0.
bool IsUsableUnitAddress(std::string_view text);

}  // namespace kestra::requests
