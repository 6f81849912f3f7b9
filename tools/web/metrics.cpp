/*
 * Builds the /metrics text: one kestra_folder_up family with a sample per folder, then one family
 * per row of kUnitGauges, each holding a sample for every unit of every folder whose value
 * function yields a value. The families are filled into prometheus-cpp's metric model and written
 * by its TextSerializer into a buffer sized ahead from the sample count. KeepMemoryBetweenReplies
 * tunes glibc malloc for the whole process, and main calls it before the server is set up.
 */
#include "web/metrics.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <malloc.h>

#include <iterator>
#include <optional>
#include <sstream>

#include "web/web_text.h"

namespace kestra::web {
namespace {

using status::UpsStatusRecord;
using Value = std::optional<double>;

constexpr double kSecondsPerDay = 86400;
constexpr double kUnixEpochDay = 25569;  // 1970-01-01 as a day number

// Any nonzero byte counts as set, so these gauges are always exactly 0 or 1.
double Flag(std::uint8_t byte) { return byte != 0 ? 1 : 0; }

// A day number as Unix time: the date at 00:00 UTC.
Value BatteryDateTime(const UpsStatusRecord& r, double) {
  // A BatteryDate of 0 means no date is set, so the sample is left out rather than written as a
  // time long before 1970.
  if (r.BatteryDate == 0) return std::nullopt;
  // Example: day 25570 gives (25570 - 25569) × 86400 = 86400, that is 1970-01-02 00:00 UTC; a
  // fraction of a day carries into the seconds.
  return (r.BatteryDate - kUnixEpochDay) * kSecondsPerDay;
}

// One exported gauge. The lambdas in kUnitGauges capture nothing, so they convert to this plain
// function pointer, which lets the table be constexpr.
struct UnitGauge {
  const char* name;
  const char* help;
  Value (*value)(const UpsStatusRecord&, double now);  // none: the unit has no such sample
};

// Base units throughout: load and charge as ratios 0..1, times in seconds.
constexpr UnitGauge kUnitGauges[] = {
    {"kestra_ups_input_voltage_volts", "Input voltage in volts.",
     [](const UpsStatusRecord& r, double) -> Value { return r.InputVoltage; }},
    {"kestra_ups_output_voltage_volts", "Output voltage in volts.",
     [](const UpsStatusRecord& r, double) -> Value { return r.OutputVoltage; }},
    {"kestra_ups_input_frequency_hertz", "Input frequency in hertz.",
     [](const UpsStatusRecord& r, double) -> Value { return r.InputFrequency; }},
    {"kestra_ups_output_frequency_hertz", "Output frequency in hertz.",
     [](const UpsStatusRecord& r, double) -> Value { return r.OutputFrequency; }},
    {"kestra_ups_output_load_ratio", "Output load as a fraction of the rated load (1 = 100 %).",
     [](const UpsStatusRecord& r, double) -> Value { return r.OutputLoad / 100.0; }},
    {"kestra_ups_battery_charge_ratio", "Battery charge as a fraction of full (1 = 100 %).",
     [](const UpsStatusRecord& r, double) -> Value { return r.BatteryCharge / 100.0; }},
    {"kestra_ups_battery_runtime_seconds", "Estimated run time on battery in seconds.",
     [](const UpsStatusRecord& r, double) -> Value { return r.BatteryRuntime; }},
    {"kestra_ups_battery_temperature_celsius", "Battery temperature in degrees Celsius.",
     [](const UpsStatusRecord& r, double) -> Value { return r.BatteryTemperature; }},
    {"kestra_ups_device_kind",
     "How the unit was classified: 0 not yet, 1 VEX protocol unit, 2 vendor SNMP card, 3 standard UPS-MIB agent.",
     [](const UpsStatusRecord& r, double) -> Value { return r.DeviceKind; }},
    {"kestra_ups_communication_lost", "1 while the unit is considered unreachable.",
     [](const UpsStatusRecord& r, double) -> Value { return Flag(r.CommLost); }},
    {"kestra_ups_on_battery", "1 while the unit runs from its battery.",
     [](const UpsStatusRecord& r, double) -> Value { return Flag(r.OnBattery); }},
    {"kestra_ups_battery_low", "1 while the battery is low.",
     [](const UpsStatusRecord& r, double) -> Value { return Flag(r.BatteryLow); }},
    {"kestra_ups_on_bypass", "1 while the output runs on bypass.",
     [](const UpsStatusRecord& r, double) -> Value { return Flag(r.OnBypass); }},
    {"kestra_ups_output_off", "1 while the unit is reachable and its output voltage is 0.",
     [](const UpsStatusRecord& r, double) -> Value { return Flag(r.OutputOff); }},
    {"kestra_ups_test_in_progress", "1 while a self-test of the unit runs.",
     [](const UpsStatusRecord& r, double) -> Value { return Flag(r.TestInProgress); }},
    {"kestra_ups_last_heard_age_seconds", "Seconds since the unit's last sign of life; absent before the first.",
     SecondsSinceHeard},
    {"kestra_ups_battery_replacement_timestamp_seconds",
     "Date the battery is due for replacement, as Unix time (00:00 UTC of that day); absent when not set.",
     BatteryDateTime},
};

// A gauge family with no samples yet; MetricsText appends them afterwards.
prometheus::MetricFamily Gauge(const char* name, const char* help) {
  return {name, help, prometheus::MetricType::Gauge, {}};
}

// Names and addresses are converted from Latin-1 to UTF-8, the encoding of the Prometheus text
// format.
std::vector<prometheus::ClientMetric::Label> UnitLabels(const FolderReading& reading, const status_view::UnitRow& unit) {
  return {{"folder", Utf8FromLatin1(reading.folder.name)},
          {"index", std::to_string(unit.index)},
          {"name", Utf8FromLatin1(unit.name)},
          {"address", Utf8FromLatin1(unit.address)}};
}

}  // namespace

std::string MetricsText(const std::vector<FolderReading>& readings, double now) {
  std::vector<prometheus::MetricFamily> families;
  // Room for kestra_folder_up and every table row, so emplace_back never reallocates while `up` or
  // `family` refers into the vector.
  families.reserve(std::size(kUnitGauges) + 1);
  prometheus::MetricFamily& up = families.emplace_back(
      Gauge("kestra_folder_up", "1 when the working folder's status table and lists could be read, else 0."));
  for (const FolderReading& reading : readings) {
    prometheus::ClientMetric sample;
    sample.label = {{"folder", Utf8FromLatin1(reading.folder.name)}};
    // Every served folder gets an up sample, 0 when its reading failed, so a folder that is down
    // still shows in the output.
    sample.gauge.value = reading.up ? 1 : 0;
    up.metric.push_back(std::move(sample));
  }
  for (const UnitGauge& gauge : kUnitGauges) {
    prometheus::MetricFamily& family = families.emplace_back(Gauge(gauge.name, gauge.help));
    for (const FolderReading& reading : readings) {
      for (const status_view::UnitRow& unit : reading.status.units) {
        const Value value = gauge.value(unit.record, now);
        // No value means this unit gets no sample in this family, rather than a 0 that would read
        // as a measurement.
        if (!value) continue;
        prometheus::ClientMetric sample;
        sample.label = UnitLabels(reading, unit);
        sample.gauge.value = *value;
        family.metric.push_back(std::move(sample));
      }
    }
  }
  // Written into a buffer reserved for the whole text (about 150 bytes a
  // sample), which the stream keeps: no regrowth while serializing.
  std::size_t samples = 0;
  for (const prometheus::MetricFamily& family : families) samples += family.metric.size();
  std::string buffer;
  // Example: one folder of 64 units with all 17 gauges present is 1 + 64 × 17 = 1089 samples,
  // which reserves 4096 + 1089 × 160 = 178,336 bytes.
  buffer.reserve(4096 + samples * 160);
  std::ostringstream text(std::move(buffer));
  prometheus::TextSerializer().Serialize(text, families);
  // Calling str() on the rvalue stream moves its string out instead of copying the text.
  return std::move(text).str();
}

void KeepMemoryBetweenReplies() {
  // At 1 MiB, freed memory at the top of the heap is kept up to this much, and blocks smaller than
  // this come from the heap rather than from mmap, so a reply of a few hundred KB is not mapped
  // and unmapped for each request. Setting these values by hand also stops glibc from adjusting
  // these thresholds on its own.
  constexpr int kKept = 1 << 20;
  mallopt(M_TRIM_THRESHOLD, kKept);
  mallopt(M_MMAP_THRESHOLD, kKept);
  // One heap for the server's few threads, not one each.
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace kestra::web
