// Daily measurement files: one line of a unit's main measurements per visit,
// in MonthFolder = DataDir + address + "/" + month (1..12) + "/".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "events/message_catalogue.h"
#include "status/ups_status_record.h"

namespace kestra::events {

// Freshness allowance per listed unit: 0.00011 day.
inline constexpr double kFreshnessPerUnitMs = 9'504.0;

// The month folder of a unit; `address` must be a usable folder name.
std::string MonthFolder(const std::string& dataDir, const std::string& address, int month);

// Whether the unit answered within unitCount x 0.00011 day of `now` (day numbers).
bool HeardRecently(double lastHeard, std::size_t unitCount, double now);

// The header texts Dat0, Dat11, Dat12, Dat13, Dat16, Dat15, Dat14 joined by
// the separator, CR LF.
std::string MeasurementHeaderLine(const MessageCatalogue& catalogue, std::string_view separator);

// Time, input and output voltage, input frequency, load, charge and battery
// temperature in plain decimal, joined by the separator, CR LF.
std::string MeasurementDataLine(std::string_view time, const status::UpsStatusRecord& record,
                                std::string_view separator);

}  // namespace kestra::events
