// An SNMPv1 request message (RFC 1157): version 0, the community and one
// GetRequest- or SetRequest-PDU with error-status 0. Every length is computed
// from the contents, so any community length gives a well-formed message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "requests/ber.h"

namespace kestra::requests {

enum class PduType : std::uint8_t { kGetRequest = 0xA0, kSetRequest = 0xA3 };

struct Null {};

// NULL in a GetRequest; an OBJECT IDENTIFIER or an INTEGER in a SetRequest.
using BindingValue = std::variant<Null, ber::Oid, std::uint32_t>;

struct VarBind {
  ber::Oid name;
  BindingValue value;
};

struct SnmpRequest {
  PduType type;
  std::uint32_t requestId;
  std::uint32_t errorIndex;
  std::span<const VarBind> bindings;
};

// Writes the whole message from the start of `out` and returns its size;
// 0 when it does not fit.
std::size_t WriteSnmpRequest(const SnmpRequest& request, std::string_view community,
                             std::span<std::uint8_t> out);

}  // namespace kestra::requests
