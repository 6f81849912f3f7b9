/*
 * Answers one SNMPv1 datagram for a unit. The datagram is decoded and dropped unanswered when the
 * unit is not answering, the version or community is wrong, or the PDU is not a Get or Set;
 * otherwise a GetResponse is built. A Get reads each binding from the unit's values at the given
 * second. A Set is checked binding by binding and applied only when all of them pass, so a refused
 * Set changes nothing. Only upsTestId sets change the unit, starting or aborting its self-test.
 * The vendor card's enterprise command sets are accepted and recorded only.
 */
#include "devtools/sim/snmp_agent.h"

#include "devtools/sim/snmp_message.h"
#include "devtools/sim/ups_mib.h"

namespace kestra::sim {
namespace {

// Last arcs of the well-known test identifiers; CheckSet accepts 2 to 5.
constexpr std::uint32_t kTestAbort = 2;       // upsTestAbortTestInProgress
constexpr std::uint32_t kTestGeneral = 3;     // upsTestGeneralSystemsTest
constexpr std::uint32_t kTestDeepBattery = 5; // upsTestDeepBatteryCalibration

const char* PduName(std::uint8_t type) {
  switch (type) {
    case ber::kGetRequest: return "GetRequest";
    case ber::kGetNextRequest: return "GetNextRequest";
    case ber::kGetResponse: return "GetResponse";
    case ber::kSetRequest: return "SetRequest";
    default: return "PDU";
  }
}

// RFC 1157 4.1.2-4.1.5: an error answer is the request itself with the
// error-status and error-index set.
SnmpMessage ErrorResponse(const SnmpMessage& request, std::int64_t status, std::size_t index) {
  // The copy keeps the version, community, request id and bindings as the request sent them.
  SnmpMessage response = request;
  response.pduType = ber::kGetResponse;
  response.errorStatus = status;
  response.errorIndex = static_cast<std::int64_t>(index);
  return response;
}

SnmpMessage AnswerGet(const SimUnit& unit, const SnmpMessage& request, double second) {
  // A noError copy of the request, whose binding values are then replaced in order.
  SnmpMessage response = ErrorResponse(request, kNoError, 0);
  for (std::size_t i = 0; i < response.bindings.size(); ++i) {
    std::optional<ber::Value> value = ReadObject(unit, response.bindings[i].name, second);
    // The first unknown object ends the whole Get with noSuchName and a 1-based index. If the
    // third binding is unknown, the index is 3 and the values read for the first two are dropped,
    // because the error answer copies the request.
    if (!value) return ErrorResponse(request, kNoSuchName, i + 1);
    response.bindings[i].value = std::move(*value);
  }
  return response;
}

// The error a binding of a SetRequest meets, kNoError when it can be set.
std::int64_t CheckSet(const SimUnit& unit, const VarBind& binding) {
  if (binding.name == kUpsTestId) {
    ber::Oid test;
    // The value must be an OBJECT IDENTIFIER that decodes and that HasPrefix accepts under
    // kUpsWellKnownTests, with a last arc from 2 to 5; anything else is badValue.
    if (binding.value.tag != ber::kObjectId || !ber::DecodeObjectId(binding.value.content, test) ||
        !HasPrefix(test, kUpsWellKnownTests, 1) || test.back() < kTestAbort || test.back() > kTestDeepBattery) {
      return kBadValue;
    }
    return kNoError;
  }
  // Only the vendor's card knows its enterprise objects.
  if (unit.spec().kind == UnitKind::kVendorCard && HasPrefix(binding.name, kEnterpriseCommands, 2) &&
      binding.name.back() == 0) {
    return binding.value.tag == ber::kInteger ? kNoError : kBadValue;
  }
  return kNoSuchName;  // SNMPv1 answers read-only and unknown objects alike
}

void ApplySet(SimUnit& unit, const VarBind& binding, double second) {
  if (binding.name != kUpsTestId) return;  // enterprise commands are only recorded
  ber::Oid test;
  // CheckSet already decoded this value successfully, so the result is not checked again.
  ber::DecodeObjectId(binding.value.content, test);
  unit.setTestId(test);
  // Every accepted test other than abort starts a test; one already running gets a new end time.
  if (test.back() == kTestAbort) {
    unit.AbortTest();
  } else {
    unit.StartTest(second);
  }
}

SnmpMessage AnswerSet(SimUnit& unit, const SnmpMessage& request, double second) {
  // Every binding is checked before any is applied, so one bad binding leaves the unit as it was.
  for (std::size_t i = 0; i < request.bindings.size(); ++i) {
    const std::int64_t status = CheckSet(unit, request.bindings[i]);
    if (status != kNoError) return ErrorResponse(request, status, i + 1);
  }
  for (const VarBind& binding : request.bindings) ApplySet(unit, binding, second);
  // A successful Set answers with the request's own bindings.
  return ErrorResponse(request, kNoError, 0);
}

// Why a request gets no answer; nothing when it gets one.
const char* DropReason(const UnitValues& values, const SnmpMessage& request) {
  if (!values.answering) return "not answering";
  // The version field of an SNMPv1 message is 0.
  if (request.version != 0) return "not SNMPv1, dropped";
  // RFC 1157 4.1: a message with a foreign community is dropped unanswered.
  if (request.community != values.community) return "wrong community, dropped";
  // GetNextRequest and GetResponse decode fine but are not served.
  if (request.pduType != ber::kGetRequest && request.pduType != ber::kSetRequest) return "not served";
  return nullptr;
}

std::string ResponseText(const SnmpMessage& response, std::size_t size) {
  std::string text = "GetResponse " + std::string(ErrorStatusName(response.errorStatus));
  if (response.errorIndex != 0) text += " index " + std::to_string(response.errorIndex);
  return text + " (" + std::to_string(size) + " bytes)";
}

}  // namespace

Answer AnswerSnmp(SimUnit& unit, std::span<const std::uint8_t> datagram, double second) {
  // Read once at `second`, with a running test counted as an alarm; these values decide whether to
  // answer.
  const UnitValues values = unit.LiveValues(second);
  const std::optional<SnmpMessage> request = DecodeSnmpMessage(datagram);
  Answer answer;
  // A malformed datagram gets a summary only: no reply and no command to record.
  if (!request) {
    answer.summary = "malformed SNMP message of " + std::to_string(datagram.size()) + " bytes";
    return answer;
  }
  answer.summary = std::string(PduName(request->pduType)) + " id=" + std::to_string(request->requestId) + " " +
                   BindingsText(request->bindings);
  if (const char* dropped = DropReason(values, *request)) {
    answer.summary += std::string(": ") + dropped;
    return answer;
  }

  const bool isSet = request->pduType == ber::kSetRequest;
  SnmpMessage response = isSet ? AnswerSet(unit, *request, second) : AnswerGet(unit, *request, second);
  ber::Bytes reply = EncodeSnmpMessage(response);
  if (reply.size() > kMaxResponseSize) {
    // An answer over kMaxResponseSize becomes tooBig with index 0, built from the request.
    response = ErrorResponse(*request, kTooBig, 0);
    reply = EncodeSnmpMessage(response);
  }
  if (isSet) {
    // Every Set that reaches here is recorded, refused ones included, with the status it got.
    answer.command = "SetRequest " + BindingsText(request->bindings) + " -> " + ErrorStatusName(response.errorStatus);
  }
  answer.summary += " -> " + ResponseText(response, reply.size());
  // Values are listed in the summary only for successful Gets.
  if (response.errorStatus == kNoError && !isSet) answer.summary.append(" ").append(BindingsText(response.bindings));
  answer.reply = std::move(reply);
  return answer;
}

}  // namespace kestra::sim
