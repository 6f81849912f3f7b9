// The command mailbox, Cmdbuffer.Dat: 8 bytes written by the manager, a code
// in byte 0, a unit index in byte 1 and a parameter in byte 2. A code taken
// is cleared in the file, so each code is taken once.
#include <array>

#include "core/agent.h"
#include "core/station_lists.h"
#include "platform/files.h"
#include "requests/command.h"
#include "requests/mailbox_file.h"

namespace kestra::core {
namespace {

using platform::LockedFile;
using platform::OpenStatus;
using requests::kMailboxFileName;
using requests::kMailboxSize;
using Mailbox = std::array<std::uint8_t, kMailboxSize>;

// Code 1: both lists anew, and every unit detected anew. When a file cannot
// be read the current lists stay and false tells the caller to keep the code.
bool ReloadStationLists(Agent& agent) {
  if (!agent.Lists.Reload(agent.errors())) return false;
  agent.CurrentIndex = 0;
  for (status::UpsStatusRecord& record : agent.UpsStatusTable) record.DeviceKind = status::kKindUnknown;
  agent.SuppressCount.fill(kSuppressAfterStart);
  agent.LoadUnitSettings();
  return true;
}

// Acts on the code; false when it must stay in the mailbox.
bool TakeCode(Agent& agent, const Mailbox& mailbox) {
  const std::uint8_t code = mailbox[0];
  if (code == requests::kReloadLists) return ReloadStationLists(agent);
  if (code == requests::kReloadSettings) agent.LoadUnitSettings();
  if (requests::IsUnitCommand(code)) {
    // Replaces any command still pending; the target is checked where it is used.
    agent.Command.CommandCode = code;
    agent.Command.CommandTarget = mailbox[1];
    if (requests::TakesParameter(code)) agent.Command.CommandParam = mailbox[2];
  }
  return true;  // other codes are cleared without effect
}

}  // namespace

void Agent::ReadCommandMailbox() {
  // A reload asked for by SIGHUP is the work of codes 1 and 3 (code 1 loads
  // the settings too); it stays asked for until the lists can be read.
  if (ReloadRequested && ReloadStationLists(*this)) ReloadRequested = false;
  const std::string path = DataDir + kMailboxFileName;
  // Read and clear under one lock: a code the manager writes meanwhile waits
  // for the lock instead of being overwritten by the clear. The file is never
  // created; missing or held by the manager, there is no command this tick.
  LockedFile file = LockedFile::Open(path, LockedFile::Mode::kWrite);
  if (file.status() == OpenStatus::kFailed) {
    errors_.Report("mailbox: " + path, "cannot open " + path + " for reading and writing; commands wait");
  }
  if (!file.ok()) return;
  errors_.Clear("mailbox: " + path);

  Mailbox mailbox{};  // bytes the file does not supply read as 0
  file.ReadAt(0, mailbox);
  if (mailbox[0] == 0 || !TakeCode(*this, mailbox)) return;
  if (mailbox[0] == requests::kReloadLists || mailbox[0] == requests::kReloadSettings) AnnounceMailboxReload(mailbox[0]);
  mailbox[0] = 0;
  if (!file.WriteAt(0, mailbox)) {
    errors_.Report("mailbox clear: " + path, "cannot clear " + path + "; its code will be taken again");
  } else {
    errors_.Clear("mailbox clear: " + path);
  }
}

}  // namespace kestra::core
