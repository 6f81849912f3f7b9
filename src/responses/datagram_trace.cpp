#include "responses/datagram_trace.h"

namespace kestra::responses {

using platform::OpenStatus;

std::string ByteLine(std::span<const std::uint8_t> datagram) {
  std::string line;
  line.reserve(datagram.size() * 4);
  for (const std::uint8_t byte : datagram) {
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

OpenStatus AppendTraceEntry(const std::string& path, const platform::TextLines& entry) {
  auto file = platform::LockedFile::Open(path, platform::LockedFile::Mode::kCreateOrWrite);
  if (!file.ok()) return file.status();
  std::string text;
  if (!file.ReadAll(text)) return OpenStatus::kFailed;
  platform::TextLines lines = platform::ParseLines(text);
  if (lines.size() > kMaxTraceLines) lines.clear();
  lines.insert(lines.end(), entry.begin(), entry.end());
  return file.Replace(platform::JoinLines(lines)) ? OpenStatus::kOk : OpenStatus::kFailed;
}

}  // namespace kestra::responses
