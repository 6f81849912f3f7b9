// The words and numbers in which the programs show a unit: the same in
// kestra-status's table and JSON and in kestra-web's page and JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/unit_view.h"
#include "status/ups_status_record.h"

namespace kestra::unit_words {

// The agent's files hold single-byte text, which people write in UTF-8 or in
// Latin-1: a text that is valid UTF-8 is kept as it is, any other is read as
// Latin-1, so that every name shows as its writer meant and is valid UTF-8.
std::string Utf8Text(std::string_view text);

// "UPS-MIB", "vendor card", "VEX", "detecting".
std::string KindText(std::uint8_t deviceKind);

// "ok" (answering or being detected), "lost", or "not yet heard".
std::string CommunicationText(unit_view::Communication communication);

// The raised status flags in words, e.g. {"on battery", "battery low"}.
std::vector<std::string> FlagWords(const status::UpsStatusRecord& record);

// A day number with the time as fraction as "yyyy-mm-dd hh:nn:ss"; "never"
// for 0, "invalid" for a value that names no time.
std::string StampText(double dayNumber);

std::string Number(long value);

// Run time seconds as "m:ss".
std::string RuntimeText(std::uint16_t seconds);

// The measured values as JSON fields, in the order people read them:
// "input_voltage", "output_voltage", "input_frequency", "output_frequency",
// "load", "charge", "runtime_seconds", "temperature"; null unless `shown`.
nlohmann::ordered_json ValuesJson(const status::UpsStatusRecord& record, bool shown);

}  // namespace kestra::unit_words
