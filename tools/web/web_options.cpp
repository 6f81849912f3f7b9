/*
 * Parses kestra-web's arguments: an optional --listen ADDRESS:PORT and folder paths, of which at
 * least one is required.
 */
#include "web/web_options.h"

#include <charconv>

namespace kestra::web {
namespace {

// "ADDRESS:PORT", the address in brackets for IPv6 ("[::1]:9612").
bool ParseListen(const std::string& text, WebOptions& options) {
  // The last colon splits off the port, so the colons of an IPv6 address stay in the address:
  // "[::1]:9612" gives ::1 and 9612.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string address = text.substr(0, colon);
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  const std::string port = text.substr(colon + 1);
  std::uint16_t number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The port must be digits only and fit 16 bits, so 70000 fails as out of range; 0 is accepted.
  if (port.empty() || error != std::errc() || end != port.data() + port.size()) return false;
  options.address = address;
  options.port = number;
  return true;
}

}  // namespace

bool ParseWebOptions(const std::vector<std::string>& arguments, WebOptions& options, std::string& error) {
  // Parsed into a local first, so `options` changes only on success; a later --listen replaces an
  // earlier one.
  WebOptions parsed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--listen") {
      if (i + 1 == arguments.size() || !ParseListen(arguments[++i], parsed)) {
        error = "--listen wants ADDRESS:PORT, e.g. 127.0.0.1:9612";
        return false;
      }
    } else if (argument.starts_with("-")) {
      error = "unknown option " + argument;
      return false;
    } else {
      parsed.folders.push_back(argument);
    }
  }
  if (parsed.folders.empty()) {
    error = "no folder given";
    return false;
  }
  options = std::move(parsed);
  return true;
}

}  // namespace kestra::web
