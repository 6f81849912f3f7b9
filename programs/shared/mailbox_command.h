// kestra-cmd's work: a command for the agent put into the mailbox file
// Cmdbuffer.Dat of its working folder, and the wait until the agent takes it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text_lines.h"
#include "requests/mailbox_file.h"
#include "status/ups_status_record.h"

namespace kestra::command_tool {

using requests::kMailboxFileName;
using requests::kMailboxSize;
using MailboxImage = std::array<std::uint8_t, kMailboxSize>;

struct MailboxCommand {
  std::uint8_t code = 0;    // byte 0
  std::uint8_t target = 0;  // byte 1: the unit's position in IPList.txt
  std::uint8_t param = 0;   // byte 2
  std::string description;  // "self-test for unit 0 (127.0.0.2)"
  std::string dropped;      // why the agent will send nothing for it; empty when it will
};

// Reads COMMAND [UNIT [PARAM]]: "reload-lists" (1), "reload-settings" (3),
// "self-test" (5), "deep-test" (7), "abort-test" (8), or a unit command 5 to
// 13 by number with an optional parameter 0 to 255. UNIT is a position in
// `units` (IPList.txt) or an address listed there.
bool ParseCommand(const std::vector<std::string>& words, const platform::TextLines& units, MailboxCommand& command,
                  std::string& error);

// Whether the agent sends a command on to its unit or drops it, and why.
enum class Drop {
  kNone,                 // sent (and the reload codes, which concern no unit)
  kUnitBeingDetected,    // a unit still being detected gets no command
  kNoSuchCodeForTheKind, // a VEX unit has none for codes 6 and 11
  kParameterOutOfRange,  // code 10 knows parameters 0 to 2 only
};

// What the agent does with `code` and `param` for a unit of this DeviceKind.
Drop WhyDropped(std::uint8_t code, std::uint8_t param, std::uint8_t deviceKind);

// WhyDropped in words, naming the unit and the code: empty when the agent
// sends the command.
std::string DropReason(const MailboxCommand& command, std::uint8_t deviceKind);

// The 8 bytes to write: code, target and parameter over what the file held
// (reserved bytes 3 to 7 are kept; missing bytes are 0).
MailboxImage ImageFor(const MailboxCommand& command, std::span<const std::uint8_t> current);

// The passing of time while the tool waits; a test seam.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual double ElapsedSeconds() const = 0;
  virtual void Pause() = 0;  // a short moment before the next look at the file
};

enum class PostResult {
  kTaken,     // byte 0 read 0 again: the agent took the command
  kWritten,   // written; not waited for
  kNotTaken,  // written, but still there when the time was up
  kFailed,    // not written; the message says why
};

struct PostReport {
  PostReport(PostResult outcome, std::string text, std::string caution = "")
      : result(outcome), message(std::move(text)), warning(std::move(caution)) {}

  PostResult result;
  std::string message;
  std::string warning;  // said before the message; empty when there is none
};

// What the tool can see of a working folder when the agent does not answer.
struct FolderSigns {
  std::optional<double> tableAgeSeconds;  // none without a DisData.Dat
  bool ipListPresent = true;
  bool mailboxWritableByOwner = true;
};

// The signs of `folder` at `now` (a day number).
FolderSigns LookAtFolder(const std::string& folder, double now);

// Why a command in `folder`'s mailbox is not taken, from what can be seen:
// no agent writing the table, no IPList.txt, a mailbox the folder's owner
// (the agent) cannot write.
std::string NotTakenReason(const FolderSigns& signs, const std::string& folder);

// A warning when `folder`'s mailbox exists but its owner (the agent) cannot
// write it; empty otherwise.
std::string MailboxAccessWarning(const std::string& folder);

// One attempt at writing the command into `folder`'s Cmdbuffer.Dat under its
// exclusive lock, creating the file when missing and handing a file it
// creates to the folder's owner (the agent). Nothing, to be tried again,
// while another program holds the lock or an earlier code (`pending`) still
// waits in the file, which is never overwritten; otherwise kWritten (with a
// warning when the hand-over failed) or kFailed saying why.
std::optional<PostReport> WriteCommandOnce(const std::string& folder, const MailboxCommand& command,
                                           std::uint8_t& pending);

// Byte 0 of a mailbox file, read under its lock: 0 once the agent has taken
// the code. Nothing when the file cannot be read for the moment (`status`).
std::optional<std::uint8_t> ReadWaitingCode(const std::string& path, platform::OpenStatus& status);

// Writes the command into `folder`'s Cmdbuffer.Dat under its exclusive lock,
// creating the file when missing. An earlier command still in the file is
// waited for first, never overwritten. With `wait`, then waits until byte 0
// reads 0 again. Gives up when `timeoutSeconds` have passed, saying why the
// agent did not answer as far as `clock` and the folder tell. "taken" is said
// only of a command the agent sends on: one with a drop reason is reported
// as picked up and dropped. A mailbox it creates is handed to the folder's
// owner (platform::ShareWithFolderOwner).
PostReport PostCommand(const std::string& folder, const MailboxCommand& command, bool wait, double timeoutSeconds,
                       Waiter& waiter, const platform::Clock& clock);

// Removes a command still waiting in `folder`'s Cmdbuffer.Dat: byte 0 set to
// 0 under the exclusive lock, the other bytes kept. kWritten when one was
// removed or none was waiting; kFailed when the file stays locked for
// `timeoutSeconds` or cannot be written. A mailbox the folder's owner cannot
// write is handed to it (as root; a warning says when that fails).
PostReport ClearCommand(const std::string& folder, double timeoutSeconds, Waiter& waiter);

}  // namespace kestra::command_tool
