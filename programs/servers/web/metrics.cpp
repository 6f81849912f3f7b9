#include "servers/web/metrics.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>

#include "shared/working_folder.h"
#include "servers/web/web_text.h"

namespace kestra::web {
namespace {

using status::UpsStatusRecord;
using unit_view::UnitView;
using Value = std::optional<double>;

using working_folder::kSecondsPerDay;
constexpr double kUnixEpochDay = 25569;  // 1970-01-01 as a day number

constexpr std::size_t kNoUnit = SIZE_MAX;

double Flag(bool raised) { return raised ? 1 : 0; }

// A value of the row: none while it may be another unit's.
Value Own(const UnitView& u, double value) {
  if (!u.valuesOwn) return std::nullopt;
  return value;
}

Value WholeSecondsSilent(const UpsStatusRecord&, const UnitView& u) {
  if (!u.silentSeconds) return std::nullopt;
  return std::round(*u.silentSeconds);
}

// A day number as Unix time: the date at 00:00 UTC.
Value BatteryDateTime(const UpsStatusRecord& r, const UnitView&) {
  if (r.BatteryDate == 0) return std::nullopt;
  return (r.BatteryDate - kUnixEpochDay) * kSecondsPerDay;
}

struct UnitGauge {
  const char* name;
  const char* help;
  Value (*value)(const UpsStatusRecord&, const UnitView&);  // none: the unit has no such sample
};

// Base units throughout: load and charge as ratios 0..1, times in seconds.
constexpr UnitGauge kUnitGauges[] = {
    {"kestra_ups_input_voltage_volts", "Input voltage in volts.",
     [](const UpsStatusRecord& r, const UnitView& u) { return Own(u, r.InputVoltage); }},
    {"kestra_ups_output_voltage_volts", "Output voltage in volts.",
     [](const UpsStatusRecord& r, const UnitView& u) { return Own(u, r.OutputVoltage); }},
    {"kestra_ups_input_frequency_hertz", "Input frequency in hertz.",
     [](const UpsStatusRecord& r, const UnitView& u) { return Own(u, r.InputFrequency); }},
    {"kestra_ups_output_frequency_hertz", "Output frequency in hertz.",
     [](const UpsStatusRecord& r, const UnitView& u) { return Own(u, r.OutputFrequency); }},
    {"kestra_ups_output_load_ratio", "Output load as a fraction of the rated load (1 = 100 %).",
     [](const UpsStatusRecord& r, const UnitView& u) { return Own(u, r.OutputLoad / 100.0); }},
    {"kestra_ups_battery_charge_ratio", "Battery charge as a fraction of full (1 = 100 %).",
     [](const UpsStatusRecord& r, const UnitView& u) { return Own(u, r.BatteryCharge / 100.0); }},
    {"kestra_ups_battery_runtime_seconds", "Estimated run time on battery in seconds.",
     [](const UpsStatusRecord& r, const UnitView& u) { return Own(u, r.BatteryRuntime); }},
    {"kestra_ups_battery_temperature_celsius", "Battery temperature in degrees Celsius.",
     [](const UpsStatusRecord& r, const UnitView& u) { return Own(u, r.BatteryTemperature); }},
    {"kestra_ups_device_kind",
     "How the unit was classified: 0 not yet, 1 VEX protocol unit, 2 vendor SNMP card, 3 standard UPS-MIB agent.",
     [](const UpsStatusRecord&, const UnitView& u) -> Value { return u.kind; }},
    {"kestra_ups_communication_lost", "1 while the unit is considered unreachable.",
     [](const UpsStatusRecord&, const UnitView& u) -> Value { return Flag(u.lossFlag); }},
    {"kestra_ups_on_battery", "1 while the unit runs from its battery.",
     [](const UpsStatusRecord&, const UnitView& u) { return Own(u, Flag(u.onBattery)); }},
    {"kestra_ups_battery_low", "1 while the battery is low.",
     [](const UpsStatusRecord&, const UnitView& u) { return Own(u, Flag(u.batteryLow)); }},
    {"kestra_ups_on_bypass", "1 while the output runs on bypass.",
     [](const UpsStatusRecord&, const UnitView& u) { return Own(u, Flag(u.onBypass)); }},
    {"kestra_ups_output_off", "1 while the unit is reachable and its output voltage is 0.",
     [](const UpsStatusRecord&, const UnitView& u) { return Own(u, Flag(u.outputOff)); }},
    {"kestra_ups_test_in_progress", "1 while a self-test of the unit runs.",
     [](const UpsStatusRecord&, const UnitView& u) { return Own(u, Flag(u.selfTest)); }},
    {"kestra_ups_last_heard_age_seconds", "Seconds since the unit's last sign of life; absent before the first.",
     WholeSecondsSilent},
    {"kestra_ups_battery_replacement_timestamp_seconds",
     "Date the battery is due for replacement, as Unix time (00:00 UTC of that day); absent when not set.",
     BatteryDateTime},
};

prometheus::MetricFamily Gauge(const char* name, const char* help) {
  return {name, help, prometheus::MetricType::Gauge, {}};
}

// The serializer writes through an ostream, label values a character at a
// time: here each write is a bounds check and a copy into the text, which
// grows by doubling when the expected size was short.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(std::size_t expected) : text_(expected, '\0') { setp(text_.data(), text_.data() + text_.size()); }

  std::string Take() && {
    text_.resize(Used());
    return std::move(text_);
  }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > epptr() - pptr()) Grow(static_cast<std::size_t>(n));
    // Most writes are one character of a label value.
    if (n == 1) {
      *pptr() = *s;
    } else {
      std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    }
    pbump(static_cast<int>(n));
    return n;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char written = traits_type::to_char_type(c);
    xsputn(&written, 1);
    return c;
  }

 private:
  std::size_t Used() const { return static_cast<std::size_t>(pptr() - pbase()); }

  // Out of line: the common path stays short.
  [[gnu::noinline]] void Grow(std::size_t more) {
    const std::size_t used = Used();
    text_.resize(std::max(2 * text_.size(), used + more));
    setp(text_.data(), text_.data() + text_.size());
    pbump(static_cast<int>(used));  // texts of a few hundred KB
  }

  std::string text_;
};

}  // namespace

MetricsExposition::MetricsExposition(const std::vector<ServedFolder>& folders)
    : folder_{Gauge("kestra_folder_up", "1 when the working folder's status table and lists could be read, else 0."),
          Gauge("kestra_folder_table_age_seconds",
                "Seconds since the agent last rewrote the folder's status table (every second while it runs); "
                "absent without a table.")},
      unit_(1) {
  for (const ServedFolder& folder : folders) {
    folder_[0].metric.emplace_back().label = {{"folder", Utf8Text(folder.name)}};
  }
}

std::string MetricsExposition::Text(const std::vector<FolderReading>& readings, double now) {
  SetFolderSamples(readings, now);
  bool relabelled = UpdateUnitLabels(readings);
  views_.clear();
  for (const FolderReading& reading : readings) {
    for (const working_folder::UnitRow& unit : reading.status.units) views_.push_back(ViewOf(reading, unit, now));
  }
  // Room for the last text and some more: a scrape seldom grows its text.
  TextBuffer buffer(textSize_ + textSize_ / 8 + 4096);
  std::ostream out(&buffer);
  const prometheus::TextSerializer serializer;
  serializer.Serialize(out, folder_);
  for (std::size_t gauge = 0; gauge < std::size(kUnitGauges); ++gauge) {
    SetUnitSamples(gauge, readings, relabelled);
    relabelled = false;  // the samples carry the new labels now
    serializer.Serialize(out, unit_);
  }
  std::string text = std::move(buffer).Take();
  textSize_ = text.size();
  return text;
}

// kestra_folder_up of every folder, and the table age of those that have a table.
void MetricsExposition::SetFolderSamples(const std::vector<FolderReading>& readings, double now) {
  std::vector<prometheus::ClientMetric>& up = folder_[0].metric;
  std::vector<prometheus::ClientMetric>& ages = folder_[1].metric;
  ages.clear();
  for (std::size_t f = 0; f < readings.size(); ++f) {
    up[f].gauge.value = readings[f].up ? 1 : 0;
    if (const std::optional<double> age = WholeTableAgeSeconds(readings[f], now)) {
      ages.emplace_back().label = up[f].label;
      ages.back().gauge.value = *age;
    }
  }
}

// True when any unit's labels changed, or units came or went.
bool MetricsExposition::UpdateUnitLabels(const std::vector<FolderReading>& readings) {
  bool changed = false;
  std::size_t u = 0;
  for (std::size_t f = 0; f < readings.size(); ++f) {
    for (const working_folder::UnitRow& unit : readings[f].status.units) {
      if (u < units_.size() && units_[u].MadeFrom(f, unit)) {
        ++u;
        continue;
      }
      // The folder's label as kestra_folder_up has it.
      const std::string& folder = folder_[0].metric[f].label[0].value;
      if (u == units_.size()) units_.emplace_back();
      units_[u++] = {f, unit.index, unit.name, unit.address,
                     {{"folder", folder}, {"index", std::to_string(unit.index)}, {"name", Utf8Text(unit.name)},
                      {"address", Utf8Text(unit.address)}}};
      changed = true;
    }
  }
  changed = changed || u != units_.size();
  units_.resize(u);
  return changed;
}

// The gauge as unit_: one sample per unit that has a value, in the units'
// order. A sample keeps its labels while it stays with the same unit.
void MetricsExposition::SetUnitSamples(std::size_t gauge, const std::vector<FolderReading>& readings,
                                       bool relabelled) {
  prometheus::MetricFamily& family = unit_[0];
  family.name = kUnitGauges[gauge].name;
  family.help = kUnitGauges[gauge].help;
  family.type = prometheus::MetricType::Gauge;
  std::vector<prometheus::ClientMetric>& samples = family.metric;
  std::size_t count = 0;
  std::size_t u = 0;
  for (const FolderReading& reading : readings) {
    for (const working_folder::UnitRow& unit : reading.status.units) {
      const Value value = kUnitGauges[gauge].value(unit.record, views_[u]);
      if (value) {
        if (count == samples.size()) {
          samples.emplace_back();
          sampledUnits_.push_back(kNoUnit);
        }
        if (relabelled || sampledUnits_[count] != u) {
          samples[count].label = units_[u].labels;
          sampledUnits_[count] = u;
        }
        samples[count++].gauge.value = *value;
      }
      ++u;
    }
  }
  samples.resize(count);
  sampledUnits_.resize(count);
}

void KeepMemoryBetweenReplies() {
  constexpr int kKept = 8 << 20;  // above a fleet's scrape and its compressed copy
  mallopt(M_TRIM_THRESHOLD, kKept);
  mallopt(M_MMAP_THRESHOLD, kKept);
  // One heap for the server's few threads, not one each.
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace kestra::web
