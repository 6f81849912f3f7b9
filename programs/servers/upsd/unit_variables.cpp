// The variables as one table: name, GET TYPE's answer, GET DESC's answer
// and the value's source in the record.
#include "servers/upsd/unit_variables.h"

#include <utility>

#include "requests/poll.h"
#include "shared/unit_view.h"
#include "shared/working_folder.h"

namespace kestra::upsd {
namespace {

using status::UpsStatusRecord;
using Value = std::optional<std::string>;

// What a value is made from besides the record.
struct Context {
  unit_view::UnitView view;  // of the unit's own record
  std::string_view version;
};

constexpr char kNumber[] = "NUMBER";

// A measured value: none before the unit's first answer.
Value Measured(const Context& c, unsigned value) {
  if (!c.view.valuesShown) return std::nullopt;
  return std::to_string(value);
}

// The run time, once the unit gave it. An SNMP unit gives it only to the
// short poll, every kShortPollEvery-th poll: until that poll has been sent
// and the next one with it, the record's 0 is no answer but a field not
// filled yet (whereas a VEX unit gives it in every report). A unit that
// really has 0 seconds left, between a wrap of the poll count and the next
// short poll, is left out for those few polls rather than 0 served wrongly.
Value RunTime(const UpsStatusRecord& r, const Context& c) {
  const bool given = r.DeviceKind == status::kKindVex || r.BatteryRuntime != 0 ||
                     r.SnmpPollCount > requests::kShortPollEvery;
  if (!given) return std::nullopt;
  return Measured(c, r.BatteryRuntime);
}

// ups.status: OL or OB, then the other words in the protocol's order.
std::string StatusWords(const unit_view::UnitView& view) {
  std::string text = view.onBattery ? "OB" : "OL";
  const std::pair<bool, const char*> raised[] = {
      {view.batteryLow, "LB"}, {view.batteryDue, "RB"}, {view.onBypass, "BYPASS"}, {view.outputOff, "OFF"}};
  for (const auto& [on, word] : raised) {
    if (on) text += std::string(" ") + word;
  }
  return text;
}

struct VariableRow {
  const char* name;
  const char* type;
  const char* description;  // the protocol's command table's, else its variable list's
  Value (*value)(const UpsStatusRecord&, const Context&);
};

// By name, the order in which LIST VAR gives them.
constexpr VariableRow kVariables[] = {
    {"battery.charge", kNumber, "Battery charge (percent of full)",
     [](const UpsStatusRecord& r, const Context& c) { return Measured(c, r.BatteryCharge); }},
    // BatteryDate is when the battery is due for replacement: the list's
    // "next change" date, not battery.date (the last change).
    {"battery.date.maintenance", "STRING:32", "Battery next change or maintenance date",
     [](const UpsStatusRecord& r, const Context&) -> Value {
       if (r.BatteryDate == 0) return std::nullopt;
       return working_folder::DayText(r.BatteryDate);
     }},
    {"battery.runtime", kNumber, "Battery runtime (seconds)",
     [](const UpsStatusRecord& r, const Context& c) { return RunTime(r, c); }},
    {"battery.temperature", kNumber, "Battery temperature (degrees C)",
     [](const UpsStatusRecord& r, const Context& c) { return Measured(c, r.BatteryTemperature); }},
    {"device.type", "STRING:32", "Device type (ups, pdu, scd, psu, ats)",
     [](const UpsStatusRecord&, const Context&) -> Value { return "ups"; }},
    // The serving program reads the units' values for the protocol, a
    // driver's role behind the protocol's servers; every unit they serve has
    // driver.name and driver.version, whereas server.* they leave unset. They
    // flag none of the driver's own texts as strings, so GET TYPE says
    // NUMBER for them; answered alike.
    {"driver.name", kNumber, "Driver name",
     [](const UpsStatusRecord&, const Context&) -> Value { return kServerName; }},
    {"driver.version", kNumber, "Driver version",
     [](const UpsStatusRecord&, const Context& c) -> Value { return std::string(c.version); }},
    {"input.frequency", kNumber, "Input line frequency (Hz)",
     [](const UpsStatusRecord& r, const Context& c) { return Measured(c, r.InputFrequency); }},
    {"input.voltage", kNumber, "Input voltage (V)",
     [](const UpsStatusRecord& r, const Context& c) { return Measured(c, r.InputVoltage); }},
    {"output.frequency", kNumber, "Output frequency (Hz)",
     [](const UpsStatusRecord& r, const Context& c) { return Measured(c, r.OutputFrequency); }},
    {"output.voltage", kNumber, "Output voltage (V)",
     [](const UpsStatusRecord& r, const Context& c) { return Measured(c, r.OutputVoltage); }},
    {"ups.load", kNumber, "Load on UPS (percent of full)",
     [](const UpsStatusRecord& r, const Context& c) { return Measured(c, r.OutputLoad); }},
    {"ups.status", "STRING:32", "UPS status",
     [](const UpsStatusRecord&, const Context& c) -> Value { return StatusWords(c.view); }},
    {"ups.test.result", "STRING:16", "Results of last self test",
     [](const UpsStatusRecord&, const Context& c) -> Value {
       if (!c.view.selfTest) return std::nullopt;
       return "In progress";
     }},
};

}  // namespace

std::string UpsStatusText(const UpsStatusRecord& r, double now) {
  return StatusWords(unit_view::ViewOf(r, {now, 1, std::nullopt, unit_view::RowHistory::kUnknown}));
}

bool IsStale(const UpsStatusRecord& record, std::optional<double> tableAgeSeconds) {
  return !unit_view::Current(record, tableAgeSeconds);
}

std::vector<UpsVariable> UnitVariables(const UpsStatusRecord& record, double now, std::string_view version) {
  // The caller gives the unit's own record (see folder_units.h).
  const Context context{unit_view::ViewOf(record, {now, 1, std::nullopt, unit_view::RowHistory::kOwn}), version};
  std::vector<UpsVariable> variables;
  for (const VariableRow& row : kVariables) {
    if (Value value = row.value(record, context)) variables.push_back({row.name, std::move(*value), row.type, row.description});
  }
  return variables;
}

}  // namespace kestra::upsd
