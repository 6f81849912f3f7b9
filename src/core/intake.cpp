// Intake of every received datagram: the sending unit is found by its
// address text, classified by the shape of the reply, registered when it is
// new, and its bytes go to the decoders and the trace. Replies are never
// matched to requests by request id, community or port.
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/agent.h"
#include "core/station_lists.h"
#include "platform/date_text.h"
#include "responses/classification.h"
#include "responses/datagram_trace.h"
#include "responses/scan_window.h"
#include "responses/vex_report.h"

namespace kestra::core {
namespace {

namespace r = responses;

constexpr const char* kTraceSuffix = ".txt";

// One datagram's handling, in the order the steps must run. Nothing of it
// survives the call except what it writes to the table, the lists and files.
class DatagramIntake {
 public:
  DatagramIntake(Agent& agent, std::span<const std::uint8_t> received,
                 const std::string& sender)
      : agent_(agent), sender_(sender), listed_(agent.FindUnit(sender)) {
    // A longer datagram is cut to its first 512 bytes; the rest of the
    // buffer stays zero.
    const std::size_t size = std::min(received.size(), buffer_.size());
    std::copy_n(received.begin(), size, buffer_.begin());
    datagram_ = std::span<const std::uint8_t>(buffer_.data(), size);
    window_ = r::MakeScanWindow(datagram_);
  }

  void Run() {
    if (!ClassifyByIdentityTag()) ClassifyByShape();
    ClassifyByAgentTag();
    RunTimeScan();
    FullDecode();
    if (newSender_) Register();
    if (r::IsVexFrame(datagram_)) HandleVexFrame();
    Trace();
  }

 private:
  // The lists change only by a registration, so the sender is looked up
  // once, and again after it is registered.
  void Register() {
    agent_.RegisterSender(sender_);
    listed_ = agent_.FindUnit(sender_);
  }

  bool IsScannable() const { return r::IsSnmpMessage(datagram_) && datagram_.size() >= r::kMinScanSize; }

  // The sender's unit; for an unlisted sender while the lists have room, the
  // index it will get when it is registered at the end of the SNMP steps.
  std::optional<std::size_t> UnitOrNewcomer() {
    if (listed_) return listed_;
    if (agent_.UnitCount() >= kMaxUnits) return std::nullopt;
    newSender_ = true;
    return agent_.UnitCount();
  }

  // The vendor's card names itself with the identity tag at the very end.
  bool ClassifyByIdentityTag() {
    if (!r::IsSnmpMessage(datagram_) || !r::EndsWithIdentityTag(datagram_)) return false;
    if (const auto unit = UnitOrNewcomer()) agent_.Record(*unit).DeviceKind = status::kKindEnterpriseCard;
    return true;
  }

  // Any other well-formed short answer makes a listed, unclassified unit a
  // standard agent; an unlisted sender is not registered for it.
  void ClassifyByShape() {
    if (!r::IsShortSequence(datagram_)) return;
    const auto unit = listed_;
    if (unit && agent_.Record(*unit).DeviceKind == status::kKindUnknown) {
      agent_.Record(*unit).DeviceKind = status::kKindUpsMibAgent;
    }
  }

  void ClassifyByAgentTag() {
    if (!r::IsSnmpMessage(datagram_) || !r::EndsWithAgentTag(datagram_)) return;
    if (const auto unit = UnitOrNewcomer()) agent_.Record(*unit).DeviceKind = status::kKindUpsMibAgent;
  }

  void RunTimeScan() {
    if (!IsScannable()) return;
    const auto unit = listed_;
    if (!unit) return;
    status::UpsStatusRecord& record = agent_.Record(*unit);
    if (r::RunTimeScan(window_, datagram_.size(), record)) StampSignOfLife(record);
  }

  void FullDecode() {
    if (!IsScannable() || !r::IsExactLongForm(datagram_)) return;
    const auto unit = UnitOrNewcomer();
    if (!unit) return;
    status::UpsStatusRecord& record = agent_.Record(*unit);
    r::FullDecode(window_, datagram_.size(), record, values_);
    StampSignOfLife(record);
  }

  void StampSignOfLife(status::UpsStatusRecord& record) const {
    record.LastHeard = platform::DateTimeNumber(agent_.clock().Now());
    record.StatusFlag7 = 0;
  }

  // Any VEX frame is a sign of life of a listed unit; a status report also
  // registers a new unit and fills its record.
  void HandleVexFrame() {
    if (const auto unit = listed_) {
      agent_.Record(*unit).LastHeard = platform::DateTimeNumber(agent_.clock().Now());
    }
    if (!r::IsVexStatusReport(datagram_)) return;
    if (!listed_ && agent_.UnitCount() < kMaxUnits) Register();
    const auto unit = listed_;
    if (!unit) return;
    status::UpsStatusRecord& record = agent_.Record(*unit);
    r::DecodeVexReport(datagram_, record);
    record.DeviceKind = status::kKindVex;
  }

  // Runs after all decoding; a trace that fails undoes nothing of it.
  void Trace() {
    if (agent_.DebugFlag != 1) return;
    std::optional<std::string> summary;
    if (values_.outputVoltageMark) {
      if (const auto unit = listed_) summary = r::SummaryLine(agent_.Record(*unit));
    }
    const std::string path = agent_.DataDir + sender_ + kTraceSuffix;
    // One cause per file, so that another sender's success does not end the
    // episode of a file that still fails; the error log bounds how many
    // senders' files are reported at once.
    const std::string cause = "trace: " + path;
    const auto entry = r::TraceEntry(platform::DateTimeText(agent_.clock().Now()), datagram_, summary);
    if (agent_.traceFiles().Append(path, entry) == platform::OpenStatus::kOk) {
      agent_.errors().Clear(cause);
    } else {
      agent_.errors().Report(cause, "cannot update datagram trace " + path);
    }
  }

  Agent& agent_;
  const std::string& sender_;
  std::optional<std::size_t> listed_;  // the sender's unit
  std::array<std::uint8_t, platform::kMaxDatagram> buffer_{};
  std::span<const std::uint8_t> datagram_;
  r::ScanWindow window_{};
  r::UpsMibCallValues values_;
  bool newSender_ = false;
};

}  // namespace

void Agent::OnDatagram(std::span<const std::uint8_t> datagram,
                                        const std::string& fromIp) {
  // Before the start-up there are no lists to match a sender against.
  if (!StartupDone) return;
  // The endpoint reports dotted IPv4 senders; no other text may name the
  // unit's folder, list line or trace file.
  std::uint32_t address = 0;
  if (!platform::ParseIpv4(fromIp, address)) return;
  const auto cause = [&fromIp] { return "datagram: " + fromIp + ": "; };
  try {
    DatagramIntake(*this, datagram, fromIp).Run();
    // Under a flood the cause text would cost an allocation a datagram; with
    // no error active there is nothing to end.
    if (errors_.ActiveCount() > 0) errors_.ClearPrefix(cause());
  } catch (const std::exception& error) {
    // Only this datagram's handling ends; the agent goes on with the next event.
    const std::string what = error.what();
    errors_.Report(cause() + what, "datagram from " + fromIp + " not fully handled: " + what);
  }
}

void Agent::RegisterSender(const std::string& sender) {
  if (!Lists.Register(sender)) return;
  AnnounceRegistration(sender);
  Lists.Save(sender, errors_);
  LoadUnitSettings();
}

}  // namespace kestra::core
