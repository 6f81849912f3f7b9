// Whom a client address stands for where a server counts or shares by
// client: an IPv4 address as it is, an IPv6 address by its /64
// ("2001:db8:1:2::/64"), the network a site is given, in which one host may
// take as many addresses as it likes.
#pragma once

#include <string>

#include <asio/ip/address.hpp>

namespace kestra::servers {

// An IPv4 client of a dual-stack socket (::ffff:192.0.2.7) is its IPv4
// address.
std::string AddressGroup(const asio::ip::address& address);

}  // namespace kestra::servers
