/*
 * Turns the words of kestra-cmd into a mailbox command and hands it to the agent through the
 * mailbox file. Bytes 0 to 2 hold the code, the unit and the parameter, and a nonzero code byte
 * means a command is waiting. ParseCommand checks the words against the IP list. PostCommand
 * writes under the file lock only when no code is waiting, then optionally polls until the agent
 * clears the byte. When that does not happen, LookAtFolder and NotTakenReason say why.
 * ClearCommand sets the code byte back to 0.
 */
#include "shared/mailbox_command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "shared/working_folder.h"
#include "platform/files.h"
#include "platform/folder_access.h"
#include "requests/command.h"

namespace kestra::command_tool {
namespace {

using platform::LockedFile;
using platform::OpenStatus;

using requests::kFirstUnitCommand;
using requests::kLastUnitCommand;
using requests::kReloadLists;
using requests::kReloadSettings;
using working_folder::kIpListFile;
using working_folder::kStatusFileName;

struct NamedCommand {
  std::string_view name;
  std::uint8_t code;
};
// The names of commands that can be given by word; any other code must be given as a number.
constexpr NamedCommand kNamed[] = {{"reload-lists", kReloadLists}, {"reload-settings", kReloadSettings},
                                   {"self-test", requests::kSelfTestCommand}, {"deep-test", 7},
                                   {"abort-test", 8}};

// Digits only, with nothing after them, up to `high`; on failure `value` is left unchanged.
bool ParseByte(const std::string& text, unsigned high, std::uint8_t& value) {
  unsigned parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed > high) return false;
  value = static_cast<std::uint8_t>(parsed);
  return true;
}

// The unit's position: a number below the list length and 64, or a listed address.
bool ResolveUnit(const std::string& text, const platform::TextLines& units, std::uint8_t& index, std::string& error) {
  // Positions are bounded both by the list and by kMaxUnits, matching the units that
  // LoadFolderStatus lists.
  const std::size_t limit = std::min(units.size(), status::kMaxUnits);
  // A text made only of digits is always taken as a position and never looked up as an address.
  if (ParseByte(text, 255, index)) {
    if (index < limit) return true;
    error = "unit " + text + " is not listed: IPList.txt holds " + std::to_string(units.size()) + " units";
    return false;
  }
  // The address is compared without regard to case; a match past the limit is treated as not
  // listed.
  const auto found = platform::FindIgnoreCase(units, text);
  if (found && *found < limit) {
    index = static_cast<std::uint8_t>(*found);
    return true;
  }
  error = "no unit " + text + " in IPList.txt";
  return false;
}

// Names are tried first. A number is accepted only from kFirstUnitCommand to kLastUnitCommand, so
// commands below that range can be given only by name. `named` later decides whether PARAM is
// allowed.
bool ParseCode(const std::string& word, std::uint8_t& code, bool& named) {
  for (const NamedCommand& entry : kNamed) {
    if (entry.name == word) {
      code = entry.code;
      named = true;
      return true;
    }
  }
  named = false;
  return ParseByte(word, kLastUnitCommand, code) && code >= kFirstUnitCommand;
}

std::string CommandName(const std::string& word, std::uint8_t code) {
  // A number keeps its own form ("12"), while a name gains its code, as in "self-test (code N)".
  return word + (word == std::to_string(code) ? "" : " (code " + std::to_string(code) + ")");
}

// Hands a mailbox the folder's owner cannot write over to it; a warning when
// that fails.
std::string MendAccess(const std::string& folder) {
  const std::string path = folder + kMailboxFileName;
  // Nothing is done, and no warning given, when the owner can already write the mailbox or the
  // sharing succeeds.
  if (platform::WritableByFolderOwner(path, folder) || platform::ShareWithFolderOwner(path, folder)) return "";
  return "cannot hand " + path + " to the owner of " + folder + " (" + platform::LastErrorText() +
         "): the agent cannot clear a code from it; run kestra-cmd --clear as root";
}

std::string Seconds(double seconds) {
  // "%.1f s" shows one decimal: 3.04 seconds becomes "3.0 s".
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace

FolderSigns LookAtFolder(const std::string& folder, double now) {
  FolderSigns signs;
  // Holds no value when there is no status table, which NotTakenReason reads as the agent never
  // having started.
  signs.tableAgeSeconds = working_folder::TableAgeSeconds(folder, now);
  signs.ipListPresent = platform::FileExists(folder + kIpListFile);
  signs.mailboxWritableByOwner = platform::WritableByFolderOwner(folder + kMailboxFileName, folder);
  return signs;
}

// The signs are checked from the most basic up, and the first one that applies is the reason
// given; when none applies, the reason falls back to another program holding the mailbox.
std::string NotTakenReason(const FolderSigns& signs, const std::string& folder) {
  if (!signs.tableAgeSeconds) {
    return "there is no " + std::string(kStatusFileName) + " in " + folder +
           ": kestra-agent has not started on this folder";
  }
  if (working_folder::TableIsStale(*signs.tableAgeSeconds)) {
    return std::string(kStatusFileName) + " was last written " + Seconds(*signs.tableAgeSeconds) +
           " ago: kestra-agent is not running on this folder";
  }
  if (!signs.ipListPresent) {
    return std::string(kIpListFile) + " is missing in " + folder +
           ": the agent keeps a list reload waiting until it can read its lists";
  }
  if (!signs.mailboxWritableByOwner) {
    return "the owner of " + folder + " cannot write " + kMailboxFileName +
           ", so the agent cannot clear a code from it: run kestra-cmd --clear as root to mend it";
  }
  return "the agent is writing its table but has not taken the code: another program may hold " +
         std::string(kMailboxFileName);
}

std::string MailboxAccessWarning(const std::string& folder) {
  const std::string path = folder + kMailboxFileName;
  // No warning is given when there is no mailbox yet: a newly created one is shared when it is
  // written.
  if (!platform::FileExists(path) || platform::WritableByFolderOwner(path, folder)) return "";
  return "the owner of " + folder + " cannot write " + path +
         ": the agent cannot take a command from it; run kestra-cmd --clear as root to mend it";
}

bool ParseCommand(const std::vector<std::string>& words, const platform::TextLines& units, MailboxCommand& command,
                  std::string& error) {
  MailboxCommand parsed;
  bool named = false;
  // The code is parsed first because it decides how many words may follow.
  if (words.empty() || !ParseCode(words[0], parsed.code, named)) {
    error = words.empty() ? "no command given" : "unknown command " + words[0];
    return false;
  }
  const bool forUnit = parsed.code >= kFirstUnitCommand;
  // Commands that are not for a unit take the word alone; named unit commands take UNIT; numbered
  // ones take UNIT and an optional PARAM, so at most 1, 2 or 3 words.
  const std::size_t most = !forUnit ? 1 : named ? 2 : 3;
  if (words.size() > most || (forUnit && words.size() < 2)) {
    error = forUnit ? CommandName(words[0], parsed.code) + " takes UNIT" + (named ? "" : " [PARAM]")
                    : words[0] + " takes no unit";
    return false;
  }
  // ResolveUnit fills `error` itself.
  if (forUnit && !ResolveUnit(words[1], units, parsed.target, error)) return false;
  // Only a numbered unit command can reach 3 words, given the count check above.
  if (words.size() == 3 && !ParseByte(words[2], 255, parsed.param)) {
    error = "PARAM must be 0 to 255, not " + words[2];
    return false;
  }
  parsed.description = CommandName(words[0], parsed.code);
  if (forUnit) {
    // Indexing the list is within range because ResolveUnit accepts only positions below its size;
    // the result reads like "12 for unit 3 (ADDRESS) with parameter 1".
    parsed.description += " for unit " + std::to_string(parsed.target) + " (" + units[parsed.target] + ")";
    if (words.size() == 3) parsed.description += " with parameter " + std::to_string(parsed.param);
  }
  command = std::move(parsed);
  return true;
}

Drop WhyDropped(std::uint8_t code, std::uint8_t param, std::uint8_t deviceKind) {
  using Kind = requests::CommandMessage::Kind;
  // Commands that are not for a unit are never dropped here.
  if (!requests::IsUnitCommand(code)) return Drop::kNone;
  // While a unit's kind is still unknown, every unit command for it is dropped, whatever the code.
  if (deviceKind == status::kKindUnknown) return Drop::kUnitBeingDetected;
  switch (requests::ChooseCommand(code, param, deviceKind).kind) {
    case Kind::kNothing: return Drop::kNoSuchCodeForTheKind;
    case Kind::kBadParameter: return Drop::kParameterOutOfRange;
    default: return Drop::kNone;
  }
}

std::string DropReason(const MailboxCommand& command, std::uint8_t deviceKind) {
  const std::string unit = "unit " + std::to_string(command.target);
  switch (WhyDropped(command.code, command.param, deviceKind)) {
    // An empty text means the agent will act on the command.
    case Drop::kNone: return "";
    case Drop::kUnitBeingDetected:
      return unit + " is still being detected (no answer since the agent's start, a list reload or a loss of "
                    "communication): the agent drops a command for it and sends nothing";
    case Drop::kNoSuchCodeForTheKind:
      return unit + " is a VEX unit, which has no command code " + std::to_string(command.code) +
             ": the agent drops it and sends nothing";
    case Drop::kParameterOutOfRange:
      return "code 10 takes PARAM 0, 1 or 2, not " + std::to_string(command.param) +
             ": the agent drops it and sends nothing";
  }
  return "";
}

MailboxImage ImageFor(const MailboxCommand& command, std::span<const std::uint8_t> current) {
  MailboxImage image{};
  // Bytes already in the file past the first three are carried over; a shorter file leaves the
  // rest zero.
  std::copy_n(current.begin(), std::min(current.size(), kMailboxSize), image.begin());
  image[0] = command.code;
  image[1] = command.target;
  image[2] = command.param;
  return image;
}

std::optional<std::uint8_t> ReadWaitingCode(const std::string& path, OpenStatus& status) {
  // On failure the caller tells missing, busy and failed apart by `status`.
  LockedFile file = LockedFile::Open(path, LockedFile::Mode::kRead);
  status = file.status();
  std::uint8_t code = 0;
  if (!file.ok()) return std::nullopt;
  // An empty file leaves `code` at 0, which reads the same as a taken command.
  file.ReadAt(0, std::span(&code, 1));
  return code;
}

std::optional<PostReport> WriteCommandOnce(const std::string& folder, const MailboxCommand& command,
                                           std::uint8_t& pending) {
  const std::string path = folder + kMailboxFileName;
  // Checked before opening, because opening creates the file; only a new mailbox is handed to the
  // folder's owner below.
  const bool existed = platform::FileExists(path);
  LockedFile file = LockedFile::Open(path, LockedFile::Mode::kCreateOrWrite);
  // Nothing is returned while the file is busy or a code is still waiting: the caller pauses and
  // tries again.
  if (file.status() == OpenStatus::kBusy) return std::nullopt;
  if (!file.ok()) return PostReport{PostResult::kFailed, "cannot open " + path + ": " + platform::WhyNotOpened(path)};
  MailboxImage current{};
  const std::size_t size = file.ReadAt(0, current);
  // `pending` goes back to the caller so that a timeout can name the earlier code. A file shorter
  // than one byte leaves it 0, because `current` starts zeroed.
  pending = current[0];
  if (pending != 0) return std::nullopt;
  // Only the bytes actually read are passed as current, so ImageFor does not carry over beyond the
  // file's length.
  if (!file.WriteAt(0, ImageFor(command, std::span(current.data(), size)))) {
    return PostReport{PostResult::kFailed, "cannot write " + path + ": " + platform::LastErrorText()};
  }
  PostReport report{PostResult::kWritten, command.description + " written to " + path};
  if (!existed && !platform::ShareWithFolderOwner(path, folder)) {
    report.warning = "cannot hand " + path + " to the owner of " + folder + " (" + platform::LastErrorText() +
                     "): the agent may be unable to take the command";
  }
  return report;
}

PostReport PostCommand(const std::string& folder, const MailboxCommand& command, bool wait, double timeoutSeconds,
                       Waiter& waiter, const platform::Clock& clock) {
  const std::string path = folder + kMailboxFileName;
  // The signs are looked at only when a reason is needed, and with the clock's time at that
  // moment.
  const auto whyNotTaken = [&] { return NotTakenReason(LookAtFolder(folder, platform::DateTimeNumber(clock.Now())), folder); };
  std::uint8_t pending = 0;
  std::optional<PostReport> written;
  // One waiter times both loops, so `timeoutSeconds` bounds the whole call and not each phase.
  while (!(written = WriteCommandOnce(folder, command, pending))) {
    if (waiter.ElapsedSeconds() >= timeoutSeconds) {
      return {PostResult::kFailed,
              pending != 0 ? "an earlier command (code " + std::to_string(pending) + ") is still waiting in " + path +
                                 ": " + whyNotTaken()
                           : path + " stays locked by another program"};
    }
    waiter.Pause();
  }
  // A failed write, or a call without wait, ends here with its warning.
  if (written->result != PostResult::kWritten || !wait) return *written;

  const double writtenAt = waiter.ElapsedSeconds();
  while (true) {
    OpenStatus status = OpenStatus::kOk;
    const std::optional<std::uint8_t> code = ReadWaitingCode(path, status);
    // A missing code (the file could not be opened) never equals 0; locked reads keep waiting, and
    // only a missing file ends the wait.
    if (code == 0) {
      const std::string after = " after " + Seconds(waiter.ElapsedSeconds() - writtenAt);
      // The agent clears the byte even for a command it drops; `dropped`, from DropReason, says
      // so.
      if (!command.dropped.empty()) {
        return {PostResult::kTaken, command.description + " picked up by the agent" + after + " and dropped: " +
                                        command.dropped};
      }
      return {PostResult::kTaken, command.description + " taken by the agent" + after};
    }
    if (status == OpenStatus::kMissing) return {PostResult::kFailed, path + " was deleted before the agent took the command"};
    if (waiter.ElapsedSeconds() >= timeoutSeconds) {
      // The write warning is kept, since it may be why the agent did not take the command.
      return {PostResult::kNotTaken, command.description + " written, but not taken within " +
                                         Seconds(timeoutSeconds) + ": " + whyNotTaken() + ". The command stays in " +
                                         path + " for the agent to take",
              written->warning};
    }
    waiter.Pause();
  }
}

PostReport ClearCommand(const std::string& folder, double timeoutSeconds, Waiter& waiter) {
  const std::string path = folder + kMailboxFileName;
  while (true) {
    // kWrite does not create the file, so a missing mailbox is reported as nothing waiting rather
    // than created.
    LockedFile file = LockedFile::Open(path, LockedFile::Mode::kWrite);
    if (file.status() == OpenStatus::kMissing) return {PostResult::kWritten, "no command waiting: there is no " + path};
    if (file.ok()) {
      MailboxImage current{};
      file.ReadAt(0, current);
      const std::uint8_t none = 0;
      // The code byte is written only when a command is waiting; the unit and parameter bytes
      // stay.
      if (current[0] != 0 && !file.WriteAt(0, std::span(&none, 1))) {
        return {PostResult::kFailed, "cannot write " + path + ": " + platform::LastErrorText()};
      }
      return {PostResult::kWritten,
              current[0] == 0 ? "no command waiting in " + path
                              : "removed the waiting command (code " + std::to_string(current[0]) + ", unit " +
                                    std::to_string(current[1]) + ") from " + path,
              MendAccess(folder)};
    }
    if (file.status() == OpenStatus::kFailed) {
      return {PostResult::kFailed, "cannot open " + path + ": " + platform::WhyNotOpened(path)};
    }
    // Only busy reaches here: missing, opened and failed have all returned above.
    if (waiter.ElapsedSeconds() >= timeoutSeconds) return {PostResult::kFailed, path + " stays locked by another program"};
    waiter.Pause();
  }
}

}  // namespace kestra::command_tool
