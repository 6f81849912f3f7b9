// Shapes of a received datagram that tell what kind of device sent it. An
// SNMP agent answers the sysName probe with a short GetResponse whose last
// bytes are the sysName text; the vendor's card names itself with the
// identity tag, a standard UPS-MIB agent with the agent tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestra::responses {

// Replies shorter than this carry no UPS-MIB object worth scanning.
inline constexpr std::size_t kMinScanSize = 41;

// First byte 0x30, a BER SEQUENCE.
bool IsSnmpMessage(std::span<const std::uint8_t> datagram);

// The last 7 bytes are "velmora".
bool EndsWithIdentityTag(std::span<const std::uint8_t> datagram);

// "S Agent" ends the datagram or is followed by exactly one byte.
bool EndsWithAgentTag(std::span<const std::uint8_t> datagram);

// A SEQUENCE whose one-byte length fills the datagram exactly.
bool IsShortSequence(std::span<const std::uint8_t> datagram);

// A SEQUENCE whose long-form length (0x81 or 0x82) fills the datagram exactly.
bool IsExactLongForm(std::span<const std::uint8_t> datagram);

}  // namespace kestra::responses
