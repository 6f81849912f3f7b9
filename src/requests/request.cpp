/*
 * Accepts an address only when ParseIpv4 succeeds and the parsed value is nonzero.
 */
#include "requests/request.h"

#include "platform/udp_endpoint.h"

namespace kestra::requests {

bool IsUsableUnitAddress(std::string_view text) {
  std::uint32_t address = 0;
  return platform::ParseIpv4(text, address) && address != 0;
}

}  // namespace kestra::requests
