// The ScanWindow of an SNMP reply and the two scans over it: the run-time
// scan every SNMP reply of a listed unit gets, and the full decode of a
// long-form reply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "responses/ups_mib_rules.h"
#include "status/ups_status_record.h"

namespace kestra::responses {

inline constexpr std::size_t kScanWindowSize = 512;

// Bytes of the message header the window leaves out: for a long-form reply
// with a 6-byte community, everything up to and including the PDU tag and
// its length.
inline constexpr std::size_t kSkippedHeader = 17;

// Window byte p is datagram byte p + 17; later bytes stay 0.
using ScanWindow = std::array<std::uint8_t, kScanWindowSize>;

ScanWindow MakeScanWindow(std::span<const std::uint8_t> datagram);

// Number of window positions a datagram of `size` bytes is scanned at:
// positions 0 to size - 20.
std::size_t ScanPositionCount(std::size_t size);

// Applies the run-time rule at every position where the UPS-MIB prefix
// starts; true when there was at least one such position.
bool RunTimeScan(const ScanWindow& window, std::size_t datagramSize,
                 status::UpsStatusRecord& record);

// Visits every position in increasing order with the UPS-MIB rules and then
// the enterprise rules.
void FullDecode(const ScanWindow& window, std::size_t datagramSize, status::UpsStatusRecord& record,
                UpsMibCallValues& values);

}  // namespace kestra::responses
