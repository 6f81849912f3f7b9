/*
 * Turns a unit's status record into the words, numbers and JSON fields the programs show: kind and
 * communication names, raised flags, stamps as date and time, run time and measured values. Each
 * function depends only on its arguments. Utf8Text tests a name with the JSON library's writer and
 * falls back to a byte-by-byte Latin-1 conversion. StampText splits a day number into a whole day,
 * which the platform calendar functions turn into a date, and the time of day.
 */
#include "shared/unit_words.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/date_text.h"
#include "shared/working_folder.h"

namespace kestra::unit_words {
namespace {

using json = nlohmann::json;
using status::UpsStatusRecord;

// Stamps lie between day 0 and 9999-12-31.
constexpr double kFirstDay = 0;
constexpr double kLastDay = 2958465;

// Each Latin-1 byte is its own code point: bytes below 0x80 stay as they are, and each other byte
// becomes two UTF-8 bytes. For example, 0xE9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
std::string Utf8FromLatin1(std::string_view text) {
  std::string utf8;
  // The result is at least as long as the input and grows by one byte for each high byte.
  utf8.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

std::string Utf8Text(std::string_view text) {
  // The JSON library's writer reads UTF-8: a text it writes alike whether it
  // leaves out or replaces the bytes that are not UTF-8 has none.
  const json value(text);
  const bool utf8 = value.dump(-1, ' ', false, json::error_handler_t::ignore) ==
                    value.dump(-1, ' ', false, json::error_handler_t::replace);
  return utf8 ? std::string(text) : Utf8FromLatin1(text);
}

std::string KindText(std::uint8_t deviceKind) {
  switch (deviceKind) {
    case status::kKindUnknown: return "detecting";
    case status::kKindVex: return "VEX";
    case status::kKindEnterpriseCard: return "vendor card";
    case status::kKindUpsMibAgent: return "UPS-MIB";
    // A kind without a name shows its number, e.g. 7 gives "kind 7".
    default: return "kind " + Number(deviceKind);
  }
}

// The switch has no default, so a value outside the enum also ends at "ok".
std::string CommunicationText(unit_view::Communication communication) {
  switch (communication) {
    case unit_view::Communication::kNotYetHeard: return "not yet heard";
    case unit_view::Communication::kLost: return "lost";
    case unit_view::Communication::kDetecting:
    case unit_view::Communication::kAnswering: break;
  }
  return "ok";
}

// Words come in this table's order, then the raised vendor alarms numbered from 1. For example,
// EnterpriseFlags[0] and [2] raised give "alarm 1" and "alarm 3". A repeat count counts only above
// 5.
std::vector<std::string> FlagWords(const UpsStatusRecord& r) {
  const std::pair<bool, const char*> named[] = {
      {r.OnBattery != 0, "on battery"},    {r.BatteryLow != 0, "battery low"},
      {r.OnBypass != 0, "on bypass"},      {r.TestInProgress != 0, "self-test"},
      {r.OutputOff != 0, "output off"},    {r.StatusFlag3 != 0, "flag 3"},
      {r.StatusFlag4 != 0, "flag 4"},      {r.StatusFlag5 != 0, "flag 5"},
      {r.StatusFlag7 != 0, "flag 7"},      {r.StatusFlag8 != 0, "flag 8"},
      {r.EnterpriseRepeatCount > 5, "alarm repeated"},
  };
  std::vector<std::string> words;
  for (const auto& [raised, word] : named) {
    if (raised) words.emplace_back(word);
  }
  for (std::size_t i = 0; i < r.EnterpriseFlags.size(); ++i) {
    if (r.EnterpriseFlags[i] != 0) words.push_back("alarm " + Number(static_cast<long>(i + 1)));
  }
  return words;
}

std::string StampText(double dayNumber) {
  // Zero is tested before the range check, so it reads "never" rather than a date.
  if (dayNumber == 0.0) return "never";
  if (!std::isfinite(dayNumber) || dayNumber < kFirstDay || dayNumber > kLastDay) return "invalid";
  const double whole = std::floor(dayNumber);
  // The fraction becomes whole seconds, rounded to the nearest: a fraction of 0.5 gives 43200,
  // which is 12:00:00.
  long long seconds = std::llround((dayNumber - whole) * working_folder::kSecondsPerDay);
  auto day = static_cast<std::int32_t>(whole);
  if (seconds >= 86400) {  // rounded up to the next midnight
    ++day;
    seconds = 0;
  }
  platform::LocalDateTime when;
  platform::CivilDateOf(day, when.year, when.month, when.day);
  // For example, 45296 seconds give 12 hours, 754 minutes mod 60 = 34, and 56 seconds.
  when.hour = static_cast<int>(seconds / 3600);
  when.minute = static_cast<int>(seconds / 60 % 60);
  when.second = static_cast<int>(seconds % 60);
  return platform::DateTimeText(when);
}

std::string Number(long value) { return std::to_string(value); }

nlohmann::ordered_json ValuesJson(const UpsStatusRecord& r, bool shown) {
  const std::pair<const char*, long> values[] = {
      {"input_voltage", r.InputVoltage},     {"output_voltage", r.OutputVoltage},
      {"input_frequency", r.InputFrequency}, {"output_frequency", r.OutputFrequency},
      {"load", r.OutputLoad},                {"charge", r.BatteryCharge},
      {"runtime_seconds", r.BatteryRuntime}, {"temperature", r.BatteryTemperature},
  };
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  // Every key is always present, null when not shown, so readers see the same shape whether or not
  // values are shown.
  for (const auto& [key, value] : values) fields[key] = shown ? nlohmann::ordered_json(value) : nullptr;
  return fields;
}

std::string RuntimeText(std::uint16_t seconds) {
  char text[16];
  // Minutes are not capped at 59: 65535 seconds give "1092:15", which fits the buffer.
  std::snprintf(text, sizeof text, "%u:%02u", seconds / 60u, seconds % 60u);
  return text;
}

}  // namespace kestra::unit_words
