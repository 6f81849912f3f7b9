// The names file: the protocol names that units keep across restarts, so
// that a host's MONITOR line never rests on a display name someone edits.
//
//   # NAME        FOLDER                   ADDRESS
//   rack-left     /var/lib/kestra/2602     192.0.2.10
//
// One unit per line, three words separated by blanks; blank lines and lines
// whose first word starts with '#' are skipped. NAME is a UPS name as the
// server makes them (ups_names.h: letters, digits, '_', '-' and '.',
// starting and ending with a letter or digit, at most 32 bytes), FOLDER an
// agent's working folder as given to the server, ADDRESS the unit's entry
// in that folder's IPList.txt (letter case ignored). A name and a unit each
// appear once, names compared without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "servers/upsd/ups_names.h"

namespace kestra::upsd {

inline constexpr char kDefaultNamesFile[] = "/etc/kestra/upsd.names";

// Parses the text of a names file read from `fileName`. On a fault gives
// false and `error` says "FILE:LINE: reason" in one line, without echoing
// bytes that are not printable.
bool ParseNames(std::string_view text, const std::string& fileName, std::vector<PinnedName>& names,
                std::string& error);

// The file at `path`, read without a lock: true with `names` filled, or
// false with `error`. A missing file is an error unless `mayBeMissing`,
// which then gives no names.
bool LoadNames(const std::string& path, bool mayBeMissing, std::vector<PinnedName>& names, std::string& error);

}  // namespace kestra::upsd
