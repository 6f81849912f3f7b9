// Arbitrary Cmdbuffer.Dat contents met by the agent's mailbox step: a code is
// taken once and cleared, the other bytes stay as the manager wrote them, and
// the lists never outgrow their tables.
#include <algorithm>
#include <string>

#include "requests/mailbox_file.h"
#include "fuzz_agent.h"
#include "platform/files.h"
#include "requests/command.h"

namespace {

using namespace kestra;
using fuzzing::Require;

constexpr std::size_t kPreparedUnits = 3;

std::uint8_t ByteAt(const std::string& bytes, std::size_t i) {
  return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::FuzzAgent harness(kPreparedUnits);
  core::Agent& agent = harness.Fresh();
  const std::string path = agent.DataDir + requests::kMailboxFileName;
  const std::string before(reinterpret_cast<const char*>(data), size);
  Require(platform::WriteWholeFile(path, before), "mailbox written");
  fuzzing::AwaitClosedLocks("after the mailbox was written");

  agent.ReadCommandMailbox();
  fuzzing::AwaitClosedLocks("after the mailbox step");

  std::string after;
  const platform::OpenStatus read = platform::ReadWholeFile(path, after);
  Require(read != platform::OpenStatus::kBusy, "mailbox still readable: its lock is held");
  Require(read == platform::OpenStatus::kOk, "mailbox still readable");
  const std::uint8_t code = ByteAt(before, 0);
  // Only the code byte changes; a short file is completed to the mailbox size when cleared.
  const std::size_t expectedSize = code == 0 ? before.size() : std::max(before.size(), requests::kMailboxSize);
  Require(after.size() == expectedSize, "mailbox size changed");
  Require(ByteAt(after, 0) == 0, "code left in the mailbox");
  for (std::size_t i = 1; i < after.size(); ++i) Require(ByteAt(after, i) == ByteAt(before, i), "mailbox byte changed");

  if (requests::IsUnitCommand(code)) {
    Require(agent.Command.CommandCode == code, "command not taken");
    Require(agent.Command.CommandTarget == ByteAt(before, 1), "command target not taken");
  } else {
    Require(agent.Command.CommandCode == 0, "command made of another code");
  }
  Require(agent.Lists.IPList == harness.prepared() && agent.Lists.UPSNameList == harness.prepared(), "lists changed");
  return 0;
}
