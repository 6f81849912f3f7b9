// Arbitrary bytes as kestra-upsd's names file: a file taken holds valid,
// distinct names for distinct units and reads back the same when written
// again; a file refused leaves the names as they were, with one printable
// line naming the file and the line.
#include <set>
#include <string>
#include <vector>

#include "fuzz_agent.h"
#include "servers/upsd/names_file.h"
#include "servers/upsd/protocol_line.h"

namespace {

using namespace kestra;
using fuzzing::Require;

constexpr char kFile[] = "upsd.names";

bool IsPrintableLine(const std::string& text) {
  for (const char c : text) {
    if (c < ' ' || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<upsd::PinnedName> before{{"kept", {"/k/", "192.0.2.1"}}};
  std::vector<upsd::PinnedName> names = before;
  std::string error;
  if (!upsd::ParseNames(text, kFile, names, error)) {
    Require(names.size() == 1 && names[0].name == "kept", "a refused file changed the names");
    Require(error.starts_with(std::string(kFile) + ":"), "an error that does not name the file");
    const std::size_t number = error.find(':', sizeof kFile);
    Require(number != std::string::npos && number > sizeof kFile, "an error that does not name the line");
    Require(IsPrintableLine(error), "an error with a line break or a byte that is not printable");
    return 0;
  }
  std::set<std::string> seenNames;
  std::set<upsd::UnitId> seenUnits;
  std::string written;
  for (const upsd::PinnedName& pin : names) {
    Require(upsd::IsValidUpsName(pin.name), "a name the server would not make");
    Require(seenNames.insert(upsd::LowerWord(pin.name)).second, "a name given twice");
    Require(seenUnits.insert(pin.unit).second, "a unit named twice");
    Require(!pin.unit.folder.empty() && pin.unit.folder.back() == '/', "a folder without its separator");
    Require(upsd::LowerWord(pin.unit.address) == pin.unit.address, "an address not in lower case");
    Require(IsPrintableLine(pin.unit.folder + pin.unit.address), "a folder or address that is not printable");
    written += pin.name + " " + pin.unit.folder + " " + pin.unit.address + "\n";
  }
  std::vector<upsd::PinnedName> again;
  Require(upsd::ParseNames(written, kFile, again, error), "names written again are refused");
  Require(again.size() == names.size(), "names written again read differently");
  for (std::size_t i = 0; i < again.size(); ++i) {
    Require(again[i].name == names[i].name && again[i].unit == names[i].unit, "names written again read differently");
  }
  return 0;
}
