// The vendor's enterprise-MIB values (groups 8 and 9.1 under
// 1.3.6.1.4.1.935.1.1.1) found by pattern at positions of a reply's ScanWindow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "status/ups_status_record.h"

namespace kestra::responses {

// Sub-identifiers 1.4.1.935.1.1.1 after 1.3.6; 935 takes the two bytes 87 27.
inline constexpr std::uint8_t kEnterprisePrefix[] = {0x01, 0x04, 0x01, 0x87, 0x27, 0x01, 0x01, 0x01};

// Stores the object at p into the enterprise fields of the record. Does
// nothing unless the prefix starts at p. Instance and type tag are not
// checked; only the prefix, the three selector bytes and the length are.
void ApplyEnterpriseRules(std::span<const std::uint8_t> window, std::size_t p,
                          status::UpsStatusRecord& record);

}  // namespace kestra::responses
