// The per-sender trace of received datagrams, kept for diagnosis while
// DebugFlag is 1: a date-time line, a byte line and, for replies that carried
// the output voltage, a summary of the unit's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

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

// The trace files of one agent. An entry leaves a file exactly as reading it
// whole, emptying it when it holds more than 3000 lines, adding the entry and
// writing it all back would; but the line count of a file is remembered with
// its stamp, so while nobody else touches the file an entry is one append.
// A file whose stamp differs from the one last left (edited, cut or replaced
// by another program) is read and rewritten whole once.
class TraceFiles {
 public:
  // Files whose count is remembered; beyond it one is forgotten (and read
  // again when next traced), so that no number of senders grows memory.
  static constexpr std::size_t kMaxKnownFiles = 256;

  // Adds an entry (lines without line breaks) to the trace file at `path`,
  // created when missing. kOk, or why the file could not be read or written.
  platform::OpenStatus Append(const std::string& path, const platform::TextLines& entry);

  std::size_t KnownCount() const { return known_.size(); }

 private:
  struct Known {
    platform::FileStamp stamp;
    std::size_t lines = 0;
  };

  static bool Rewrite(platform::LockedFile& file, const platform::TextLines& entry, Known& known);
  static bool AppendTo(platform::LockedFile& file, const platform::TextLines& entry, Known& known);
  void Remember(const std::string& path, const Known& known);

  std::unordered_map<std::string, Known> known_;
};

}  // namespace kestra::responses
