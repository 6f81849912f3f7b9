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
    if (error != std::errc() || digits == 0 || digits > 3 || value > 255) return false;
    text.remove_prefix(digits);
    result = (result << 8) | value;
  }
  if (!text.empty()) return false;
  address = result;
  return true;
}

std::string Ipv4Text(std::uint32_t address) {
  char text[16];  // "255.255.255.255"
  char* end = text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift < 24) *end++ = '.';
    end = std::to_chars(end, text + sizeof text, (address >> shift) & 0xFF).ptr;
  }
  return std::string(text, end);
}

}  // namespace kestra::platform
