#include "responses/enterprise_rules.h"

#include <optional>

#include "responses/conversions.h"
#include "responses/padded_bytes.h"

namespace kestra::responses {
namespace {

using status::UpsStatusRecord;

// Object g.u.v.0: selectors w[8] to w[10], instance w[11], type tag w[12],
// length w[13], value bytes from w[14].
constexpr std::size_t kGroup = 8;
constexpr std::size_t kTable = 9;
constexpr std::size_t kObject = 10;
constexpr std::size_t kLength = 13;
constexpr std::size_t kFirstValueByte = 14;

constexpr std::uint8_t kFirstFlagObject = 4;  // objects 9.1.4 to 9.1.11 are flags 0 to 7
constexpr std::uint8_t kLastFlagObject = 11;

// The value in tenths, rounded half to even; only lengths 1 and 2.
std::optional<std::uint16_t> TenthsValue(const ObjectBytes& w) {
  const std::uint8_t length = w[kLength];
  if (length == 1) return static_cast<std::uint16_t>(DivideByTenHalfEven(w[kFirstValueByte]));
  if (length == 2) return static_cast<std::uint16_t>(DivideByTenHalfEven(w.U16Be(kFirstValueByte)));
  return std::nullopt;
}

// The low byte of a one- or two-byte number; other lengths give nothing.
std::optional<std::uint8_t> LowByteValue(const ObjectBytes& w) {
  const std::uint8_t length = w[kLength];
  if (length == 1) return w[kFirstValueByte];
  if (length == 2) return w[kFirstValueByte + 1];
  return std::nullopt;
}

// Group 8: six readings in tenths (8.2.2 to 8.2.4, 8.3.2 to 8.3.4) and three
// byte values (8.3.5 to 8.3.7).
void ApplyGroup8(const ObjectBytes& w, UpsStatusRecord& record) {
  const std::uint8_t table = w[kTable];
  const std::uint8_t object = w[kObject];
  if ((table == 2 || table == 3) && object >= 2 && object <= 4) {
    const std::size_t word = (table - 2u) * 3u + (object - 2u);
    if (const auto value = TenthsValue(w)) record.EnterpriseWords[word] = *value;
  } else if (table == 3 && object >= 5 && object <= 7) {
    if (const auto value = LowByteValue(w)) record.EnterpriseBytes[object - 5u] = *value;
  }
}

// Group 9.1: a reading in tenths kept to its low byte, a byte value, the
// repeated-condition object and eight flags.
void ApplyGroup9Table1(const ObjectBytes& w, UpsStatusRecord& record) {
  const std::uint8_t object = w[kObject];
  const std::uint8_t first = w[kFirstValueByte];
  if (object == 1) {
    if (const auto value = TenthsValue(w)) record.EnterpriseScaled = static_cast<std::uint8_t>(*value);
  } else if (object == 2) {
    if (const auto value = LowByteValue(w)) record.EnterpriseByte = *value;
  } else if (object == 3) {
    // Counts consecutive full decodes whose reply says 1; wraps from 255 to 0.
    record.EnterpriseRepeatCount =
        first == 1 ? static_cast<std::uint8_t>(record.EnterpriseRepeatCount + 1) : 0;
  } else if (object >= kFirstFlagObject && object <= kLastFlagObject) {
    record.EnterpriseFlags[object - kFirstFlagObject] = first;
  }
}

}  // namespace

void ApplyEnterpriseRules(std::span<const std::uint8_t> window, std::size_t p,
                          status::UpsStatusRecord& record) {
  const ObjectBytes w(window, p);
  if (!w.Matches(0, kEnterprisePrefix)) return;
  if (w[kGroup] == 8) {
    ApplyGroup8(w, record);
  } else if (w[kGroup] == 9 && w[kTable] == 1) {
    ApplyGroup9Table1(w, record);
  }
}

}  // namespace kestra::responses
