#include "core/agent.h"

#include <utility>

#include "status/status_file.h"

namespace kestra::core {

namespace {
constexpr const char* kTickCause = "tick: ";
constexpr std::string_view kStartupPrefix = "start-up: ";
constexpr const char* kStatusFileCause = "status file";
}  // namespace

Agent::Agent(const platform::Clock& clock, platform::UdpEndpoint& endpoint,
             platform::ErrorLog& errors, ProcessContext process)
    : clock_(clock), endpoint_(endpoint), errors_(errors), process_(std::move(process)) {}

void Agent::SuppressFirstVisits() { SuppressCount.fill(kSuppressAfterStart); }

void Agent::OnTick() {
  try {
    RunTick();
    errors_.ClearPrefix(kTickCause);
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception& error) {
    // The rest of this tick is skipped; the next one starts afresh.
    std::string what = error.what();
    if (!StartupDone) {
      // The start-up runs again on every tick until it completes.
      if (what.starts_with(kStartupPrefix)) what.erase(0, kStartupPrefix.size());
      errors_.Report(kTickCause + what, "start-up cannot complete: " + what + "; retrying every second");
      return;
    }
    errors_.Report(kTickCause + what, "tick ended early: " + what);
  }
}

void Agent::RunTick() {
  if (!StartupDone) RunStartup();
  ++TickCount;
  MonthlyHousekeeping();
  ReadCommandMailbox();
  RequestStep();
  RecordMeasurements();
  DetectEvents();
  AdvanceToNextUnit();
  WriteStatusFile();
}

// The visit counted, and the next unit of the round robin one visit closer to
// having its events logged.
void Agent::AdvanceToNextUnit() {
  ++PollCount[CurrentIndex];
  ++CurrentIndex;
  if (CurrentIndex >= UnitCount()) CurrentIndex = 0;
  if (UnitCount() > 0 && SuppressCount[CurrentIndex] > 0) --SuppressCount[CurrentIndex];
}

void Agent::ResetStatusFile() { status::ResetStatusFile(DataDir); }

// A table that cannot be written leaves the manager an old one: said once,
// until a write succeeds again. A file the manager holds for the moment is
// no failure.
void Agent::WriteStatusFile() {
  switch (status::WriteStatusFile(DataDir, UpsStatusTable)) {
    case status::StatusWrite::kWritten: errors_.Clear(kStatusFileCause); break;
    case status::StatusWrite::kSkipped: break;
    case status::StatusWrite::kFailed:
      errors_.Report(kStatusFileCause, "cannot write " + DataDir + status::kStatusFileName +
                                           "; it shows the units as they were at its last write");
      break;
  }
}

}  // namespace kestra::core
