// What a served unit is, for the life of the process: the working folder
// that lists it and its address there. What a client acts on (its login, a
// forced shutdown, a command it follows) and the unit's protocol name are
// kept by it, never by a display name or a row of the lists, which an edit
// moves.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace kestra::upsd {

struct UnitId {
  std::string folder;   // the working folder as served, ending with the separator
  std::string address;  // from IPList.txt, ASCII letters in lower case (the agent matches senders so)

  auto operator<=>(const UnitId&) const = default;
};

// The identity of the unit listed at `address` in `folder`.
UnitId MakeUnitId(std::string_view folder, std::string_view address);

// "127.0.0.2 in /var/lib/kestra/2602/", for the log.
std::string Described(const UnitId& unit);

}  // namespace kestra::upsd
