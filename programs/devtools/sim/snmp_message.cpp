/*
 * Converts between SNMPv1 bytes and SnmpMessage. A message is a SEQUENCE of version, community and
 * one PDU. The PDU holds the request id, error status, error index and a SEQUENCE of variable
 * bindings. Decoding walks a ber::Reader per level and requires each level to be used up exactly;
 * any fault gives nullopt for the whole message. Encoding builds the same nesting from
 * ber::Element values.
 */
#include "devtools/sim/snmp_message.h"

namespace kestra::sim {
namespace {

bool IsRequestOrResponsePdu(std::uint8_t tag) {
  return tag == ber::kGetRequest || tag == ber::kGetNextRequest || tag == ber::kGetResponse ||
         tag == ber::kSetRequest;
}

bool DecodeVarBind(std::span<const std::uint8_t> bytes, VarBind& binding) {
  ber::Reader reader(bytes);
  std::span<const std::uint8_t> name;
  std::span<const std::uint8_t> value;
  // A binding is exactly an OBJECT IDENTIFIER followed by one value of any tag, with nothing after
  // it.
  if (!reader.Expect(ber::kObjectId, name) || !reader.Next(binding.value.tag, value) || !reader.AtEnd()) {
    return false;
  }
  // Values are primitive in SNMPv1: a constructed one is malformed here.
  if ((binding.value.tag & 0x20) != 0) return false;
  // The value keeps its tag and raw content bytes, so a response can carry a request's values back
  // unchanged.
  binding.value.content.assign(value.begin(), value.end());
  return ber::DecodeObjectId(name, binding.name);
}

// An empty list is accepted. Bindings are appended one by one, and a fault part way makes
// DecodeSnmpMessage discard the whole message.
bool DecodeVarBindList(std::span<const std::uint8_t> bytes, std::vector<VarBind>& bindings) {
  ber::Reader reader(bytes);
  while (!reader.AtEnd()) {
    std::span<const std::uint8_t> binding;
    if (!reader.Expect(ber::kSequence, binding)) return false;
    if (!DecodeVarBind(binding, bindings.emplace_back())) return false;
  }
  return true;
}

bool DecodePdu(std::span<const std::uint8_t> bytes, SnmpMessage& message) {
  ber::Reader reader(bytes);
  std::span<const std::uint8_t> bindings;
  // Fields must come in this order with nothing after the bindings; && stops at the first one that
  // fails.
  return reader.ExpectInteger(message.requestId) && reader.ExpectInteger(message.errorStatus) &&
         reader.ExpectInteger(message.errorIndex) && reader.Expect(ber::kSequence, bindings) &&
         reader.AtEnd() && DecodeVarBindList(bindings, message.bindings);
}

}  // namespace

const char* ErrorStatusName(std::int64_t status) {
  switch (status) {
    case kNoError: return "noError";
    case kTooBig: return "tooBig";
    case kNoSuchName: return "noSuchName";
    case kBadValue: return "badValue";
    case kReadOnly: return "readOnly";
    case kGenErr: return "genErr";
    // Any other status is logged as "unknown".
    default: return "unknown";
  }
}

std::optional<SnmpMessage> DecodeSnmpMessage(std::span<const std::uint8_t> bytes) {
  ber::Reader outer(bytes);
  std::span<const std::uint8_t> body;
  // Bytes after the outer SEQUENCE make the message malformed.
  if (!outer.Expect(ber::kSequence, body) || !outer.AtEnd()) return std::nullopt;

  SnmpMessage message;
  ber::Reader reader(body);
  std::span<const std::uint8_t> community;
  std::span<const std::uint8_t> pdu;
  if (!reader.ExpectInteger(message.version) || !reader.Expect(ber::kOctetString, community) ||
      !reader.Next(message.pduType, pdu) || !reader.AtEnd() || !IsRequestOrResponsePdu(message.pduType)) {
    return std::nullopt;
  }
  message.community.assign(community.begin(), community.end());
  if (!DecodePdu(pdu, message)) return std::nullopt;
  return message;
}

ber::Bytes EncodeSnmpMessage(const SnmpMessage& message) {
  std::vector<ber::Element> bindings;
  for (const VarBind& binding : message.bindings) {
    // Each binding is encoded as a SEQUENCE of its name and its value as stored.
    bindings.emplace_back(ber::kSequence,
                          std::vector<ber::Element>{ber::ObjectIdValue(binding.name), binding.value});
  }
  const ber::Element pdu(message.pduType,
                         {ber::IntegerValue(message.requestId), ber::IntegerValue(message.errorStatus),
                          ber::IntegerValue(message.errorIndex),
                          ber::Element(ber::kSequence, std::move(bindings))});
  const ber::Element whole(ber::kSequence, {ber::IntegerValue(message.version),
                                            ber::OctetStringValue(message.community), pdu});
  return whole.Encode();
}

}  // namespace kestra::sim
