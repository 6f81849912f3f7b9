#include "responses/scan_window.h"

#include <algorithm>

#include "responses/enterprise_rules.h"

namespace kestra::responses {

// The last value byte any rule reads lies 15 bytes after its position; with
// positions up to size - 20 every read stays inside the datagram's window.
static constexpr std::size_t kScanTail = 20;

ScanWindow MakeScanWindow(std::span<const std::uint8_t> datagram) {
  ScanWindow window{};
  if (datagram.size() > kSkippedHeader) {
    const auto body = datagram.subspan(kSkippedHeader);
    std::copy_n(body.begin(), std::min(body.size(), window.size()), window.begin());
  }
  return window;
}

std::size_t ScanPositionCount(std::size_t size) {
  return size >= kScanTail ? std::min(size - kScanTail + 1, kScanWindowSize) : 0;
}

bool RunTimeScan(const ScanWindow& window, std::size_t datagramSize,
                 status::UpsStatusRecord& record) {
  bool found = false;
  for (std::size_t p = 0; p < ScanPositionCount(datagramSize); ++p) {
    if (!HasUpsMibPrefix(window, p)) continue;
    ApplyRunTimeRule(window, p, record);
    found = true;
  }
  return found;
}

void FullDecode(const ScanWindow& window, std::size_t datagramSize, status::UpsStatusRecord& record,
                UpsMibCallValues& values) {
  for (std::size_t p = 0; p < ScanPositionCount(datagramSize); ++p) {
    ApplyUpsMibRules(window, p, record, values);
    ApplyEnterpriseRules(window, p, record);
  }
}

}  // namespace kestra::responses
