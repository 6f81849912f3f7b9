// The naming rule of ups_names.h.
#include "servers/upsd/ups_names.h"

#include <algorithm>

#include "servers/upsd/protocol_line.h"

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

std::string QualifiedName(const std::string& base, const ListedUnit& unit) {
  const std::string folder = SafeUpsName(LastPathPart(unit.folder));
  return base + "-" + (folder.empty() ? std::string("folder") : folder) + "-" + std::to_string(unit.index);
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

bool IsValidUpsName(std::string_view name) { return !name.empty() && SafeUpsName(name) == name; }

UpsNameBook::UpsNameBook(const std::vector<PinnedName>& pinned) {
  for (const PinnedName& pin : pinned) {
    given_.emplace(pin.unit, pin.name);
    taken_.insert(LowerWord(pin.name));
  }
}

std::vector<std::string> UpsNameBook::Name(const std::vector<ListedUnit>& units) {
  // Names are compared as LowerWord gives them (SameWord), in maps, so that
  // a fleet of a thousand units is named in a moment every second.
  std::vector<UnitId> ids;
  std::vector<std::string> bases(units.size());
  // How many units claim each base name: the newcomers of this listing, and
  // one more when the name was given or pinned before.
  std::map<std::string, std::size_t> claimsPerBase;
  for (std::size_t i = 0; i < units.size(); ++i) {
    ids.push_back(MakeUnitId(units[i].folder, units[i].address));
    if (given_.contains(ids[i])) continue;
    bases[i] = BaseName(units[i]);
    const auto [count, added] = claimsPerBase.emplace(LowerWord(bases[i]), 0);
    count->second += added && taken_.contains(count->first) ? 2 : 1;
  }

  std::vector<std::string> names;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto given = given_.find(ids[i]);
    if (given != given_.end()) {
      names.push_back(given->second);
      continue;
    }
    const std::string& base = bases[i];
    const std::string name = claimsPerBase[LowerWord(base)] > 1 ? QualifiedName(base, units[i]) : base;
    std::string unique = name;
    for (int suffix = 2; taken_.contains(LowerWord(unique)); ++suffix) unique = name + "-" + std::to_string(suffix);
    taken_.insert(LowerWord(unique));
    given_.emplace(ids[i], unique);
    names.push_back(std::move(unique));
  }
  return names;
}

}  // namespace kestra::upsd
