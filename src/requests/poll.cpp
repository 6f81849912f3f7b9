/*
 * Picks the poll for a visit from the unit's DeviceKind and writes it as a datagram. ChoosePoll
 * also advances the caller's SnmpPollCount for SNMP units, so it must be called exactly once per
 * visit. BuildPoll sends SNMP polls to port 161 and the VEX status request to port 2601.
 */
#include "requests/poll.h"

#include "requests/snmp_messages.h"
#include "requests/vex_frame.h"
#include "status/ups_status_record.h"

namespace kestra::requests {
namespace {
// The VEX status request carries a one-byte body.
constexpr std::uint8_t kVexStatusBody[] = {0x01};
}  // namespace

Poll ChoosePoll(std::uint8_t deviceKind, std::uint8_t pollCount, std::uint8_t& snmpPollCount) {
  const bool evenVisit = pollCount % 2 == 0;
  switch (deviceKind) {
    case status::kKindUnknown: return evenVisit ? Poll::kDetectionProbe : Poll::kVexStatus;
    case status::kKindVex: return Poll::kVexStatus;
    case status::kKindEnterpriseCard:
    case status::kKindUpsMibAgent:
      // The count is raised before it is tested: 4 becomes 5, which gets the short poll. At 255
      // the next poll gets the short poll, and the count then wraps to 0, which is also a multiple
      // of 5, so two short polls come in a row.
      ++snmpPollCount;
      return snmpPollCount % kShortPollEvery != 0 ? Poll::kFullStatus : Poll::kShortStatus;
    default: return Poll::kNone;
  }
}

std::optional<Request> BuildPoll(Poll poll, std::string_view community) {
  Request request;
  request.port = kSnmpPort;
  switch (poll) {
    case Poll::kDetectionProbe: request.size = WriteDetectionProbe(community, request.buffer); break;
    case Poll::kFullStatus: request.size = WriteFullStatusPoll(community, request.buffer); break;
    case Poll::kShortStatus: request.size = WriteShortStatusPoll(community, request.buffer); break;
    case Poll::kVexStatus:
      request.port = kVexPort;
      request.size = WriteVexFrame(kVexStatusRequest, kVexStatusBody, request.buffer);
      break;
    case Poll::kNone: break;
  }
  // kNone never sets a size, so it returns nullopt, the same as a poll that does not fit.
  if (request.size == 0) return std::nullopt;
  return request;
}

}  // namespace kestra::requests
