/*
 * Formats received datagrams as trace entries and adds them to trace files. An entry is the
 * date-time line, the bytes in decimal and an optional status summary. For each path, TraceFiles
 * remembers the file's stamp and line count after its last write. When the stamp on the next open
 * still matches, the entry is appended at the known size. Otherwise the file is read, emptied if
 * it is past kMaxTraceLines, and rewritten whole. Any failure forgets the path, so the next append
 * rewrites the file.
 */
#include "responses/datagram_trace.h"

namespace kestra::responses {

using platform::OpenStatus;

std::string ByteLine(std::span<const std::uint8_t> datagram) {
  std::string line;
  // Each byte takes at most three digits and a space.
  line.reserve(datagram.size() * 4);
  for (const std::uint8_t byte : datagram) {
    // Bytes are written in decimal, so 0x30 becomes "48 ".
    line += std::to_string(byte);
    line += ' ';
  }
  return line;
}

std::string SummaryLine(const status::UpsStatusRecord& record) {
  constexpr const char* kGap = "    ";
  return "IVoltage:" + std::to_string(record.InputVoltage) + kGap +
         "OVoltage:" + std::to_string(record.OutputVoltage) + kGap +
         "Load:" + std::to_string(record.OutputLoad) + kGap +
         "BatLevel:" + std::to_string(record.BatteryCharge) + kGap +
         "INV:" + std::to_string(record.OnBattery) + kGap +
         "TEST:" + std::to_string(record.TestInProgress);
}

platform::TextLines TraceEntry(const std::string& dateTimeText, std::span<const std::uint8_t> datagram,
                               const std::optional<std::string>& summary) {
  platform::TextLines entry{dateTimeText, ByteLine(datagram)};
  if (summary) entry.push_back(*summary);
  return entry;
}

OpenStatus TraceFiles::Append(const std::string& path, const platform::TextLines& entry) {
  auto file = platform::LockedFile::Open(path, platform::LockedFile::Mode::kCreateOrWrite);
  if (!file.ok()) return file.status();
  const auto found = known_.find(path);
  platform::FileStamp stamp;
  // Appending is allowed only when the path is remembered, its stamp can be read and the stamp
  // equals the one stored after the last write. Anything else leads to a full rewrite.
  const bool unchanged = found != known_.end() && file.Stamp(stamp) && stamp == found->second.stamp;
  // Work on a copy, so that a failed write never leaves half-updated data in the map.
  Known known = unchanged ? found->second : Known{};
  const bool written = unchanged ? AppendTo(file, entry, known) : Rewrite(file, entry, known);
  // The stamp is read again after writing, so the next Append compares against the file as it now
  // stands.
  if (!written || !file.Stamp(known.stamp)) {
    if (found != known_.end()) known_.erase(found);
    return OpenStatus::kFailed;
  }
  if (found != known_.end()) {
    found->second = known;
  } else {
    Remember(path, known);
  }
  return OpenStatus::kOk;
}

// The file as found: read whole, emptied past the limit, the entry added,
// written back whole (which also makes its line ends CR LF).
bool TraceFiles::Rewrite(platform::LockedFile& file, const platform::TextLines& entry, Known& known) {
  std::string text;
  if (!file.ReadAll(text)) return false;
  platform::TextLines lines = platform::ParseLines(text);
  // A file over the limit is emptied, so the rewritten file holds only the new entry.
  if (lines.size() > kMaxTraceLines) lines.clear();
  lines.insert(lines.end(), entry.begin(), entry.end());
  known.lines = lines.size();
  return file.Replace(platform::JoinLines(lines));
}

// The file as the agent left it: CR LF lines, `known.lines` of them.
bool TraceFiles::AppendTo(platform::LockedFile& file, const platform::TextLines& entry, Known& known) {
  const std::string text = platform::JoinLines(entry);
  // The remembered count crossing the limit has the same effect as in Rewrite: the file is
  // replaced by the entry alone.
  if (known.lines > kMaxTraceLines) {
    known.lines = entry.size();
    return file.Replace(text);
  }
  known.lines += entry.size();
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // The stored stamp's size is the file length after the last write, so the new entry lands at the
  // end of the file.
  return file.WriteAt(known.stamp.size, bytes);
}

void TraceFiles::Remember(const std::string& path, const Known& known) {
  // When full, the first entry in the map's order is dropped, which keeps at most kMaxKnownFiles
  // paths.
  if (known_.size() >= kMaxKnownFiles) known_.erase(known_.begin());
  known_.emplace(path, known);
}

}  // namespace kestra::responses
