// The protocol name of each listed unit: what a host's MONITOR line and
// `upsc NAME@HOST` use. A pure function of the ordered list of units of all
// served folders, so the names stay as they are while the lists do.
//
// The rule:
// 1. The base name is the unit's display name (UPSNameList.txt), or its
//    address when it has none. ASCII letters, digits, '_', '-' and '.' are
//    kept; every run of other bytes (spaces, punctuation, bytes of non-ASCII
//    letters) becomes one '_'. Bytes other than letters and digits are
//    dropped at both ends, so that a name never starts with '-' (which upsc
//    would take for an option). At most kMaxBaseNameBytes bytes are kept;
//    an empty result becomes "ups".
// 2. Names are compared without regard to ASCII case (SameWord), as the
//    protocol's servers match them. A base name that only one unit has is
//    its name.
// 3. A base name that several units share goes to none of them: each gets
//    "BASE-FOLDER-INDEX", FOLDER being the last part of its folder's path
//    (the agent's port) treated as in 1 ("folder" when that leaves nothing)
//    and INDEX its position in IPList.txt. So a bare name always means the
//    only unit listed under that display name, and a qualified one says
//    where its unit is: adding a unit of the same name elsewhere makes the
//    bare name unknown rather than quietly pointing it at another unit.
// 4. A name that is still taken by an earlier unit of the list (two folders
//    whose paths end alike, or a display name that looks like a qualified
//    name) gets "-2", "-3", ... : the first suffix that is free.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestra::upsd {

inline constexpr std::size_t kMaxBaseNameBytes = 32;

struct ListedUnit {
  std::string folder;       // the working folder, as given
  std::size_t index = 0;    // position in IPList.txt
  std::string displayName;  // from UPSNameList.txt; may be empty
  std::string address;      // from IPList.txt
};

// Rule 1 for one text, without the fallback to "ups".
std::string SafeUpsName(std::string_view text);

// One name per unit, in the order of `units`.
std::vector<std::string> AssignUpsNames(const std::vector<ListedUnit>& units);

}  // namespace kestra::upsd
