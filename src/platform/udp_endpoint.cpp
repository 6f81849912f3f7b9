/*
 * Converts between dotted IPv4 text and a host-order 32-bit address, with the first octet in the
 * top byte.
 */
#include "platform/udp_endpoint.h"

#include <charconv>

namespace kestra::platform {

bool ParseIpv4(std::string_view text, std::uint32_t& address) {
  std::uint32_t result = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const std::size_t digits = static_cast<std::size_t>(end - text.data());
    // Each part takes up to three digits, so "001" reads as 1 but "0001" fails; from_chars takes
    // no sign, so "+1" fails too.
    if (error != std::errc() || digits == 0 || digits > 3 || value > 255) return false;
    text.remove_prefix(digits);
    result = (result << 8) | value;
  }
  if (!text.empty()) return false;
  address = result;
  return true;
}

std::string Ipv4Text(std::uint32_t address) {
  std::string text;  // at most 15 characters: held inside the string, no allocation
  for (int shift = 24; shift >= 0; shift -= 8) {
    char octet[3];
    const auto digits = std::to_chars(octet, octet + sizeof octet, (address >> shift) & 0xFF).ptr - octet;
    if (shift < 24) text += '.';
    text.append(octet, static_cast<std::size_t>(digits));
  }
  return text;
}

}  // namespace kestra::platform
