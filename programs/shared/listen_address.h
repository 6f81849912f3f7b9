// Where a server listens: the ADDRESS:PORT of its --listen option, and the
// socket opened there for it to accept on. The address is an IP address,
// never a name, so that the server listens where it was told and its start
// waits for no resolver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace kestra::servers {

struct ListenAddress {
  std::string address;     // without brackets: "127.0.0.1", "::1"
  std::uint16_t port = 0;  // 0: any free one

  friend bool operator==(const ListenAddress&, const ListenAddress&) = default;
};

// "ADDRESS:PORT", an IPv6 address in brackets ("[::1]:3493"); nothing for a
// host name, an IPv6 address without brackets, a missing port or one beyond
// 65535.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// The command line's check of a --listen value: empty when it is an
// ADDRESS:PORT; otherwise "not ADDRESS:PORT of an IP address (IPv6 in
// brackets), e.g. <example>".
std::string ListenAddressFault(std::string_view text, std::string_view example);

// "127.0.0.1:3493", "[::1]:3493": an address as the servers' messages write it.
std::string Described(const asio::ip::tcp::endpoint& endpoint);

// What a listener on an IPv6 address takes: IPv6 clients only (beside it the
// same port may be listened on over IPv4), or IPv4 clients as well, seen as
// mapped addresses (::ffff:192.0.2.7; [::] then takes every client).
enum class Ipv6Listener { kIpv6Only, kDualStack };

// A TCP acceptor listening on `where`, its address reusable at once after a
// restart. Nothing when it cannot, with `error` "cannot listen on
// ADDRESS:PORT: <why, in the system's words>".
std::optional<asio::ip::tcp::acceptor> OpenListener(asio::io_context& io, const ListenAddress& where,
                                                    Ipv6Listener ipv6, std::string& error);

}  // namespace kestra::servers
