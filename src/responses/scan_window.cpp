#include "responses/scan_window.h"

#include <algorithm>
#include <cstring>

#include "responses/enterprise_rules.h"

namespace kestra::responses {
namespace {

// The last value byte any rule reads lies 15 bytes after its position; with
// positions up to size - 20 every read stays inside the datagram's window.
constexpr std::size_t kScanTail = 20;

// Each prefix is looked for by its rarest byte (0x21 = 33 of upsObjects,
// 0x87 of 935), so that most positions cost nothing.
constexpr std::size_t kUpsMibMarkerAt = 4;
constexpr std::size_t kEnterpriseMarkerAt = 3;
static_assert(kUpsMibPrefix[kUpsMibMarkerAt] == 0x21);
static_assert(kEnterprisePrefix[kEnterpriseMarkerAt] == 0x87);

// Calls visit(p), in increasing order, for every position p below `count`
// whose byte p + markerAt is the prefix's marker byte.
template <typename Visit>
void ForEachCandidate(const ScanWindow& window, std::size_t count, std::span<const std::uint8_t> prefix,
                      std::size_t markerAt, Visit visit) {
  const std::uint8_t* const base = window.data();
  const std::uint8_t* from = base + markerAt;
  const std::uint8_t* const end = base + std::min(count + markerAt, window.size());
  while (from < end) {
    const auto* hit = static_cast<const std::uint8_t*>(
        std::memchr(from, prefix[markerAt], static_cast<std::size_t>(end - from)));
    if (hit == nullptr) return;
    visit(static_cast<std::size_t>(hit - base) - markerAt);
    from = hit + 1;
  }
}

}  // namespace

ScanWindow MakeScanWindow(std::span<const std::uint8_t> datagram) {
  ScanWindow window;
  const auto body = datagram.size() > kSkippedHeader ? datagram.subspan(kSkippedHeader)
                                                     : std::span<const std::uint8_t>();
  const auto filled = std::copy_n(body.begin(), std::min(body.size(), window.size()), window.begin());
  std::fill(filled, window.end(), std::uint8_t{0});
  return window;
}

std::size_t ScanPositionCount(std::size_t size) {
  return size >= kScanTail ? std::min(size - kScanTail + 1, kScanWindowSize) : 0;
}

bool RunTimeScan(const ScanWindow& window, std::size_t datagramSize,
                 status::UpsStatusRecord& record) {
  bool found = false;
  ForEachCandidate(window, ScanPositionCount(datagramSize), kUpsMibPrefix, kUpsMibMarkerAt,
                   [&](std::size_t p) {
                     if (!HasUpsMibPrefix(window, p)) return;
                     ApplyRunTimeRule(window, p, record);
                     found = true;
                   });
  return found;
}

// The UPS-MIB rules and the enterprise rules write disjoint fields, so
// visiting the UPS-MIB positions first and the enterprise positions after
// leaves the record as visiting every position with both in turn does.
void FullDecode(const ScanWindow& window, std::size_t datagramSize, status::UpsStatusRecord& record,
                UpsMibCallValues& values) {
  const std::size_t count = ScanPositionCount(datagramSize);
  ForEachCandidate(window, count, kUpsMibPrefix, kUpsMibMarkerAt,
                   [&](std::size_t p) { ApplyUpsMibRules(window, p, record, values); });
  ForEachCandidate(window, count, kEnterprisePrefix, kEnterpriseMarkerAt,
                   [&](std::size_t p) { ApplyEnterpriseRules(window, p, record); });
}

}  // namespace kestra::responses
