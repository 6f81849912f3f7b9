/*
 * Parses and checks "ADDRESS:PORT" values, writes endpoints the way the servers' messages show
 * them, and opens listening TCP acceptors with asio. ParseListenAddress backs both the command
 * line's check (ListenAddressFault) and its later conversion. OpenListener parses the address once
 * more and runs the socket steps in order, stopping at the first error.
 */
#include "shared/listen_address.h"

#include <charconv>

#include <asio/ip/v6_only.hpp>

namespace kestra::servers {
namespace {

// The port of "ADDRESS:PORT" after its last colon: digits only, at most 65535.
std::optional<std::uint16_t> ParsePort(std::string_view digits) {
  // from_chars into a uint16_t reports result_out_of_range beyond 65535, so that case needs no
  // separate test.
  std::uint16_t port = 0;
  // from_chars accepts no sign, spaces or empty input, and must consume every character for the
  // port to count.
  const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || fault != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  // The last colon is used because an IPv6 address holds colons of its own: "[::1]:3493" splits
  // into "[::1]" and "3493".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  // The size must exceed 2, so "[]" is not taken as brackets around an empty address.
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  asio::error_code fault;
  const asio::ip::address ip = asio::ip::make_address(std::string(host), fault);
  // IPv6 without brackets is ambiguous ("::1:3493" is an address too).
  if (fault || ip.is_v6() != bracketed) return std::nullopt;
  const std::optional<std::uint16_t> port = ParsePort(text.substr(colon + 1));
  if (!port) return std::nullopt;
  // The host is stored without its brackets.
  return ListenAddress{std::string(host), *port};
}

std::string ListenAddressFault(std::string_view text, std::string_view example) {
  return ParseListenAddress(text) ? ""
                                  : "not ADDRESS:PORT of an IP address (IPv6 in brackets), e.g. " + std::string(example);
}

std::string Described(const asio::ip::tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  const std::string text = address.to_string();
  // IPv6 gets brackets so that its colons do not run into the port.
  return (address.is_v6() ? "[" + text + "]" : text) + ":" + std::to_string(endpoint.port());
}

std::optional<asio::ip::tcp::acceptor> OpenListener(asio::io_context& io, const ListenAddress& where,
                                                    Ipv6Listener ipv6, std::string& error) {
  asio::error_code code;
  // This is parsed again because `where` can come from outside ParseListenAddress; a host name is
  // refused rather than resolved.
  const asio::ip::address ip = asio::ip::make_address(where.address, code);
  if (code) {
    error = "cannot listen on " + where.address + ": not an IP address";
    return std::nullopt;
  }
  const asio::ip::tcp::endpoint endpoint(ip, where.port);
  asio::ip::tcp::acceptor acceptor(io);
  // Each step runs only while no earlier step has set `code`, so the message names the first
  // failure.
  acceptor.open(endpoint.protocol(), code);
  // reuse_address must be set before bind for a restart to bind at once.
  if (!code) acceptor.set_option(asio::socket_base::reuse_address(true), code);
  // v6_only applies only to IPv6 sockets; for an IPv4 address it is never set.
  if (!code && ip.is_v6()) acceptor.set_option(asio::ip::v6_only(ipv6 == Ipv6Listener::kIpv6Only), code);
  if (!code) acceptor.bind(endpoint, code);
  if (!code) acceptor.listen(asio::socket_base::max_listen_connections, code);
  if (code) {
    error = "cannot listen on " + Described(endpoint) + ": " + code.message();
    return std::nullopt;
  }
  return acceptor;
}

}  // namespace kestra::servers
