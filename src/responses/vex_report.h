// The VEX protocol's 30-byte status report, sent by a unit to the agent's
// local port in answer to the status request:
//
//   0  "VEX"      magic             15  temperature, degrees
//   3  'R'        report type       16  status byte      -> AuxStatus
//   4  1                            17  status byte      -> BypassState
//   5  u16 BE     input voltage     18..23  status flags 1 to 6
//   7  u16 BE     output voltage    24  status flag 7 (1 = set)
//   9  u16 BE     run time, s       25  status flag 8 (1 = set)
//   11 load, %    12 charge, %      26  unused
//   13 input Hz   14 output Hz      27  "END"
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "status/ups_status_record.h"

namespace kestra::responses {

inline constexpr std::size_t kVexReportSize = 30;

// Whether the datagram starts with the VEX magic "VEX" (any frame type).
bool IsVexFrame(std::span<const std::uint8_t> datagram);

// Whether the datagram is exactly a status report: 30 bytes, type 'R',
// byte 4 equal to 1 and the end mark "END".
bool IsVexStatusReport(std::span<const std::uint8_t> datagram);

// Copies the fields of a status report into the record in byte order. The
// caller checks IsVexStatusReport first; bytes past the end read as 0.
void DecodeVexReport(std::span<const std::uint8_t> report, status::UpsStatusRecord& record);

}  // namespace kestra::responses
