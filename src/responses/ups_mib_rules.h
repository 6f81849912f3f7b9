// RFC 1628 UPS-MIB values found by pattern at positions of a reply's
// ScanWindow. The BER structure is not parsed: an object counts where the
// encoded sub-identifiers 6.1.2.1.33.1 (upsObjects after 1.3) start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "status/ups_status_record.h"

namespace kestra::responses {

// Encoded sub-identifiers 6.1.2.1.33.1 that follow 0x2B (1.3) in every
// object identifier under upsObjects.
inline constexpr std::uint8_t kUpsMibPrefix[] = {0x06, 0x01, 0x02, 0x01, 0x21, 0x01};

// Values one datagram carries across all positions of its scan; all zero at
// the start of every datagram.
struct UpsMibCallValues {
  std::uint8_t outputSource = 0;   // last upsOutputSource seen
  std::uint8_t alarmCount = 0;     // last upsAlarmsPresent seen
  bool outputVoltageMark = false;  // upsOutputVoltage was stored
};

// Whether the UPS-MIB prefix 06 01 02 01 21 01 starts at window position p.
bool HasUpsMibPrefix(std::span<const std::uint8_t> window, std::size_t p);

// upsEstimatedMinutesRemaining.0 with an INTEGER value sets BatteryRuntime
// in seconds. Does nothing unless the prefix starts at p.
void ApplyRunTimeRule(std::span<const std::uint8_t> window, std::size_t p,
                      status::UpsStatusRecord& record);

// The store rules and then the eight flag rules. Does nothing unless the
// prefix starts at p.
void ApplyUpsMibRules(std::span<const std::uint8_t> window, std::size_t p,
                      status::UpsStatusRecord& record, UpsMibCallValues& values);

}  // namespace kestra::responses
