#include "responses/ups_mib_rules.h"

#include <optional>

#include "responses/conversions.h"
#include "responses/padded_bytes.h"

namespace kestra::responses {
namespace {

using status::UpsStatusRecord;

// Where the value's length byte lies: after group, object, instance and type
// tag for a scalar (x.y.0); after group, table, entry, column, row and type
// tag for the first row of an input or output table (x.y.1.c.1).
constexpr std::size_t kScalarLength = 10;
constexpr std::size_t kColumnLength = 12;

constexpr std::uint8_t kOutputSourceBypass = 4;       // RFC 1628 upsOutputSource bypass(4)
constexpr std::uint16_t kMaxPlainVolts = 600;         // larger readings are tenths of a volt
constexpr std::uint16_t kMaxPlainHertz = 100;         // larger readings are tenths of a hertz
constexpr std::uint16_t kMainsPresentVolts = 80;
constexpr std::uint8_t kLowChargePercent = 28;
constexpr std::uint8_t kFullChargeFrom = 99;          // charges above 98 percent read as full

// Whether the selector bytes from w[6] on are `selector`.
template <std::size_t N>
bool Selects(const ObjectBytes& w, const std::uint8_t (&selector)[N]) {
  return w.Matches(6, selector);
}

// Length 1 gives one byte, any longer length the first two bytes; length 0 gives nothing.
std::optional<std::uint16_t> CountedValue(const ObjectBytes& w, std::size_t lengthAt) {
  const std::uint8_t length = w[lengthAt];
  if (length == 0) return std::nullopt;
  if (length == 1) return w[lengthAt + 1];
  return w.U16Be(lengthAt + 1);
}

// Only lengths 1 and 2 give a value.
std::optional<std::uint16_t> ExactValue(const ObjectBytes& w, std::size_t lengthAt) {
  const std::uint8_t length = w[lengthAt];
  if (length != 1 && length != 2) return std::nullopt;
  return CountedValue(w, lengthAt);
}

std::uint16_t Volts(std::uint16_t reading) {
  return reading > kMaxPlainVolts ? static_cast<std::uint16_t>(reading / 10) : reading;
}

std::uint16_t Hertz(std::uint16_t reading) {
  return reading > kMaxPlainHertz ? static_cast<std::uint16_t>(DivideByTenHalfEven(reading))
                                  : reading;
}

// upsEstimatedMinutesRemaining.0 (2.3.0, INTEGER): minutes to seconds, kept to 16 bits.
bool StoreMinutesRemaining(const ObjectBytes& w, UpsStatusRecord& record) {
  if (!Selects(w, {2, 3, 0, 2})) return false;
  if (const auto minutes = ExactValue(w, kScalarLength)) {
    record.BatteryRuntime = static_cast<std::uint16_t>(*minutes * 60u);
  }
  return true;
}

// upsBattery group (RFC 1628 upsBattery, 2).
void StoreBatteryObject(const ObjectBytes& w, UpsStatusRecord& record) {
  if (StoreMinutesRemaining(w, record)) return;
  if (Selects(w, {2, 4, 0, 2})) {  // upsEstimatedChargeRemaining.0
    record.BatteryCharge = w[11];
  } else if (Selects(w, {2, 7, 0, 2})) {  // upsBatteryTemperature.0
    record.BatteryTemperature = BatteryTemperatureOf(w[11]);
  }
}

// First line of the upsInputTable (3.3.1.c.1).
void StoreInputObject(const ObjectBytes& w, UpsStatusRecord& record) {
  if (Selects(w, {3, 3, 1, 2, 1, 2})) {  // upsInputFrequency.1
    if (const auto reading = CountedValue(w, kColumnLength)) record.InputFrequency = *reading;
  } else if (Selects(w, {3, 3, 1, 3, 1, 2})) {  // upsInputVoltage.1
    if (const auto reading = CountedValue(w, kColumnLength)) record.InputVoltage = Volts(*reading);
  }
}

// upsOutput group scalars and the first line of the upsOutputTable.
void StoreOutputObject(const ObjectBytes& w, UpsStatusRecord& record, UpsMibCallValues& values) {
  if (Selects(w, {4, 1, 0, 2})) {  // upsOutputSource.0
    values.outputSource = w[11];
  } else if (Selects(w, {4, 2, 0, 2})) {  // upsOutputFrequency.0
    if (const auto reading = CountedValue(w, kScalarLength)) record.OutputFrequency = *reading;
  } else if (Selects(w, {4, 4, 1, 2, 1, 2})) {  // upsOutputVoltage.1
    if (const auto reading = CountedValue(w, kColumnLength)) {
      record.OutputVoltage = Volts(*reading);
      values.outputVoltageMark = true;
    }
  } else if (Selects(w, {4, 4, 1, 5, 1, 2})) {  // upsOutputPercentLoad.1
    record.OutputLoad = w[13];
  }
}

void ApplyStoreRules(const ObjectBytes& w, UpsStatusRecord& record, UpsMibCallValues& values) {
  switch (w[6]) {
    case 2: StoreBatteryObject(w, record); break;
    case 3: StoreInputObject(w, record); break;
    case 4: StoreOutputObject(w, record, values); break;
    case 6:
      if (Selects(w, {6, 1, 0})) values.alarmCount = w[11];  // upsAlarmsPresent.0, any type and length
      break;
    default: break;  // stores nothing; the flag rules still run
  }
}

// Run at every object of a reply, so the flags of a reply are those computed
// at its last object, with all its values stored by then.
void ApplyFlagRules(UpsStatusRecord& record, const UpsMibCallValues& values) {
  record.OnBattery =
      record.InputVoltage < kMainsPresentVolts && record.OutputVoltage > kMainsPresentVolts;
  record.AuxStatus = 0;
  record.BypassState = 0;
  record.OnBypass = 0;
  if (values.outputSource == kOutputSourceBypass) {
    record.BypassState = 1;
    record.OnBypass = 1;
  }
  // A self-test shows as exactly one alarm (RFC 1628 upsAlarmTestInProgress)
  // while the output is live and not on bypass; on bypass this clears it.
  record.TestInProgress = values.alarmCount == 1 && record.OnBypass == 0 &&
                          record.OutputVoltage > kMainsPresentVolts;
  record.BatteryLow = record.OnBattery == 1 && record.BatteryCharge < kLowChargePercent;
  if (record.BatteryCharge >= kFullChargeFrom) record.BatteryCharge = 100;
  record.OutputFrequency = Hertz(record.OutputFrequency);
  record.InputFrequency = Hertz(record.InputFrequency);
}

}  // namespace

bool HasUpsMibPrefix(std::span<const std::uint8_t> window, std::size_t p) {
  // The first byte alone rules out most positions.
  return p < window.size() && window[p] == kUpsMibPrefix[0] &&
         ObjectBytes(window, p).Matches(0, kUpsMibPrefix);
}

void ApplyRunTimeRule(std::span<const std::uint8_t> window, std::size_t p,
                      status::UpsStatusRecord& record) {
  const ObjectBytes w(window, p);
  if (w.Matches(0, kUpsMibPrefix)) StoreMinutesRemaining(w, record);
}

void ApplyUpsMibRules(std::span<const std::uint8_t> window, std::size_t p,
                      status::UpsStatusRecord& record, UpsMibCallValues& values) {
  const ObjectBytes w(window, p);
  if (!w.Matches(0, kUpsMibPrefix)) return;
  ApplyStoreRules(w, record, values);
  ApplyFlagRules(record, values);
}

}  // namespace kestra::responses
