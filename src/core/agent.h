// The agent's main object: owns all state for the life of the process and
// handles the two events that drive the system, the 1 s tick and a received
// datagram. Its steps live beside it in core/, one file each, and call on the
// subsystems' rules, decoders and file formats with plain data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/station_lists.h"
#include "events/event_detection.h"
#include "events/message_catalogue.h"
#include "platform/clock.h"
#include "platform/error_log.h"
#include "platform/text_lines.h"
#include "platform/udp_endpoint.h"
#include "responses/datagram_trace.h"
#include "status/ups_status_record.h"

namespace kestra::core {

using status::kMaxUnits;

inline constexpr std::uint16_t kDefaultAgentPort = 2602;
inline constexpr std::uint8_t kSuppressAfterStart = 5;

// A command for one unit, taken from the mailbox.
struct PendingCommand {
  std::uint8_t CommandCode = 0;
  std::uint8_t CommandTarget = 0;
  std::uint8_t CommandParam = 0;
};

struct RecordSettingEntry {
  std::uint8_t Enable = 0;  // low 8 bits of KESTRA.ini [Record] Enable; 1 = recording on
};

// What the process hands the agent.
struct ProcessContext {
  std::vector<std::string> arguments;  // command-line arguments after the program name
  std::string programPath;             // the program file, for ExeDir
  int systemLanguage = 1033;
  platform::ErrorLog* notices = nullptr;  // where the start-up and reload lines go; none when null
};

// An error that ends the current tick (or the handling of a datagram).
class StepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error the agent cannot run on (the local port cannot be bound).
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Agent {
 public:
  Agent(const platform::Clock& clock, platform::UdpEndpoint& endpoint,
        platform::ErrorLog& errors, ProcessContext process);

  // Events.
  // At creation: events and recording of every unit wait for its first
  // visits, as after a list reload.
  void SuppressFirstVisits();
  void OnTick();  // throws FatalError only
  void OnDatagram(std::span<const std::uint8_t> datagram, const std::string& fromIp);
  // SIGHUP: the lists and unit settings are read again at the next tick, as
  // for mailbox codes 1 and 3; a request while one waits changes nothing.
  void RequestReload();

  // Steps of a tick, in their order.
  void RunStartup();  // the start-up of the first tick
  void MonthlyHousekeeping();
  void ReadCommandMailbox();
  void RequestStep();
  void RecordMeasurements();
  void DetectEvents();
  void AdvanceToNextUnit();

  // Operations shared by several steps.
  void LoadUnitSettings();
  void RegisterSender(const std::string& sender);
  void LogEvent(std::uint8_t eventCode);
  void LoadMessageCatalogue();
  void ResetStatusFile();
  void WriteStatusFile();

  // The unit registry's answers (station_lists.h).
  std::size_t UnitCount() const { return Lists.UnitCount(); }
  std::optional<std::size_t> FindUnit(std::string_view sender) const { return Lists.FindUnit(sender); }
  const std::string& UnitName(std::size_t i) const { return Lists.UnitName(i); }
  // The record of unit i; i must be below 64 (checked where outside data becomes an index).
  status::UpsStatusRecord& Record(std::size_t i) { return UpsStatusTable.at(i); }

  const platform::Clock& clock() const { return clock_; }
  platform::UdpEndpoint& endpoint() { return endpoint_; }
  platform::ErrorLog& errors() { return errors_; }
  responses::TraceFiles& traceFiles() { return traceFiles_; }

  // Cycle state.
  bool StartupDone = false;
  bool ReloadRequested = false;
  std::uint32_t TickCount = 0;
  std::uint16_t CurrentIndex = 0;
  std::array<std::uint8_t, kMaxUnits> SuppressCount{};
  std::array<std::uint8_t, kMaxUnits> PollCount{};

  // Status table and per-unit arrays, indexed by position in IPList.
  status::UpsStatusTable UpsStatusTable{};
  std::array<RecordSettingEntry, kMaxUnits> RecordSetting{};
  std::array<events::StatusSnapshotEntry, kMaxUnits> StatusSnapshot{};

  PendingCommand Command;

  // Station lists IPList and UPSNameList (at most 64 units) and folders, set by the start-up.
  StationLists Lists;
  std::uint16_t AgentPort = 0;
  std::string ExeDir;
  std::string DataRoot;
  std::string CsvSeparator;
  std::string DataDir;
  std::string LanguageFile;  // the language file in use, set by the start-up

  // Manager settings and texts.
  events::MessageCatalogue MessageCatalogue;
  std::uint8_t DebugFlag = 0;
  std::string SnmpCommunity = "public";

 private:
  void RunTick();
  // One line each on the notices log (start_notices.cpp).
  void Notice(const std::string& cause, const std::string& message);
  void AnnounceFolders();
  void AnnounceMonitoring();
  void AnnounceMailboxReload(std::uint8_t code);  // code 1 or 3, just taken
  void AnnounceRegistration(const std::string& sender);  // just listed
  void AnnounceOnce(const std::string& cause, const std::string& message);

  const platform::Clock& clock_;
  platform::UdpEndpoint& endpoint_;
  platform::ErrorLog& errors_;
  ProcessContext process_;
  responses::TraceFiles traceFiles_;
};

// AgentPort from the first argument: the low 16 bits of a signed decimal
// integer, 0 when there is no argument or it is no integer.
std::uint16_t AgentPortFromArguments(const std::vector<std::string>& arguments);

// What UserPath.dat says: DataRoot its first line (exeDir when it has none),
// CsvSeparator its second (empty when it has none), both exactly as written.
struct UserPathSettings {
  std::string DataRoot;
  std::string CsvSeparator;
};
UserPathSettings ParseUserPath(std::string_view text, const std::string& exeDir);

// Where the messages of an agent started without a console go on Windows
// (from Explorer or a shortcut): "kestra-agent-<PORT>.log" beside its working
// folder, in the data root UserPath.dat names now (the program's folder when
// the file cannot be read), PORT as the working folder's name has it.
std::string MessageLogPath(const std::string& programPath, const std::vector<std::string>& arguments);

}  // namespace kestra::core
