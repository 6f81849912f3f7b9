// The protocol name of each served unit: what a host's MONITOR line and
// `upsc NAME@HOST` use. A name, once given, stays with its unit (its
// folder and address, unit_id.h) for the life of the process, whatever the
// lists say later; a names file (names_file.h) pins names across restarts.
//
// The rule for a unit that has no name yet:
// 1. The base name is the unit's display name (UPSNameList.txt), or its
//    address when it has none. ASCII letters, digits, '_', '-' and '.' are
//    kept; every run of other bytes (spaces, punctuation, bytes of non-ASCII
//    letters) becomes one '_'. Bytes other than letters and digits are
//    dropped at both ends, so that a name never starts with '-' (which upsc
//    would take for an option). At most kMaxBaseNameBytes bytes are kept;
//    an empty result becomes "ups".
// 2. Names are compared without regard to ASCII case (SameWord), as the
//    protocol's servers match them. The base name is the unit's name when
//    no other unit named in the same listing shares it and no unit was
//    given (or pinned to) it before.
// 3. Otherwise it gets "BASE-FOLDER-INDEX", FOLDER being the last part of
//    its folder's path (the agent's port) treated as in 1 ("folder" when
//    that leaves nothing) and INDEX its position in IPList.txt when first
//    named. So a collision qualifies the newcomer, never a unit already
//    served, and a bare name given to two newcomers at once goes to neither.
// 4. A name that is still taken (two folders whose paths end alike, or a
//    display name that looks like a qualified name) gets "-2", "-3", ... :
//    the first suffix that is free.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "servers/upsd/unit_id.h"

namespace kestra::upsd {

inline constexpr std::size_t kMaxBaseNameBytes = 32;

struct ListedUnit {
  std::string folder;       // the working folder, as served
  std::size_t index = 0;    // position in IPList.txt
  std::string displayName;  // from UPSNameList.txt; may be empty
  std::string address;      // from IPList.txt
};

// A name that a unit keeps across restarts.
struct PinnedName {
  std::string name;
  UnitId unit;
};

// Rule 1 for one text, without the fallback to "ups".
std::string SafeUpsName(std::string_view text);

// Whether `name` could be a base name as it stands: letters, digits, '_',
// '-' and '.', starting and ending with a letter or digit, at most
// kMaxBaseNameBytes bytes.
bool IsValidUpsName(std::string_view name);

class UpsNameBook {
 public:
  // `pinned` holds distinct names (as SameWord compares them) for distinct units.
  explicit UpsNameBook(const std::vector<PinnedName>& pinned = {});

  // One name per unit of `units`, in their order: the name given before or
  // pinned, else a new one by the rule, kept from then on.
  std::vector<std::string> Name(const std::vector<ListedUnit>& units);

 private:
  std::map<UnitId, std::string> given_;
  std::set<std::string> taken_;  // every name given or pinned, as LowerWord writes it
};

}  // namespace kestra::upsd
