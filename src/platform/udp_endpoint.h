// The agent's UDP endpoint as the system sees it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestra::platform {

inline constexpr std::size_t kMaxDatagram = 512;

class UdpEndpoint {
 public:
  virtual ~UdpEndpoint() = default;

  // Listens on `port` of every local IPv4 address, leaving any earlier port.
  // Returns false, with a reason, when the port cannot be bound.
  virtual bool Bind(std::uint16_t port, std::string& error) = 0;

  // The port listened on; 0 before the first Bind.
  virtual std::uint16_t port() const = 0;

  // Sends `bytes` as one datagram to a dotted IPv4 text and port. The outcome
  // is not reported: requests are fire-and-forget.
  virtual void Send(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes) = 0;
};

// Parses a dotted-decimal IPv4 text ("a.b.c.d", each 0..255, no extras).
bool ParseIpv4(std::string_view text, std::uint32_t& address);

// The dotted-decimal text of an IPv4 address in host order, as ParseIpv4
// reads it back.
std::string Ipv4Text(std::uint32_t address);

}  // namespace kestra::platform
