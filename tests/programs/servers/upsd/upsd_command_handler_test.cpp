// The read commands' replies as one golden transcript, compared whole. The
// replies and ERR words are those Debian's upsd 2.8.0 gave to the same
// commands on loopback (with its own names, values, version, and "RW" in
// GET TYPE and LIST RW for its writable variables), apart from GET DESC and
// GET CMDDESC of a variable or command the unit does not have: it answers
// "Description unavailable" and echoes the name, this server refuses it.
#include <gtest/gtest.h>

#include <string>

#include "servers/upsd/command_handler.h"
#include "servers/upsd/protocol_line.h"

namespace kestra::upsd {
namespace {

// Rack holds three variables and two commands. Lost has its third field set true, which the
// transcript shows as DATA-STALE for its data while its name and description are still served.
// Rack's description has a path and Lost's has quotes, to test escaping.
ServerSnapshot TwoUnits() {
  ServerSnapshot snapshot;
  snapshot.version = "kestra-upsd 9.8.7";
  snapshot.units.push_back({"Rack", "Rack at 127.0.0.2, folder /srv/k/3001/ index 0", false,
                            {{"battery.charge", "100", "NUMBER", "Battery charge (percent of full)"},
                             {"ups.status", "OB LB", "STRING:32", "UPS status"},
                             {"device.type", "ups", "STRING:32", "Device type (ups, pdu, scd, psu, ats)"}},
                            {{"test.battery.start", "Start a battery test"},
                             {"test.battery.stop", "Stop the battery test"}}});
  snapshot.units.push_back({"Lost", "say \"lost\"", true, {{"ups.status", "OL", "STRING:32", "UPS status"}},
                            {{"test.battery.start", "Start a battery test"}}});
  return snapshot;
}

// Each request line ("> ") followed by the reply lines it gets.
std::string Transcript(const std::string& requests, const ServerSnapshot& snapshot) {
  std::string transcript;
  std::size_t start = 0;
  for (std::size_t end; (end = requests.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = requests.substr(start, end - start);
    transcript += "> " + line + "\n" + ReplyTo(SplitProtocolLine(line).words, snapshot);
  }
  return transcript;
}

TEST(UpsdCommandHandler, AnswersTheReadCommandsAndTheirErrorsAsAGoldenTranscript) {
  // Extra words are ignored after LIST UPS, GET VAR, LIST RW and LIST RANGE but refused after VER.
  // Unit, variable and command names match in any case and are echoed as typed. A stale unit
  // answers DATA-STALE even for a variable it lacks.
  const std::string requests =
      "VER\n"
      "NETVER\n"
      "protver\n"
      "HELP\n"
      "VER extra\n"
      "LIST UPS\n"
      "LIST UPS extra\n"
      "GET VAR Rack ups.status\n"
      "get var RACK \"UPS.STATUS\" extra\n"
      "GET VAR Rack\n"
      "GET VAR Rack no.such\n"
      "GET VAR Nope ups.status\n"
      "GET VAR Lost ups.status\n"
      "GET VAR Lost no.such\n"
      "GET TYPE Rack battery.charge\n"
      "GET TYPE Rack device.type\n"
      "GET DESC Rack ups.status\n"
      "GET DESC Rack no.such\n"
      "GET DESC Lost ups.status\n"
      "GET UPSDESC Lost\n"
      "GET UPSDESC Nope\n"
      "GET FOO Rack\n"
      "GET\n"
      "LIST VAR Rack\n"
      "LIST VAR Lost\n"
      "LIST VAR Nope\n"
      "LIST VAR\n"
      "list cmd rack\n"
      "LIST CMD Lost\n"
      "GET CMDDESC Rack TEST.BATTERY.START\n"
      "GET CMDDESC Rack load.off\n"
      "GET CMDDESC Lost test.battery.start\n"
      "GET CMDDESC Rack\n"
      "LIST RW Rack extra\n"
      "LIST RW Lost\n"
      "list enum Rack ups.status\n"
      "LIST RANGE Rack UPS.STATUS extra\n"
      "LIST ENUM Rack no.such\n"
      "LIST RANGE Lost ups.status\n"
      "LIST ENUM Rack\n"
      "LIST\n"
      "FOO\n"
      "\n";
  // NETVER and PROTVER give the same text. Quotes in descriptions are escaped with backslashes.
  // Writable, enum and range lists are empty, so only their BEGIN and END lines show. GET FOO is
  // an invalid argument, while FOO and an empty line are unknown commands.
  const std::string golden =
      "> VER\n"
      "kestra-upsd 9.8.7\n"
      "> NETVER\n"
      "1.3\n"
      "> protver\n"
      "1.3\n"
      "> HELP\n"
      "Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS\n"
      "> VER extra\n"
      "ERR INVALID-ARGUMENT\n"
      "> LIST UPS\n"
      "BEGIN LIST UPS\n"
      "UPS Rack \"Rack at 127.0.0.2, folder /srv/k/3001/ index 0\"\n"
      "UPS Lost \"say \\\"lost\\\"\"\n"
      "END LIST UPS\n"
      "> LIST UPS extra\n"
      "BEGIN LIST UPS\n"
      "UPS Rack \"Rack at 127.0.0.2, folder /srv/k/3001/ index 0\"\n"
      "UPS Lost \"say \\\"lost\\\"\"\n"
      "END LIST UPS\n"
      "> GET VAR Rack ups.status\n"
      "VAR Rack ups.status \"OB LB\"\n"
      "> get var RACK \"UPS.STATUS\" extra\n"
      "VAR RACK UPS.STATUS \"OB LB\"\n"
      "> GET VAR Rack\n"
      "ERR INVALID-ARGUMENT\n"
      "> GET VAR Rack no.such\n"
      "ERR VAR-NOT-SUPPORTED\n"
      "> GET VAR Nope ups.status\n"
      "ERR UNKNOWN-UPS\n"
      "> GET VAR Lost ups.status\n"
      "ERR DATA-STALE\n"
      "> GET VAR Lost no.such\n"
      "ERR DATA-STALE\n"
      "> GET TYPE Rack battery.charge\n"
      "TYPE Rack battery.charge NUMBER\n"
      "> GET TYPE Rack device.type\n"
      "TYPE Rack device.type STRING:32\n"
      "> GET DESC Rack ups.status\n"
      "DESC Rack ups.status \"UPS status\"\n"
      "> GET DESC Rack no.such\n"
      "ERR VAR-NOT-SUPPORTED\n"
      "> GET DESC Lost ups.status\n"
      "ERR DATA-STALE\n"
      "> GET UPSDESC Lost\n"
      "UPSDESC Lost \"say \\\"lost\\\"\"\n"
      "> GET UPSDESC Nope\n"
      "ERR UNKNOWN-UPS\n"
      "> GET FOO Rack\n"
      "ERR INVALID-ARGUMENT\n"
      "> GET\n"
      "ERR INVALID-ARGUMENT\n"
      "> LIST VAR Rack\n"
      "BEGIN LIST VAR Rack\n"
      "VAR Rack battery.charge \"100\"\n"
      "VAR Rack ups.status \"OB LB\"\n"
      "VAR Rack device.type \"ups\"\n"
      "END LIST VAR Rack\n"
      "> LIST VAR Lost\n"
      "ERR DATA-STALE\n"
      "> LIST VAR Nope\n"
      "ERR UNKNOWN-UPS\n"
      "> LIST VAR\n"
      "ERR INVALID-ARGUMENT\n"
      "> list cmd rack\n"
      "BEGIN LIST CMD rack\n"
      "CMD rack test.battery.start\n"
      "CMD rack test.battery.stop\n"
      "END LIST CMD rack\n"
      "> LIST CMD Lost\n"
      "ERR DATA-STALE\n"
      "> GET CMDDESC Rack TEST.BATTERY.START\n"
      "CMDDESC Rack TEST.BATTERY.START \"Start a battery test\"\n"
      "> GET CMDDESC Rack load.off\n"
      "ERR CMD-NOT-SUPPORTED\n"
      "> GET CMDDESC Lost test.battery.start\n"
      "ERR DATA-STALE\n"
      "> GET CMDDESC Rack\n"
      "ERR INVALID-ARGUMENT\n"
      "> LIST RW Rack extra\n"
      "BEGIN LIST RW Rack\n"
      "END LIST RW Rack\n"
      "> LIST RW Lost\n"
      "ERR DATA-STALE\n"
      "> list enum Rack ups.status\n"
      "BEGIN LIST ENUM Rack ups.status\n"
      "END LIST ENUM Rack ups.status\n"
      "> LIST RANGE Rack UPS.STATUS extra\n"
      "BEGIN LIST RANGE Rack UPS.STATUS\n"
      "END LIST RANGE Rack UPS.STATUS\n"
      "> LIST ENUM Rack no.such\n"
      "ERR VAR-NOT-SUPPORTED\n"
      "> LIST RANGE Lost ups.status\n"
      "ERR DATA-STALE\n"
      "> LIST ENUM Rack\n"
      "ERR INVALID-ARGUMENT\n"
      "> LIST\n"
      "ERR INVALID-ARGUMENT\n"
      "> FOO\n"
      "ERR UNKNOWN-COMMAND\n"
      "> \n"
      "ERR UNKNOWN-COMMAND\n";
  // Compared as one string, so a change in any reply or in their order fails the whole transcript.
  EXPECT_EQ(Transcript(requests, TwoUnits()), golden);
}

}  // namespace
}  // namespace kestra::upsd
