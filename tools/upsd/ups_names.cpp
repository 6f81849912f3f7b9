// The naming rule of ups_names.h.
#include "upsd/ups_names.h"

#include <algorithm>
#include <map>
#include <set>

#include "upsd/protocol_line.h"

namespace kestra::upsd {
namespace {

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsNameByte(char c) { return IsAsciiAlnum(c) || c == '_' || c == '-' || c == '.'; }

std::string BaseName(const ListedUnit& unit) {
  std::string name = SafeUpsName(unit.displayName.empty() ? unit.address : unit.displayName);
  return name.empty() ? "ups" : name;
}

// The last non-empty part of a folder path, whichever separator it uses.
std::string_view LastPathPart(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  const std::size_t slash = folder.find_last_of("/\\");
  return slash == std::string_view::npos ? folder : folder.substr(slash + 1);
}

}  // namespace

std::string SafeUpsName(std::string_view text) {
  std::string name;
  bool replacing = false;
  for (const char c : text) {
    if (IsNameByte(c)) {
      if (replacing) name += '_';
      name += c;
      replacing = false;
    } else {
      replacing = !name.empty();  // a run at the start is dropped
    }
  }
  const auto first = std::find_if(name.begin(), name.end(), IsAsciiAlnum);
  name.erase(name.begin(), first);
  if (name.size() > kMaxBaseNameBytes) name.resize(kMaxBaseNameBytes);
  while (!name.empty() && !IsAsciiAlnum(name.back())) name.pop_back();
  return name;
}

std::vector<std::string> AssignUpsNames(const std::vector<ListedUnit>& units) {
  // Names are compared as LowerWord gives them (SameWord), in maps, so that
  // a fleet of a thousand units is named in a moment every second.
  std::vector<std::string> bases;
  std::map<std::string, std::size_t> unitsPerBase;
  for (const ListedUnit& unit : units) {
    bases.push_back(BaseName(unit));
    ++unitsPerBase[LowerWord(bases.back())];
  }

  std::vector<std::string> names;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::string name = bases[i];
    if (unitsPerBase[LowerWord(name)] > 1) {
      const std::string folder = SafeUpsName(LastPathPart(units[i].folder));
      name += "-" + (folder.empty() ? std::string("folder") : folder) + "-" + std::to_string(units[i].index);
    }
    std::string unique = name;
    for (int suffix = 2; taken.contains(LowerWord(unique)); ++suffix) unique = name + "-" + std::to_string(suffix);
    taken.insert(LowerWord(unique));
    names.push_back(std::move(unique));
  }
  return names;
}

}  // namespace kestra::upsd
