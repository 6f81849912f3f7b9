// What the server needs of the units behind the protocol names, as one
// interface: the latest snapshot of their state to answer from, and their
// agents' mailboxes to command them. The working folders implement it; the
// server's tests use a fake.
#pragma once

#include <string>
#include <string_view>

#include "servers/upsd/command_handler.h"

namespace kestra::upsd {

enum class PostOutcome {
  kWritten,       // the code is in the unit's mailbox
  kBusy,          // the mailbox is locked or still holds an earlier code: try again shortly
  kNotSupported,  // no such command for this unit, or its agent would drop it
  kFailed,        // the mailbox cannot be written; `detail` says why
};

struct PostAttempt {
  PostOutcome outcome = PostOutcome::kFailed;
  std::string mailbox;  // the mailbox's path once written: what Taken watches
  std::string detail;   // why it failed, for the log
};

class UnitAccess {
 public:
  virtual ~UnitAccess() = default;

  // Reads every served folder again; the server's timer calls it once a
  // second. False when the snapshot stayed as it was, so that the server
  // has nothing to name, log or show again.
  virtual bool Refresh() = 0;

  // The served units as last read: identities, display names, descriptions,
  // variables, commands and staleness. The protocol names and a forced
  // shutdown (FSD) are not in it: the server adds them.
  virtual const ServerSnapshot& Snapshot() const = 0;

  // Puts the protocol command `command` ("test.system.start") for `unit`
  // into its agent's mailbox: one attempt, no waiting.
  virtual PostAttempt TryPost(const UnitId& unit, std::string_view command) = 0;

  // True once the agent has taken the code that a TryPost wrote into
  // `mailbox` (its first byte reads 0 again).
  virtual bool Taken(const std::string& mailbox) = 0;
};

}  // namespace kestra::upsd
