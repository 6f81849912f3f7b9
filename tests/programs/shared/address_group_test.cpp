// Whom a client address stands for where the servers count or share by
// client.
#include "shared/address_group.h"

#include <gtest/gtest.h>

#include <asio/ip/address.hpp>

namespace kestra::servers {
namespace {

TEST(AddressGroup, AnIPv4AddressAsItIsAnIPv6AddressByItsSlash64) {
  const struct {
    const char* address;
    const char* group;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.0.2.77", "192.0.2.77"},
      {"::1", "::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"fe80::1:2:3:4", "fe80::/64"},
      {"::ffff:192.0.2.7", "192.0.2.7"},  // an IPv4 client of a dual-stack socket
  };
  for (const auto& c : cases) EXPECT_EQ(AddressGroup(asio::ip::make_address(c.address)), c.group) << c.address;
}

}  // namespace
}  // namespace kestra::servers
