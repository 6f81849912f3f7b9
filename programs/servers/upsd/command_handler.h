// The protocol's read commands answered from a plain snapshot of the served
// units: VER, NETVER (and PROTVER), HELP, LIST UPS|VAR|RW|CMD|ENUM|RANGE and
// GET VAR|TYPE|DESC|CMDDESC|UPSDESC. No sockets, no clock: the server fills
// the snapshot and sends the reply. Every variable is read-only, so LIST RW,
// ENUM and RANGE list nothing for a variable the unit has.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "servers/upsd/unit_id.h"

namespace kestra::upsd {

// The protocol version the replies follow (NETVER).
inline constexpr char kProtocolVersion[] = "1.3";

struct UpsVariable {
  std::string name;         // "ups.status"
  std::string value;        // "OL LB"
  std::string type;         // as GET TYPE gives it: "NUMBER" or "STRING:n"
  std::string description;  // as GET DESC gives it: "UPS status"
};

struct UpsCommand {
  std::string name;         // "test.battery.start"
  std::string description;  // as GET CMDDESC gives it: "Start a battery test"
};

struct ServedUps {
  std::string name;         // the protocol name (ups_names.h), given by the server
  std::string description;  // LIST UPS and GET UPSDESC
  bool stale = false;       // its variables are refused with ERR DATA-STALE
  std::vector<UpsVariable> variables;  // in LIST VAR's order
  std::vector<UpsCommand> commands;    // in LIST CMD's order
  UnitId unit{};            // what the name, logins and a forced shutdown stay with
  std::string displayName{};  // from UPSNameList.txt, for a name not given yet
  std::size_t index = 0;    // position in IPList.txt, for a name not given yet
};

struct ServerSnapshot {
  std::string version;  // VER's reply line, without '\n'
  std::vector<ServedUps> units;
};

// The reply to one command line's words: one or more lines, each ending in
// '\n'. As the protocol's servers do, commands, UPS and variable names match
// whatever their case and are echoed as the client wrote them; words after
// the ones a command takes are ignored, except for VER, NETVER and HELP,
// which take none; a stale unit refuses its variables but still lists and
// describes itself. Errors are "ERR <word>" lines. A variable or command
// the unit does not have is refused (VAR-NOT-SUPPORTED, CMD-NOT-SUPPORTED),
// also by GET DESC and GET CMDDESC, so that no reply echoes a name this
// server does not know.
std::string ReplyTo(const std::vector<std::string>& words, const ServerSnapshot& snapshot);

// "ERR <word>\n".
std::string ErrorReply(std::string_view word);

// The served unit called `name` (any case); null when none is.
const ServedUps* FindUps(const ServerSnapshot& snapshot, std::string_view name);

}  // namespace kestra::upsd
