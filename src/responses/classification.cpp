/*
 * Tests the shape of a received datagram: whether the first byte is a SEQUENCE tag, whether a
 * fixed text sits at its end, and whether a short or long-form length equals the real datagram
 * size exactly.
 */
#include "responses/classification.h"

#include <algorithm>
#include <string_view>

namespace kestra::responses {
namespace {

constexpr std::uint8_t kSequenceTag = 0x30;
constexpr std::uint8_t kLongFormMarker = 0x80;
constexpr std::uint8_t kLongFormOneByte = 0x81;
constexpr std::uint8_t kLongFormTwoBytes = 0x82;
constexpr std::string_view kIdentityTag = "velmora";
constexpr std::string_view kAgentTag = "S Agent";

// Whether `tag` stands in the datagram with `after` bytes following it.
bool TagEndsBefore(std::span<const std::uint8_t> datagram, std::string_view tag, std::size_t after) {
  // This check comes first so that the subtraction below cannot move before the start of the
  // datagram.
  if (datagram.size() < tag.size() + after) return false;
  // `at` is where the tag would begin. For example, with the 7-byte agent tag, one byte after it
  // and a 20-byte datagram, it is begin + 12.
  const auto at = datagram.end() - static_cast<std::ptrdiff_t>(tag.size() + after);
  return std::equal(tag.begin(), tag.end(), at,
                    [](char t, std::uint8_t b) { return static_cast<std::uint8_t>(t) == b; });
}

}  // namespace

bool IsSnmpMessage(std::span<const std::uint8_t> datagram) {
  return !datagram.empty() && datagram[0] == kSequenceTag;
}

bool EndsWithIdentityTag(std::span<const std::uint8_t> datagram) {
  return TagEndsBefore(datagram, kIdentityTag, 0);
}

bool EndsWithAgentTag(std::span<const std::uint8_t> datagram) {
  // The agent tag is accepted both at the very end and with one byte following it.
  return TagEndsBefore(datagram, kAgentTag, 0) || TagEndsBefore(datagram, kAgentTag, 1);
}

// For example, 30 05 followed by five bytes has a size of 7 = 5 + 2 and passes.
bool IsShortSequence(std::span<const std::uint8_t> datagram) {
  // 0x80 and above mark a long-form length, whatever the datagram's size.
  return IsSnmpMessage(datagram) && datagram.size() >= 2 && datagram[1] < kLongFormMarker &&
         datagram[1] + 2u == datagram.size();
}

bool IsExactLongForm(std::span<const std::uint8_t> datagram) {
  const std::size_t n = datagram.size();
  if (!IsSnmpMessage(datagram)) return false;
  // With 81 ll, the header is 3 bytes; for example, 81 C8 needs a size of 200 + 3 = 203.
  if (n >= 3 && datagram[1] == kLongFormOneByte) return n == datagram[2] + 3u;
  // With 82 hh ll, the header is 4 bytes; for example, 82 01 2C needs a size of 256 + 44 + 4 =
  // 304.
  if (n >= 4 && datagram[1] == kLongFormTwoBytes) return n == datagram[2] * 256u + datagram[3] + 4u;
  return false;
}

}  // namespace kestra::responses
