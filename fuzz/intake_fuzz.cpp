// Arbitrary datagrams from arbitrary senders, fed to the pure decoders and to
// the intake of an agent with a prepared station list in a temporary folder.
// Checks what must hold whatever arrives, not only that nothing crashes.
//
// Input: byte 0 picks the sender (from 0xF0 on, its low 4 bits give the
// length of a sender text taken from the input), byte 1 bit 0 switches the
// trace on, the rest is the datagram.
#include <array>
#include <string>

#include "fuzz_agent.h"
#include "platform/files.h"
#include "responses/enterprise_rules.h"
#include "responses/scan_window.h"
#include "responses/vex_report.h"

namespace {

using namespace kestra;
using fuzzing::Require;
using status::UpsStatusRecord;

// Two units short of a full list, so that registration and its refusal both happen.
constexpr std::size_t kPreparedUnits = 62;

// Flags of a record only SNMP replies wrote to.
void CheckSnmpRecord(const UpsStatusRecord& r) {
  Require(r.BatteryTemperature <= 80, "temperature above 80");
  Require(r.OnBattery <= 1 && r.BatteryLow <= 1 && r.OnBypass <= 1 && r.BypassState <= 1 &&
              r.TestInProgress <= 1,
          "SNMP flag other than 0 or 1");
  Require(r.AuxStatus == 0 && r.StatusFlag7 == 0 && r.StatusFlag8 == 0, "VEX-only field written");
  Require(r.BatteryCharge <= 98 || r.BatteryCharge == 100, "charge above 98 not read as full");
}

void CheckVexRecord(const UpsStatusRecord& r) {
  Require(r.BatteryTemperature <= 80, "temperature above 80");
  Require(r.StatusFlag7 <= 1, "StatusFlag7 other than 0 or 1");
  Require(r.StatusFlag8 == 0 || r.StatusFlag8 == 3, "StatusFlag8 other than 0 or 3");
}

void FuzzDecoders(std::span<const std::uint8_t> datagram) {
  datagram = datagram.first(std::min(datagram.size(), platform::kMaxDatagram));
  const responses::ScanWindow window = responses::MakeScanWindow(datagram);

  // The candidate search must visit exactly the positions a plain walk does.
  UpsStatusRecord scanned, walked;
  responses::UpsMibCallValues scannedValues, walkedValues;
  responses::FullDecode(window, datagram.size(), scanned, scannedValues);
  for (std::size_t p = 0; p < responses::ScanPositionCount(datagram.size()); ++p) {
    responses::ApplyUpsMibRules(window, p, walked, walkedValues);
    responses::ApplyEnterpriseRules(window, p, walked);
  }
  Require(scanned == walked, "full decode differs from the walk over every position");
  Require(scannedValues.outputVoltageMark == walkedValues.outputVoltageMark, "output-voltage mark differs");
  CheckSnmpRecord(scanned);

  UpsStatusRecord runTime;
  responses::RunTimeScan(window, datagram.size(), runTime);
  runTime.BatteryRuntime = 0;
  Require(runTime == UpsStatusRecord{}, "run-time scan wrote more than BatteryRuntime");

  if (responses::IsVexStatusReport(datagram)) {
    UpsStatusRecord report;
    responses::DecodeVexReport(datagram, report);
    CheckVexRecord(report);
  }
}

void FuzzIntake(fuzzing::FuzzAgent& harness, const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<const char*, 6> kSenders = {"127.0.2.1", "127.0.2.62", "127.0.0.5",
                                                          "127.0.0.6", "127.0.0.7", "localhost"};
  if (size < 2) return;
  std::string sender;
  std::size_t offset = 2;
  if (data[0] >= 0xF0) {
    const std::size_t length = std::min<std::size_t>(data[0] & 0x0F, size - offset);
    sender.assign(reinterpret_cast<const char*>(data + offset), length);
    offset += length;
  } else {
    sender = kSenders[data[0] % kSenders.size()];
  }
  const std::span<const std::uint8_t> datagram(data + offset, size - offset);

  core::Agent& agent = harness.Fresh();
  agent.DebugFlag = data[1] & 1;
  agent.OnDatagram(datagram, sender);

  Require(agent.Lists.IPList.size() == agent.Lists.UPSNameList.size(), "lists of unequal length");
  Require(agent.Lists.IPList.size() <= kPreparedUnits + 1, "more than one unit added by one datagram");
  const bool snmp = !datagram.empty() && datagram[0] == 0x30;
  for (const UpsStatusRecord& record : agent.UpsStatusTable) {
    Require(record.DeviceKind <= status::kKindUpsMibAgent, "unknown DeviceKind");
    if (snmp) CheckSnmpRecord(record);
    if (responses::IsVexFrame(datagram)) CheckVexRecord(record);
  }
  if (core::IsUsableFolderName(sender)) platform::DeleteFile(agent.DataDir + sender + ".txt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::FuzzAgent harness(kPreparedUnits);
  FuzzDecoders({data, size});
  FuzzIntake(harness, data, size);
  return 0;
}
