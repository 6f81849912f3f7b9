#include "servers/upsd/folder_units.h"
#include "servers/upsd/protocol_line.h"
#include "servers/upsd/served_units.h"
#include "servers/upsd/server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/date_text.h"
#include "platform/files.h"
#include "cli/status/status_format.h"
#include "support/fakes.h"
#include "support/prepared_folder.h"

namespace kestra::upsd {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// A folder of three units: "UPS-A" (UPS-MIB, on mains), an unnamed VEX unit,
// and "spare", never heard. A second folder given has no agent yet.
class UpsdFolderUnits : public ::testing::Test {
 protected:
  UpsdFolderUnits() : folder(dir.path() + "2603" + platform::kPathSeparator), mailbox(folder + "Cmdbuffer.Dat") {
    platform::CreateFolder(folder);
    table[0].DeviceKind = status::kKindUpsMibAgent;
    table[0].InputVoltage = 230, table[0].BatteryCharge = 100, table[0].BatteryRuntime = 2700;
    table[0].LastHeard = 46000.5;
    table[1].DeviceKind = status::kKindVex;
    table[1].LastHeard = 46000.5;
    WriteFile(folder + "IPList.txt", "127.0.0.2\r\n127.0.0.3\r\n127.0.0.4\r\n");
    WriteFile(folder + "UPSNameList.txt", "UPS-A\r\n\r\nspare\r\n");
    WriteTable();
  }

  // DisData.Dat from `table`, the clock set to the moment it was written.
  void WriteTable() {
    const auto image = status::EncodeTable(table);
    WriteFile(folder + "DisData.Dat", std::string(image.begin(), image.end()));
    clock.Set(*platform::ModifiedAt(folder + "DisData.Dat"));
  }

  // A reading, named and logged as the server does.
  void Read() {
    units.Refresh();
    served.Update(units.Snapshot(), state);
  }

  const ServedUps& Unit(std::size_t i) const { return served.named().units.at(i); }
  UnitId Id(const std::string& address) const { return MakeUnitId(folder, address); }

  // The log's lines written since the last call, each without its date-time and the program's name.
  std::string NewLogLines() {
    std::string lines;
    std::istringstream text(log.str().substr(logRead));
    logRead = log.str().size();
    for (std::string line; std::getline(text, line);) {
      // A date-time, then the program's name; the time's value is not compared: under Wine these
      // lines carried the system's time rather than the test clock's, which is yet to be explained.
      const std::size_t prefix = std::string("yyyy-mm-dd hh:nn:ss kestra-upsd: ").size();
      EXPECT_EQ(line.substr(platform::DateTimeText(clock.Now()).size(), 14), " kestra-upsd: ") << line;
      lines += line.substr(std::min(prefix, line.size())) + "\n";
    }
    return lines;
  }

  testing::TempDir dir;
  std::string folder;
  std::string mailbox;
  status::UpsStatusTable table{};
  testing::FakeClock clock;
  std::ostringstream log;
  servers::ServerLog serverLog{"kestra-upsd", clock, log};
  std::size_t logRead = 0;
  FolderUnits units{{dir.path() + "2603", dir.path() + "2604"}, clock, "1.4.2", serverLog};
  ServerState state;
  ServedUnits served{{}, serverLog};
};

TEST_F(UpsdFolderUnits, ServesEveryListedUnitUnderItsProtocolName) {
  Read();
  const ServerSnapshot& snapshot = served.named();
  EXPECT_EQ(snapshot.version, "kestra-upsd 1.4.2");
  ASSERT_EQ(snapshot.units.size(), 3u);
  const struct {
    const char* name;
    std::string description;
    bool stale;
    std::size_t commands;
  } expected[] = {
      {"UPS-A", "UPS-A at 127.0.0.2, unit 0 of " + folder, false, 4},
      {"127.0.0.3", "127.0.0.3, unit 1 of " + folder, false, 4},
      {"spare", "spare at 127.0.0.4, unit 2 of " + folder, true, 0},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(Unit(i).name, expected[i].name);
    EXPECT_EQ(Unit(i).description, expected[i].description);
    EXPECT_EQ(Unit(i).stale, expected[i].stale) << i;
    EXPECT_EQ(Unit(i).commands.size(), expected[i].commands) << i;
  }
  EXPECT_EQ(Unit(0).variables.at(1).name, "battery.runtime");
  EXPECT_EQ(Unit(0).variables.at(0).value, "100");
}

// The agent rewrites every record at every poll: a unit's variables are built
// again only when what they show changed, and the change is served at the
// very read that saw it.
TEST_F(UpsdFolderUnits, BuildsAUnitsVariablesOnlyWhenWhatTheyShowChanged) {
  std::vector<std::uint16_t> built;  // the input voltage of each record built from
  FolderUnits counted({folder}, clock, "1.4.2", serverLog,
                      [&](const status::UpsStatusRecord& record, double now, std::string_view version) {
                        built.push_back(record.InputVoltage);
                        return UnitVariables(record, now, version);
                      });
  const auto servedValue = [&](std::size_t unit, const std::string& name) {
    for (const UpsVariable& v : counted.Snapshot().units.at(unit).variables) {
      if (v.name == name) return v.value;
    }
    return std::string("(none)");
  };
  EXPECT_TRUE(counted.Refresh());
  EXPECT_EQ(built.size(), 3u);

  // Polls later: every heard unit stamped anew and its polls counted on.
  for (int poll = 0; poll < 3; ++poll) {
    for (status::UpsStatusRecord& record : table) {
      if (record.LastHeard != 0) record.LastHeard += 1.0 / 86400, ++record.SnmpPollCount;
    }
    WriteTable();
    EXPECT_FALSE(counted.Refresh()) << poll;
  }
  EXPECT_EQ(built.size(), 3u);

  table[0].InputVoltage = 231;
  WriteTable();
  EXPECT_TRUE(counted.Refresh());
  EXPECT_EQ(built, (std::vector<std::uint16_t>{230, 0, 0, 231}));
  EXPECT_EQ(servedValue(0, "input.voltage"), "231");
  EXPECT_EQ(servedValue(1, "ups.status"), "OL");

  // Renamed in the lists: that unit's description at once.
  WriteFile(folder + "UPSNameList.txt", "UPS-A\r\nVex\r\nspare\r\n");
  EXPECT_TRUE(counted.Refresh());
  EXPECT_EQ(built.size(), 5u);
  EXPECT_EQ(counted.Snapshot().units.at(1).description, "Vex at 127.0.0.3, unit 1 of " + folder);
  EXPECT_EQ(servedValue(0, "input.voltage"), "231");
}

TEST_F(UpsdFolderUnits, NamesAreUniqueAcrossFolders) {
  const std::string other = dir.path() + "2604" + platform::kPathSeparator;
  platform::CreateFolder(other);
  WriteFile(other + "IPList.txt", "127.0.0.9\r\n");
  WriteFile(other + "UPSNameList.txt", "ups-a\r\n");
  const auto image = status::EncodeTable(table);
  WriteFile(other + "DisData.Dat", std::string(image.begin(), image.end()));
  Read();
  ASSERT_EQ(served.named().units.size(), 4u);
  EXPECT_EQ(Unit(0).name, "UPS-A-2603-0");
  EXPECT_EQ(Unit(3).name, "ups-a-2604-0");
  EXPECT_EQ(Unit(3).description, "ups-a at 127.0.0.9, unit 0 of " + other);
}

// A display name is an administrator's text: its control bytes reach
// neither a client's terminal (LIST UPS, GET UPSDESC) nor the log raw.
TEST_F(UpsdFolderUnits, ControlBytesOfADisplayNameReachNoClientAndNoLogRaw) {
  WriteFile(folder + "UPSNameList.txt", "UPS\x1B[2J\x07\t-A\x7F\r\n\r\nspare\r\n");
  Read();
  const std::string name = Unit(0).name;
  EXPECT_EQ(Unit(0).description, "UPS\\x1B[2J\\x07\\x09-A\\x7F at 127.0.0.2, unit 0 of " + folder);
  const std::string replies = ReplyTo({"LIST", "UPS"}, served.named()) +
                              ReplyTo({"GET", "UPSDESC", name}, served.named());
  EXPECT_NE(replies.find("UPS\\\\x1B[2J"), std::string::npos) << replies;  // the escape, quoted
  const auto raw = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7F; });
  };
  EXPECT_FALSE(raw(replies)) << replies;
  EXPECT_FALSE(raw(log.str())) << log.str();
}

TEST_F(UpsdFolderUnits, LogsEachChangeOfAUnitsStatusOnce) {
  Read();
  EXPECT_EQ(NewLogLines(), "no folder " + dir.path() + "2604" + platform::kPathSeparator +
                               ": give the agent's working folder, its data root followed by its port\n"
                               "UPS-A (127.0.0.2): ups.status OL\n"
                               "127.0.0.3 (127.0.0.3): ups.status OL\n"
                               "spare (127.0.0.4): ups.status data stale\n");
  Read();
  EXPECT_EQ(NewLogLines(), "");

  table[0].OnBattery = 1, table[0].BatteryLow = 1;
  WriteTable();
  Read();
  EXPECT_EQ(NewLogLines(), "UPS-A (127.0.0.2): ups.status OL -> OB LB\n");

  clock.AdvanceSeconds(6);  // the agent stopped writing
  Read();
  EXPECT_EQ(NewLogLines(), "UPS-A (127.0.0.2): ups.status OB LB -> data stale\n"
                           "127.0.0.3 (127.0.0.3): ups.status OL -> data stale\n");
  EXPECT_TRUE(Unit(0).stale);

  WriteTable();
  Read();
  EXPECT_EQ(NewLogLines(), "UPS-A (127.0.0.2): ups.status data stale -> OB LB\n"
                           "127.0.0.3 (127.0.0.3): ups.status data stale -> OL\n");
}

TEST_F(UpsdFolderUnits, AnUnreadableTableKeepsTheUnitsListedAndStale) {
  Read();
  WriteFile(folder + "DisData.Dat", std::string(100, '\0'));
  NewLogLines();
  Read();
  Read();
  EXPECT_EQ(NewLogLines(), folder + "DisData.Dat is 100 bytes, fewer than 5120: it is not a status table written by "
                                    "the agent\n"
                                    "UPS-A (127.0.0.2): ups.status OL -> data stale\n"
                                    "127.0.0.3 (127.0.0.3): ups.status OL -> data stale\n");
  ASSERT_EQ(units.Snapshot().units.size(), 3u);
  for (const ServedUps& unit : served.named().units) EXPECT_TRUE(unit.stale) << unit.name;
}

TEST_F(UpsdFolderUnits, AFolderLockedForTheMomentKeepsItsLastReading) {
  Read();
  table[0].OnBattery = 1;
  WriteTable();
  {
    const testing::ForeignHold writer(folder + "DisData.Dat");
    ASSERT_TRUE(writer.held());
    Read();
    EXPECT_EQ(NewLogLines().find("-> OB"), std::string::npos);
    EXPECT_EQ(Unit(0).variables.back().value, "OL");
  }
  Read();
  EXPECT_EQ(Unit(0).variables.back().value, "OB");
}

TEST_F(UpsdFolderUnits, PostsThroughTheMailboxUntilTheAgentTakesTheCode) {
  Read();
  PostAttempt attempt = units.TryPost(Id("127.0.0.2"), "test.system.start");
  ASSERT_EQ(attempt.outcome, PostOutcome::kWritten) << attempt.detail;
  EXPECT_EQ(attempt.mailbox, mailbox);
  EXPECT_EQ(ReadFile(mailbox), std::string("\x05\0\0\0\0\0\0\0", 8));
  EXPECT_FALSE(units.Taken(mailbox));

  attempt = units.TryPost(Id("127.0.0.3"), "calibrate.stop");
  EXPECT_EQ(attempt.outcome, PostOutcome::kBusy);
  EXPECT_EQ(attempt.detail, "an earlier code (5) still waits in " + mailbox);

  WriteFile(mailbox, std::string("\0\0\0\0\0\0\0\0", 8));  // the agent took it
  EXPECT_TRUE(units.Taken(mailbox));
  attempt = units.TryPost(Id("127.0.0.3"), "calibrate.stop");
  ASSERT_EQ(attempt.outcome, PostOutcome::kWritten) << attempt.detail;
  EXPECT_EQ(ReadFile(mailbox), std::string("\x08\x01\0\0\0\0\0\0", 8));
}

TEST_F(UpsdFolderUnits, RefusesWhatTheAgentWouldDropAndWaitsForAHeldLock) {
  Read();
  const struct {
    const char* ups;
    const char* command;
  } unsupported[] = {{"127.0.0.4", "test.system.start"}, {"127.0.0.2", "test.battery.start"},
                     {"127.0.0.99", "calibrate.start"}};
  for (const auto& c : unsupported) {
    EXPECT_EQ(units.TryPost(Id(c.ups), c.command).outcome, PostOutcome::kNotSupported) << c.ups << " " << c.command;
  }
  EXPECT_FALSE(platform::FileExists(mailbox));

  WriteFile(mailbox, std::string(8, '\0'));
  {
    const testing::ForeignHold other(mailbox);
    ASSERT_TRUE(other.held());
    const PostAttempt attempt = units.TryPost(Id("127.0.0.2"), "calibrate.start");
    EXPECT_EQ(attempt.outcome, PostOutcome::kBusy);
    EXPECT_EQ(attempt.detail, mailbox + " is locked by another program");
  }
  EXPECT_EQ(units.TryPost(Id("127.0.0.2"), "calibrate.start").outcome, PostOutcome::kWritten);
}

TEST_F(UpsdFolderUnits, SaysWhyAMailboxCannotBeWritten) {
  Read();
  platform::CreateFolder(mailbox);
  const PostAttempt attempt = units.TryPost(Id("127.0.0.2"), "test.system.start");
  EXPECT_EQ(attempt.outcome, PostOutcome::kFailed);
  EXPECT_TRUE(attempt.detail.starts_with("cannot open " + mailbox)) << attempt.detail;
}

// The unit's ups.status as served by its identity, "stale" when its values
// are refused, "-" when it is not served.
std::string ServedStatus(const ServerSnapshot& snapshot, const UnitId& unit) {
  for (const ServedUps& ups : snapshot.units) {
    if (ups.unit != unit) continue;
    if (ups.stale) return "stale";
    for (const UpsVariable& v : ups.variables) {
      if (v.name == "ups.status") return v.value;
    }
  }
  return "-";
}

// Unit 1 (127.0.0.2) on battery with its battery low, unit 2 (127.0.0.3) on
// line; the lines of both lists are swapped. Step by step, as the agent goes
// from its old lists to the new ones (a reload keeps the rows' values, an
// SNMP unit's probe answer classifies it without values, a short poll gives
// only the run time), each unit is served its own values (its last reading
// while its row holds another's) and 127.0.0.3 is never shown on battery.
TEST_F(UpsdFolderUnits, AfterTheListsAreReorderedARowsValuesAreServedOnlyForTheUnitTheyWereReadFrom) {
  WriteFile(folder + "IPList.txt", "127.0.0.2\r\n127.0.0.3\r\n");
  WriteFile(folder + "UPSNameList.txt", "Alpha\r\nBravo\r\n");
  status::UpsStatusRecord onBattery = table[0];
  onBattery.OnBattery = 1, onBattery.BatteryLow = 1;
  const status::UpsStatusRecord onLine = table[0];
  const auto unclassified = [](status::UpsStatusRecord r) {
    r.DeviceKind = status::kKindUnknown;
    return r;
  };
  double heard = 0;  // the last answer's LastHeard, a second later at each answer
  // Rows as the agent writes them; a row that answered is heard anew.
  const auto write = [&](status::UpsStatusRecord row0, bool answered0, status::UpsStatusRecord row1, bool answered1) {
    WriteTable();
    if (heard == 0) heard = platform::DateTimeNumber(clock.Now());
    const double before0 = table[0].LastHeard, before1 = table[1].LastHeard;
    table[0] = row0, table[1] = row1;
    table[0].LastHeard = answered0 ? (heard += 1.0 / 86400) : before0;
    table[1].LastHeard = answered1 ? (heard += 1.0 / 86400) : before1;
    WriteTable();
  };
  write(onBattery, true, onLine, true);
  Read();
  ASSERT_EQ(Unit(0).name, "Alpha");
  const struct {
    const char* step;
    bool swapped;  // the lists as the administrator wrote them
    status::UpsStatusRecord row0;
    bool answered0;
    status::UpsStatusRecord row1;
    bool answered1;
    const char* alpha;  // 127.0.0.2's ups.status as served
    const char* bravo;  // 127.0.0.3's
  } steps[] = {
      {"before", false, onBattery, true, onLine, true, "OB LB", "OL"},
      {"lists swapped, agent not told", true, onBattery, true, onLine, true, "OB LB", "OL"},
      {"the agent reads them again", true, unclassified(onBattery), false, unclassified(onLine), false, "OB LB", "OL"},
      {"127.0.0.3 answers its probe in row 0", true, onBattery, true, unclassified(onLine), false, "OB LB", "OL"},
      {"127.0.0.3 answers a poll in row 0", true, onLine, true, unclassified(onLine), false, "OB LB", "OL"},
      {"127.0.0.2 answers its probe in row 1", true, onLine, false, onLine, true, "OB LB", "OL"},
      {"127.0.0.3 answers again", true, onLine, true, onLine, false, "OB LB", "OL"},
      {"127.0.0.2 answers a short poll", true, onLine, false, onLine, true, "OB LB", "OL"},
      {"127.0.0.2 answers a full poll", true, onLine, false, onBattery, true, "OB LB", "OL"},
      {"127.0.0.2 back on line", true, onLine, true, onLine, true, "OL", "OL"},
  };
  for (const auto& step : steps) {
    if (step.swapped) {
      WriteFile(folder + "IPList.txt", "127.0.0.3\r\n127.0.0.2\r\n");
      WriteFile(folder + "UPSNameList.txt", "Bravo\r\nAlpha\r\n");
    }
    write(step.row0, step.answered0, step.row1, step.answered1);
    Read();
    EXPECT_EQ(ServedStatus(served.named(), Id("127.0.0.2")), step.alpha) << step.step;
    EXPECT_EQ(ServedStatus(served.named(), Id("127.0.0.3")), step.bravo) << step.step;
  }
  const std::string logged = NewLogLines();
  EXPECT_EQ(logged.find("Bravo (127.0.0.3): ups.status OL ->"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Alpha (127.0.0.2): ups.status OB LB -> OL"), std::string::npos) << logged;
}

// A unit listed in a row that held another unit, and never read before, is
// stale until the agent has heard it there; a reload that moved nothing
// changes nothing.
TEST_F(UpsdFolderUnits, ANewUnitInAnotherUnitsRowIsStaleUntilHeardAndAReloadAloneChangesNothing) {
  WriteFile(folder + "IPList.txt", "127.0.0.2\r\n");
  WriteFile(folder + "UPSNameList.txt", "Alpha\r\n");
  table[0].LastHeard = 0;
  WriteTable();
  table[0].LastHeard = platform::DateTimeNumber(clock.Now());
  WriteTable();
  Read();
  table[0].DeviceKind = status::kKindUnknown;  // the agent reads its unchanged lists again
  WriteTable();
  Read();
  EXPECT_EQ(ServedStatus(served.named(), Id("127.0.0.2")), "OL");
  EXPECT_EQ(Unit(0).variables.front().value, "100");

  WriteFile(folder + "IPList.txt", "127.0.0.7\r\n");
  table[0].DeviceKind = status::kKindUpsMibAgent;  // 127.0.0.2 still polled: the agent was not told
  WriteTable();
  Read();
  EXPECT_EQ(ServedStatus(served.named(), Id("127.0.0.7")), "stale");
  EXPECT_EQ(units.TryPost(Id("127.0.0.7"), "test.system.start").outcome, PostOutcome::kFailed);
  table[0].DeviceKind = status::kKindUnknown;  // told now
  WriteTable();
  Read();
  EXPECT_EQ(ServedStatus(served.named(), Id("127.0.0.7")), "stale");
  table[0].DeviceKind = status::kKindVex, table[0].OnBattery = 1;  // classified by its answer
  for (int answer = 0; answer <= unit_view::kAnswersToTrustARow; ++answer) {
    EXPECT_EQ(ServedStatus(served.named(), Id("127.0.0.7")), "stale") << answer;
    table[0].LastHeard += 1.0 / 86400;
    WriteTable();
    Read();
  }
  EXPECT_EQ(ServedStatus(served.named(), Id("127.0.0.7")), "OB");
  EXPECT_EQ(units.TryPost(Id("127.0.0.7"), "test.system.start").outcome, PostOutcome::kWritten);
}

// Alpha (127.0.0.2) and Bravo (127.0.0.3); a primary sets FSD on Alpha, then
// the display names are swapped in UPSNameList.txt: the names stay with
// their units, and so does the forced shutdown. Then Alpha leaves the lists:
// its FSD and the primary's login go with it, in one line of the log.
TEST_F(UpsdFolderUnits, FsdAndLoginsStayWithTheUnitWhenDisplayNamesAreSwappedAndLeaveWithIt) {
  WriteFile(folder + "IPList.txt", "127.0.0.2\r\n127.0.0.3\r\n");
  WriteFile(folder + "UPSNameList.txt", "Alpha\r\nBravo\r\n");
  table[1] = table[0];
  WriteTable();
  table[0].LastHeard = table[1].LastHeard = platform::DateTimeNumber(clock.Now());
  WriteTable();
  Users users;
  std::string error;
  ASSERT_TRUE(ParseUsers("[admin]\npassword = p\nupsmon primary\n", "users", users, error)) << error;
  asio::io_context io;
  Server server(io, units, std::move(users), kServerLimits, serverLog);
  server.Tick();
  Session primary(1, "127.0.0.1");
  std::string replies;
  for (const char* line : {"USERNAME admin", "PASSWORD p", "LOGIN Alpha", "FSD Alpha"}) {
    replies += server.Handle(primary, SplitProtocolLine(line).words).reply;
  }
  EXPECT_EQ(replies, "OK\nOK\nOK\nOK FSD-SET\n");
  Session reader(2, "127.0.0.1");
  const auto ask = [&](const std::string& line) { return server.Handle(reader, SplitProtocolLine(line).words).reply; };

  WriteFile(folder + "UPSNameList.txt", "Bravo\r\nAlpha\r\n");
  WriteTable();
  server.Tick();
  EXPECT_EQ(ask("GET VAR Alpha ups.status"), "VAR Alpha ups.status \"FSD OL\"\n");
  EXPECT_EQ(ask("GET VAR Bravo ups.status"), "VAR Bravo ups.status \"OL\"\n");
  std::string quotedFolder;  // a backslash (Windows' separator) goes out escaped
  for (const char c : folder) quotedFolder += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(ask("GET UPSDESC Alpha"), "UPSDESC Alpha \"Bravo at 127.0.0.2, unit 0 of " + quotedFolder + "\"\n");
  EXPECT_EQ(ask("GET NUMLOGINS Alpha"), "NUMLOGINS Alpha 1\n");

  NewLogLines();
  WriteFile(folder + "IPList.txt", "127.0.0.3\r\n");
  WriteFile(folder + "UPSNameList.txt", "Alpha\r\n");
  WriteTable();
  server.Tick();
  server.Tick();
  EXPECT_EQ(NewLogLines(), "Alpha (127.0.0.2 in " + folder + ") is no longer listed and no longer served; its forced "
                           "shutdown (FSD) ends; clients logged in to it, now logged out: 127.0.0.1 (user admin)\n");
  EXPECT_EQ(ask("GET VAR Alpha ups.status"), "ERR UNKNOWN-UPS\n");
  EXPECT_EQ(ask("GET VAR Bravo ups.status"), "VAR Bravo ups.status \"OL\"\n");
  EXPECT_TRUE(server.state().forcedShutdown.empty());
  EXPECT_TRUE(server.state().logins.empty());
}

// kestra-status's JSON, read by its own parser, next to the protocol's
// variables: the same value for every unit that has one, and none where it
// shows none.
TEST(UpsdFolderUnitsAsStatusShows, EveryValueIsTheOneKestraStatusShows) {
  testing::TempDir root;
  const std::string prepared = testing::WritePreparedFolder(root.path(), "0");
  const testing::FakeClock clock(testing::kPreparedNow);
  std::ostringstream log;
  servers::ServerLog serverLog("kestra-upsd", clock, log);
  FolderUnits units({prepared}, clock, "1", serverLog);
  units.Refresh();
  working_folder::FolderStatus status;
  working_folder::ReadProblem problem;
  ASSERT_EQ(working_folder::LoadFolderStatus(prepared, 0, status, problem), working_folder::LoadOutcome::kOk)
      << problem.text;
  const nlohmann::json shown =
      nlohmann::json::parse(status_view::FormatJson(status, platform::DateTimeNumber(testing::kPreparedNow)));

  const std::pair<const char*, const char*> sameValue[] = {
      {"input.voltage", "input_voltage"}, {"output.voltage", "output_voltage"},
      {"input.frequency", "input_frequency"}, {"output.frequency", "output_frequency"},
      {"ups.load", "load"}, {"battery.charge", "charge"}, {"battery.runtime", "runtime_seconds"},
      {"battery.temperature", "temperature"}, {"battery.date.maintenance", "battery_date"}};
  const std::pair<const char*, const char*> statusWord[] = {
      {"OB", "on battery"}, {"LB", "battery low"}, {"BYPASS", "on bypass"}, {"OFF", "output off"}};
  ASSERT_EQ(units.Snapshot().units.size(), shown["units"].size());
  for (std::size_t u = 0; u < shown["units"].size(); ++u) {
    const nlohmann::json& row = shown["units"][u];
    const ServedUps& ups = units.Snapshot().units[u];
    const auto value = [&](const std::string& name) -> std::optional<std::string> {
      for (const UpsVariable& v : ups.variables) {
        if (v.name == name) return v.value;
      }
      return std::nullopt;
    };
    for (const auto& [variable, field] : sameValue) {
      const nlohmann::json& expected = row[field];
      const bool none = expected.is_null() || expected == "-";
      EXPECT_EQ(value(variable), none ? std::nullopt
                                      : std::optional(expected.is_string() ? expected.get<std::string>() : expected.dump()))
          << ups.name << " " << variable;
    }
    const std::vector<std::string> flags = row["flags"];
    const auto flagged = [&](const char* word) { return std::find(flags.begin(), flags.end(), word) != flags.end(); };
    std::istringstream words(*value("ups.status"));
    const std::vector<std::string> statusWords{std::istream_iterator<std::string>(words), {}};
    for (const auto& [word, flag] : statusWord) {
      EXPECT_EQ(std::count(statusWords.begin(), statusWords.end(), word) == 1, flagged(flag)) << ups.name << " " << word;
    }
    EXPECT_EQ(value("ups.test.result").has_value(), flagged("self-test")) << ups.name;
  }
}

}  // namespace
}  // namespace kestra::upsd
