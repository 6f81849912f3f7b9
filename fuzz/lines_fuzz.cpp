// Arbitrary bytes as a station list file: the reader keeps at most 64
// entries, the first ones of the file, none holding a line break or a zero
// byte, and what it keeps is written and read again unchanged.
#include <string>

#include "core/station_lists.h"
#include "fuzz_agent.h"
#include "platform/files.h"
#include "status/ups_status_record.h"

namespace {

using namespace kestra;
using fuzzing::Require;

bool IsOneLine(const std::string& entry) { return entry.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::FuzzAgent harness(1);
  core::Agent& agent = harness.Fresh();
  const std::string path = agent.DataDir + core::kIpListFile;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Require(platform::WriteWholeFile(path, bytes), "list written");
  fuzzing::AwaitClosedLocks("after the list was written");

  platform::TextLines list;
  Require(core::ReadStationList(path, list, agent.errors()) == platform::OpenStatus::kOk, "list read");
  Require(list.size() <= status::kMaxUnits, "more than 64 entries kept");

  const platform::TextLines all = platform::ParseLines(bytes);
  Require(list.size() == std::min(all.size(), status::kMaxUnits), "entries lost below 64");
  Require(std::equal(list.begin(), list.end(), all.begin()), "kept entries are not the first ones");
  for (const std::string& entry : all) Require(IsOneLine(entry), "entry holding a line break or zero byte");
  Require(platform::ParseLines(platform::JoinLines(all)) == all, "entries written and read again differ");

  fuzzing::AwaitClosedLocks("after the list was read");
  Require(platform::SaveLines(path, list), "list saved");
  fuzzing::AwaitClosedLocks("after the list was saved");
  platform::TextLines again;
  Require(core::ReadStationList(path, again, agent.errors()) == platform::OpenStatus::kOk, "saved list read");
  Require(again == list, "saved list read back differently");
  return 0;
}
