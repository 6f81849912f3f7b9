/*
 * Builds the agent the fuzz targets reuse across inputs. The constructor writes the folder and
 * lists and takes the agent past start-up. Fresh resets what one input may change, and
 * AwaitClosedLocks stops the run when a lock lingers.
 */
#include "fuzz_agent.h"

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "support/held_locks.h"

namespace kestra::fuzzing {

void AwaitClosedLocks(const char* after) {
  // Waits at most one second before treating the lock as kept past its use.
  if (testing::WaitUntilNoFileLockHeld(std::chrono::seconds(1))) return;
  std::fprintf(stderr, "broken: a file lock outlived its descriptor, %s\n", after);
  std::abort();
}

FuzzAgent::FuzzAgent(std::size_t units) {
  for (std::size_t i = 1; i <= units; ++i) prepared_.push_back("127.0.2." + std::to_string(i));
  platform::CreateFolder(dir_.path() + "0");
  platform::WriteWholeFile(dir_.path() + "English.txt", "");
  platform::SaveLines(dir_.path() + "0/IPList.txt", prepared_);
  platform::SaveLines(dir_.path() + "0/UPSNameList.txt", prepared_);
  agent_ = std::make_unique<core::Agent>(clock_, endpoint_, errors_,
                                         core::ProcessContext{{}, dir_.path() + "kestra-agent", 1033});
  agent_->SuppressFirstVisits();
  agent_->OnTick();
  // Aborts unless the single tick finished the start-up.
  Require(agent_->StartupDone, "start-up");
}

core::Agent& FuzzAgent::Fresh() {
  // Intake may register new units, so the lists are put back before each input.
  agent_->Lists.IPList = prepared_;
  agent_->Lists.UPSNameList = prepared_;
  agent_->UpsStatusTable = {};
  agent_->RecordSetting = {};
  agent_->Command = {};
  agent_->DebugFlag = 0;
  errorText_.str("");
  return *agent_;
}

}  // namespace kestra::fuzzing
