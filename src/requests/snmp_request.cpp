/*
 * Encodes an SNMPv1 message in two passes over the same structure. The size functions compute each
 * content length from the inside out, and the Put functions then write each header before its
 * contents, from the outside in, through one ByteWriter over `out`. Every size function must match
 * exactly what its Put writes, or an outer length will disagree with the bytes that follow. A
 * failed put ends the && chain, and the result is 0.
 */
#include "requests/snmp_request.h"

namespace kestra::requests {
namespace {

using platform::ByteWriter;

constexpr std::uint32_t kSnmpVersion1 = 0;
constexpr std::uint32_t kNoError = 0;

// This is the visitor idiom that merges the lambdas into one overload set for std::visit. The
// deduction guide below lets Overloaded{...} infer the lambda types.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Each value's TLV size follows from its alternative. NULL has empty content, so its size is
// TlvSize(0).
std::size_t ValueSize(const BindingValue& value) {
  return std::visit(Overloaded{[](Null) { return ber::TlvSize(0); },
                               [](const ber::Oid& oid) { return ber::TlvSize(ber::OidContentSize(oid)); },
                               [](std::uint32_t integer) { return ber::TlvSize(ber::IntegerContentSize(integer)); }},
                    value);
}

bool PutValue(ByteWriter& out, const BindingValue& value) {
  return std::visit(Overloaded{[&out](Null) { return ber::PutNull(out); },
                               [&out](const ber::Oid& oid) { return ber::PutOid(out, oid); },
                               [&out](std::uint32_t integer) { return ber::PutInteger(out, integer); }},
                    value);
}

// A binding's content is the name TLV followed by the value TLV. The caller adds the binding's own
// SEQUENCE header through TlvSize.
std::size_t BindingContentSize(const VarBind& binding) {
  return ber::TlvSize(ber::OidContentSize(binding.name)) + ValueSize(binding.value);
}

std::size_t BindingListContentSize(std::span<const VarBind> bindings) {
  std::size_t size = 0;
  for (const VarBind& binding : bindings) size += ber::TlvSize(BindingContentSize(binding));
  return size;
}

std::size_t IntegerSize(std::uint32_t value) { return ber::TlvSize(ber::IntegerContentSize(value)); }

// The PDU's content is the request-id, then error-status (always kNoError), then error-index, then
// the binding list's SEQUENCE. This is the same order PutPdu writes.
std::size_t PduContentSize(const SnmpRequest& request) {
  return IntegerSize(request.requestId) + IntegerSize(kNoError) + IntegerSize(request.errorIndex) +
         ber::TlvSize(BindingListContentSize(request.bindings));
}

bool PutBindings(ByteWriter& out, std::span<const VarBind> bindings) {
  // The list header needs the total of all bindings before any binding is written, so the sizes
  // are computed once here and again per binding.
  if (!ber::PutHeader(out, ber::kSequence, BindingListContentSize(bindings))) return false;
  for (const VarBind& binding : bindings) {
    if (!ber::PutHeader(out, ber::kSequence, BindingContentSize(binding)) || !ber::PutOid(out, binding.name) ||
        !PutValue(out, binding.value)) {
      return false;
    }
  }
  return true;
}

bool PutPdu(ByteWriter& out, const SnmpRequest& request) {
  return ber::PutHeader(out, static_cast<std::uint8_t>(request.type), PduContentSize(request)) &&
         ber::PutInteger(out, request.requestId) && ber::PutInteger(out, kNoError) &&
         ber::PutInteger(out, request.errorIndex) && PutBindings(out, request.bindings);
}

}  // namespace

std::size_t WriteSnmpRequest(const SnmpRequest& request, std::string_view community,
                             std::span<std::uint8_t> out) {
  // The community's characters are viewed as bytes in place, with no copy.
  const std::span<const std::uint8_t> communityBytes(reinterpret_cast<const std::uint8_t*>(community.data()),
                                                     community.size());
  // The message holds the version INTEGER, the community OCTET STRING and the PDU. For example, a
  // 6-character community adds TlvSize(6) = 1 tag + 1 length + 6 = 8 bytes.
  const std::size_t messageContent =
      IntegerSize(kSnmpVersion1) + ber::TlvSize(community.size()) + ber::TlvSize(PduContentSize(request));
  ByteWriter writer(out);
  const bool written = ber::PutHeader(writer, ber::kSequence, messageContent) &&
                       ber::PutInteger(writer, kSnmpVersion1) && ber::PutOctetString(writer, communityBytes) &&
                       PutPdu(writer, request);
  // The writer's offset after the last put is the whole message size. On failure, whatever partial
  // bytes were written are ignored.
  return written ? writer.offset() : 0;
}

}  // namespace kestra::requests
