// The per-sender trace of received datagrams, kept for diagnosis while
// DebugFlag is 1: a date-time line, a byte line and, for replies that carried
// the output voltage, a summary of the unit's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/files.h"
#include "platform/text_lines.h"
#include "status/ups_status_record.h"

namespace kestra::responses {

// A trace file holding more lines than this is emptied before the next entry.
inline constexpr std::size_t kMaxTraceLines = 3000;

// Each byte in decimal followed by one space ("48 3 2 1 0 "); empty for no bytes.
std::string ByteLine(std::span<const std::uint8_t> datagram);

// "IVoltage:230    OVoltage:229    Load:35    BatLevel:100    INV:0    TEST:0"
std::string SummaryLine(const status::UpsStatusRecord& record);

// The lines one datagram adds to its trace.
platform::TextLines TraceEntry(const std::string& dateTimeText, std::span<const std::uint8_t> datagram,
                               const std::optional<std::string>& summary);

// Adds an entry to the trace file at `path` (created when missing) and
// rewrites it whole; a file of more than 3000 lines is emptied first.
// kOk, or why the file could not be read or written.
platform::OpenStatus AppendTraceEntry(const std::string& path, const platform::TextLines& entry);

}  // namespace kestra::responses
