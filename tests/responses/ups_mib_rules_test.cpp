/*
 * Tests the UPS-MIB rules that run at each position of a scan window. Store rules turn a matched
 * binding's integer into a record field. Flag rules derive on-battery, low-battery, bypass and
 * test flags from values gathered across positions into a UpsMibCallValues. Also tested are the
 * rule that stores only the run time and the division by ten that rounds half to even. Decode
 * calls ApplyUpsMibRules at every byte with one set of call values, as the full decode does. It
 * starts from a record whose fields hold values no rule produces, so a field no rule touched is
 * easy to see.
 */
#include "responses/ups_mib_rules.h"

#include <gtest/gtest.h>

#include "responses/conversions.h"
#include "support/golden_replies.h"

namespace kestra::responses {
namespace {

using status::UpsStatusRecord;
using testing::Bytes;
using testing::Int;
using testing::UpsBinding;

// Sub-identifiers after upsObjects (1.3.6.1.2.1.33.1).
const Bytes kMinutesRemaining{2, 3, 0};
const Bytes kChargeRemaining{2, 4, 0};
const Bytes kBatteryTemperature{2, 7, 0};
const Bytes kBatteryStatus{2, 1, 0};
const Bytes kInputFrequency{3, 3, 1, 2, 1};
const Bytes kInputVoltage{3, 3, 1, 3, 1};
const Bytes kOutputSource{4, 1, 0};
const Bytes kOutputFrequency{4, 2, 0};
const Bytes kOutputVoltage{4, 4, 1, 2, 1};
const Bytes kOutputLoad{4, 4, 1, 5, 1};
const Bytes kAlarmsPresent{6, 1, 0};

// Values no rule produces, so that an unchanged field shows.
UpsStatusRecord Start() {
  UpsStatusRecord r;
  r.InputVoltage = 111;
  r.OutputVoltage = 222;
  r.BatteryRuntime = 333;
  r.OutputLoad = 44;
  r.BatteryCharge = 55;
  r.InputFrequency = 66;
  r.OutputFrequency = 77;
  r.BatteryTemperature = 11;
  return r;
}

struct Decoded {
  UpsStatusRecord record;
  UpsMibCallValues values;
};

// Applies the full rule set at every position of the bindings' bytes, as the
// full decode does; reads past the end see zeros.
Decoded Decode(const Bytes& window, UpsStatusRecord record = Start()) {
  // The call values start empty on every Decode, so nothing carries over from one case to the
  // next.
  Decoded out{record, {}};
  // Rules run at every byte and not only where bindings begin, so each rule must itself check that
  // its prefix starts at p.
  for (std::size_t p = 0; p < window.size(); ++p) ApplyUpsMibRules(window, p, out.record, out.values);
  return out;
}

// Drops the last count bytes, giving a binding whose value is cut short.
Bytes Cut(Bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

// These accessors let a single table of cases name the field that each case checks.
int InputVoltage(const UpsStatusRecord& r) { return r.InputVoltage; }
int OutputVoltage(const UpsStatusRecord& r) { return r.OutputVoltage; }
int BatteryRuntime(const UpsStatusRecord& r) { return r.BatteryRuntime; }
int OutputLoad(const UpsStatusRecord& r) { return r.OutputLoad; }
int BatteryCharge(const UpsStatusRecord& r) { return r.BatteryCharge; }
int InputFrequency(const UpsStatusRecord& r) { return r.InputFrequency; }
int OutputFrequency(const UpsStatusRecord& r) { return r.OutputFrequency; }
int BatteryTemperature(const UpsStatusRecord& r) { return r.BatteryTemperature; }

struct StoreCase {
  const char* what;
  Bytes reply;
  int (*field)(const UpsStatusRecord&);
  int expected;
};

// Voltages above 600 count as tenths and are divided by ten: 2305 gives 230 and 601 gives 60,
// while 600 stays. Only the INTEGER tag 0x02 stores; Gauge32 (0x42) and OCTET STRING (0x04) do
// not, and neither does a length of 0. The three-byte value 01 02 03 keeps its first two bytes,
// 0x0102 = 258. The binding cut after 09 reads a zero next, so 0x0900 = 2304, which becomes 230.
TEST(UpsMibRulesTest, StoreRulesAndConversions) {
  // Frequencies above 100 are divided by ten half to even: 105 gives 10, 115 gives 12, 499 gives
  // 50. When another binding follows, the division runs again on the stored 500, giving 50. A
  // charge of 99 becomes 100. Minutes become seconds kept to 16 bits: 30 gives 1800, and 1200
  // gives 72000 − 65536 = 6464. A temperature above 80, or a negative one, becomes 0. Load reads
  // only the first content byte, so 130, sent as 00 82, gives 0.
  const StoreCase cases[] = {
      {"input 2305 tenths", UpsBinding(kInputVoltage, Int(2305)), InputVoltage, 230},
      {"input 600 stays", UpsBinding(kInputVoltage, Int(600)), InputVoltage, 600},
      {"input 601 is tenths", UpsBinding(kInputVoltage, Int(601)), InputVoltage, 60},
      {"input one byte", UpsBinding(kInputVoltage, {0x02, 0x01, 0xE6}), InputVoltage, 230},
      {"input three bytes keep two", UpsBinding(kInputVoltage, {0x02, 0x03, 0x01, 0x02, 0x03}),
       InputVoltage, 258},
      {"input length 0 unchanged", UpsBinding(kInputVoltage, {0x02, 0x00}), InputVoltage, 111},
      {"input Gauge32 not stored", UpsBinding(kInputVoltage, {0x42, 0x01, 0x20}), InputVoltage, 111},
      {"input cut after first byte", Cut(UpsBinding(kInputVoltage, Int(2305)), 1), InputVoltage, 230},
      {"output 2290 tenths", UpsBinding(kOutputVoltage, Int(2290)), OutputVoltage, 229},
      {"output 229", UpsBinding(kOutputVoltage, Int(229)), OutputVoltage, 229},
      {"input frequency 500", UpsBinding(kInputFrequency, Int(500)), InputFrequency, 50},
      {"input frequency 100 stays", UpsBinding(kInputFrequency, Int(100)), InputFrequency, 100},
      {"input frequency 105 half to even", UpsBinding(kInputFrequency, Int(105)), InputFrequency, 10},
      {"input frequency 115 half to even", UpsBinding(kInputFrequency, Int(115)), InputFrequency, 12},
      {"input frequency 5000 once", UpsBinding(kInputFrequency, Int(5000)), InputFrequency, 500},
      {"input frequency 5000 twice",
       testing::Concat({UpsBinding(kInputFrequency, Int(5000)), UpsBinding(kBatteryStatus, Int(2))}),
       InputFrequency, 50},
      {"output frequency 500", UpsBinding(kOutputFrequency, Int(500)), OutputFrequency, 50},
      {"output frequency 499 rounds", UpsBinding(kOutputFrequency, Int(499)), OutputFrequency, 50},
      {"charge 99 is full", UpsBinding(kChargeRemaining, Int(99)), BatteryCharge, 100},
      {"charge 98 stays", UpsBinding(kChargeRemaining, Int(98)), BatteryCharge, 98},
      {"charge OCTET STRING not stored", UpsBinding(kChargeRemaining, {0x04, 0x01, 0x50}), BatteryCharge, 55},
      {"minutes 1200", UpsBinding(kMinutesRemaining, Int(1200)), BatteryRuntime, 6464},
      {"minutes 30", UpsBinding(kMinutesRemaining, Int(30)), BatteryRuntime, 1800},
      {"minutes three bytes unchanged", UpsBinding(kMinutesRemaining, {0x02, 0x03, 0x00, 0x00, 0x1E}),
       BatteryRuntime, 333},
      {"temperature 81 is 0", UpsBinding(kBatteryTemperature, Int(81)), BatteryTemperature, 0},
      {"temperature 80 stays", UpsBinding(kBatteryTemperature, Int(80)), BatteryTemperature, 80},
      {"temperature -5 is 0", UpsBinding(kBatteryTemperature, {0x02, 0x01, 0xFB}), BatteryTemperature, 0},
      {"load 35", UpsBinding(kOutputLoad, Int(35)), OutputLoad, 35},
      {"load 130 as 00 82 reads first byte", UpsBinding(kOutputLoad, Int(130)), OutputLoad, 0},
      {"other object stores nothing", UpsBinding(kBatteryStatus, Int(2)), InputVoltage, 111},
  };
  // Each case decodes from Start(), so an unstored field keeps its starting value: 111 for input
  // voltage, 55 for charge, 333 for run time.
  for (const StoreCase& c : cases) {
    EXPECT_EQ(c.field(Decode(c.reply).record), c.expected) << c.what;
  }
}

TEST(UpsMibRulesTest, StoresOnlyWhereThePrefixStarts) {
  // Byte 6 holds the 33 of the upsObjects prefix; changing it must leave the whole record as it
  // started.
  Bytes reply = UpsBinding(kInputVoltage, Int(230));
  reply[6] = 0x22;  // 1.3.6.1.2.1.34.1...: not upsObjects
  EXPECT_EQ(Decode(reply).record, Start());
}

// Groups the six derived flags so that one comparison checks them all.
struct Flags {
  int onBattery, batteryLow, onBypass, bypassState, testInProgress, auxStatus;
  bool operator==(const Flags&) const = default;
};

Flags FlagsOf(const UpsStatusRecord& r) {
  return {r.OnBattery, r.BatteryLow, r.OnBypass, r.BypassState, r.TestInProgress, r.AuxStatus};
}

// Builds a reply with the five objects the flag rules read. The alarm count goes last and is sent
// as Gauge32 (tag 0x42).
Bytes Reply(unsigned inVolts, unsigned outVolts, unsigned charge, unsigned source, unsigned alarms) {
  return testing::Concat({UpsBinding(kChargeRemaining, Int(charge)), UpsBinding(kInputVoltage, Int(inVolts)),
                          UpsBinding(kOutputSource, Int(source)), UpsBinding(kOutputVoltage, Int(outVolts)),
                          UpsBinding(kAlarmsPresent, {0x42, 0x01, static_cast<std::uint8_t>(alarms)})});
}

TEST(UpsMibRulesTest, FlagRules) {
  // These flags are set before decoding, to show that the rules clear them when the reply lacks a
  // source or an alarm count. The same holds when the binding's type tag stores nothing.
  UpsStatusRecord stale = Start();
  stale.OnBypass = 1;
  stale.BypassState = 1;
  stale.TestInProgress = 1;
  stale.AuxStatus = 7;
  // Input 0 with source 5 means on battery, and a charge of 27 or less adds low battery while 28
  // does not. Input 0 with output 80 and source 3 is not on battery. Source 4 sets both bypass
  // flags and forces the test off. With source 3, exactly one alarm means a test in progress,
  // unless the output is at 80.
  const struct {
    const char* what;
    Bytes reply;
    UpsStatusRecord start;
    Flags expected;
  } cases[] = {
      {"mains present", Reply(230, 230, 100, 3, 0), Start(), {0, 0, 0, 0, 0, 0}},
      {"on battery", Reply(0, 230, 50, 5, 0), Start(), {1, 0, 0, 0, 0, 0}},
      {"low battery at 27", Reply(0, 230, 27, 5, 0), Start(), {1, 1, 0, 0, 0, 0}},
      {"not low at 28", Reply(0, 230, 28, 5, 0), Start(), {1, 0, 0, 0, 0, 0}},
      {"output off is not on battery", Reply(0, 80, 20, 3, 0), Start(), {0, 0, 0, 0, 0, 0}},
      {"bypass forces test off", Reply(230, 230, 100, 4, 1), Start(), {0, 0, 1, 1, 0, 0}},
      {"exactly one alarm is a test", Reply(230, 230, 100, 3, 1), Start(), {0, 0, 0, 0, 1, 0}},
      {"two alarms are no test", Reply(230, 230, 100, 3, 2), Start(), {0, 0, 0, 0, 0, 0}},
      {"no test with output at 80", Reply(230, 80, 100, 3, 1), Start(), {0, 0, 0, 0, 0, 0}},
      {"reply without source or alarms clears", UpsBinding(kInputVoltage, Int(230)), stale,
       {0, 0, 0, 0, 0, 0}},
      {"wrong type tag still runs the flags", UpsBinding(kInputVoltage, {0x41, 0x01, 0x00}), stale,
       {0, 0, 0, 0, 0, 0}},
  };
  // Each case decodes from its own starting record, either Start() or the stale one.
  for (const auto& c : cases) {
    EXPECT_EQ(FlagsOf(Decode(c.reply, c.start).record), c.expected) << c.what;
  }
}

TEST(UpsMibRulesTest, CallValuesCarryAcrossPositions) {
  // Source, alarm count and the output-voltage mark are found at different positions, yet all of
  // them are still held in values when the decode ends.
  const Decoded d = Decode(Reply(230, 229, 100, 4, 3));
  EXPECT_EQ(d.values.outputSource, 4);
  EXPECT_EQ(d.values.alarmCount, 3);
  EXPECT_TRUE(d.values.outputVoltageMark);
  // The mark is set only when an output-voltage binding is decoded, never by an input-voltage one.
  EXPECT_FALSE(Decode(UpsBinding(kInputVoltage, Int(230))).values.outputVoltageMark);
}

// A counted value of length 0 is no reading: the voltage stays as it was and
// the trace gets no summary line.
TEST(UpsMibRulesTest, OutputVoltageOfLengthZeroKeepsTheVoltageAndSetsNoMark) {
  const Decoded d = Decode(UpsBinding(kOutputVoltage, {0x02, 0x00}));
  EXPECT_EQ(d.record.OutputVoltage, Start().OutputVoltage);
  EXPECT_FALSE(d.values.outputVoltageMark);
}

TEST(UpsMibRulesTest, RunTimeRuleStoresOnlyTheRunTime) {
  // The charge binding comes first, so ApplyRunTimeRule must pass over it and store only 1200
  // minutes, which gives 6464.
  const Bytes window =
      testing::Concat({UpsBinding(kChargeRemaining, Int(20)), UpsBinding(kMinutesRemaining, Int(1200))});
  UpsStatusRecord record = Start();
  for (std::size_t p = 0; p < window.size(); ++p) ApplyRunTimeRule(window, p, record);
  UpsStatusRecord expected = Start();
  expected.BatteryRuntime = 6464;
  EXPECT_EQ(record, expected);
}

TEST(UpsMibRulesTest, PositionsPastTheWindowReadNothing) {
  const Bytes window = UpsBinding(kInputVoltage, Int(230));
  UpsStatusRecord record = Start();
  UpsMibCallValues values;
  // A position equal to the window's size and the largest possible position must both leave the
  // record unchanged.
  ApplyUpsMibRules(window, window.size(), record, values);
  ApplyUpsMibRules(window, SIZE_MAX, record, values);
  EXPECT_EQ(record, Start());
}

TEST(UpsMibRulesTest, DivisionByTenRoundsHalfToEven) {
  // Exact halves go to the even neighbour: 5 gives 0, 15 gives 2, 25 gives 2, and 65535 (6553.5)
  // gives 6554; 6 gives 1.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0}, {4, 0}, {5, 0}, {6, 1}, {15, 2}, {25, 2}, {105, 10}, {115, 12}, {499, 50}, {65535, 6554}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(DivideByTenHalfEven(value), expected) << value;
}

}  // namespace
}  // namespace kestra::responses
