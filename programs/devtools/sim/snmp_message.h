// SNMPv1 messages (RFC 1157): decoded from and encoded to BER.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devtools/sim/ber_codec.h"

namespace kestra::sim {

// RFC 1157 error-status values.
enum ErrorStatus : std::int64_t {
  kNoError = 0,
  kTooBig = 1,
  kNoSuchName = 2,
  kBadValue = 3,
  kReadOnly = 4,
  kGenErr = 5,
};

const char* ErrorStatusName(std::int64_t status);

struct VarBind {
  ber::Oid name;
  ber::Value value;

  bool operator==(const VarBind&) const = default;
};

// A message with a request or response PDU (not a trap).
struct SnmpMessage {
  std::int64_t version = 0;  // 0 = SNMPv1
  std::string community;
  std::uint8_t pduType = ber::kGetRequest;
  std::int64_t requestId = 0;
  std::int64_t errorStatus = kNoError;
  std::int64_t errorIndex = 0;
  std::vector<VarBind> bindings;

  bool operator==(const SnmpMessage&) const = default;
};

// The message in `bytes`, or nothing when the bytes are not one well-formed
// SNMP message with a request or response PDU (trailing bytes included).
std::optional<SnmpMessage> DecodeSnmpMessage(std::span<const std::uint8_t> bytes);

// The BER image, every length in its shortest form.
ber::Bytes EncodeSnmpMessage(const SnmpMessage& message);

}  // namespace kestra::sim
