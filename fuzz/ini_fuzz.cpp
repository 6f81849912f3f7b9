// Arbitrary bytes as an INI text and as a unit's KESTRA.ini: parsed, written
// and parsed again it keeps its sections and keys; the unit's settings take
// the integers as they stand and a missing battery date is written back
// without disturbing anything else in the file.
#include <string>

#include "fuzz_agent.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace {

using namespace kestra;
using fuzzing::Require;
using platform::IniFile;

// Bounds of a signed 32-bit integer; a decimal parse must stay within them.
constexpr std::int64_t kInt32Min = -2147483648LL;
constexpr std::int64_t kInt32Max = 2147483647LL;

// The serialized form must be a fixed point after one round. The differing case in the read shows
// that section and key lookup ignore case.
void CheckIniText(const std::string& text) {
  IniFile ini = IniFile::Parse(text);
  const std::string written = ini.Serialize();
  Require(IniFile::Parse(written).Serialize() == written, "INI written and read again differs");

  ini.Write("Fuzz", "Key", "value");
  Require(ini.Read("fuzz", "KEY") == "value", "written value not read back");
}

// A decimal result must round-trip through std::to_string. The hexadecimal parse has no check
// beyond not crashing.
void CheckIntegers(const std::string& text) {
  if (const auto value = platform::ParseInteger(text, /*allowHex=*/false)) {
    Require(*value >= kInt32Min && *value <= kInt32Max, "decimal integer beyond 32 bits");
    Require(platform::ParseInteger(std::to_string(*value), false) == value, "decimal integer not read back");
  }
  platform::ParseInteger(text, /*allowHex=*/true);
}

// A missing key or unparsable text counts as 0.
std::int64_t IniInteger(const IniFile& ini, std::string_view section, std::string_view key) {
  const auto text = ini.Read(section, key);
  return text ? platform::ParseInteger(*text, false).value_or(0) : 0;
}

void CheckUnitSettings(fuzzing::FuzzAgent& harness, const std::string& text) {
  core::Agent& agent = harness.Fresh();
  const std::string path = agent.DataDir + harness.prepared()[0] + "/KESTRA.ini";
  Require(platform::WriteWholeFile(path, text), "KESTRA.ini written");
  // Waits for the write's lock to clear so that LoadUnitSettings meets the file free.
  fuzzing::AwaitClosedLocks("after KESTRA.ini was written");
  agent.LoadUnitSettings();
  fuzzing::AwaitClosedLocks("after the settings were loaded");

  IniFile expected = IniFile::Parse(text);
  // Only the low 8 bits are compared, so Enable=257 must load as 1.
  Require(agent.RecordSetting[0].Enable == (IniInteger(expected, "Record", "Enable") & 0xFF), "Enable not taken");
  const std::uint16_t batteryDate = agent.UpsStatusTable[0].BatteryDate;
  Require(batteryDate != 0, "no battery date");

  std::string after;
  Require(platform::ReadWholeFile(path, after) == platform::OpenStatus::kOk, "KESTRA.ini read back");
  // Only the low 16 bits count. BatteryDate=65536 gives 0 and is treated as missing, so the file
  // must gain the loaded date.
  if ((IniInteger(expected, "Setting", "BatteryDate") & 0xFFFF) != 0) {
    Require(after == text, "KESTRA.ini rewritten though its battery date was set");
    Require(batteryDate == (IniInteger(expected, "Setting", "BatteryDate") & 0xFFFF), "battery date not taken");
  } else {
    // The expected file is the parsed input with only the date added, serialized.
    expected.Write("Setting", "BatteryDate", std::to_string(batteryDate));
    Require(after == expected.Serialize(), "KESTRA.ini rewritten with more than the battery date");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and reused for every input; Fresh resets its state each time.
  static fuzzing::FuzzAgent harness(1);
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckIniText(text);
  CheckIntegers(text);
  CheckUnitSettings(harness, text);
  return 0;
}
