/*
 * Tests FolderUnits. It reads each agent working folder it is given (IPList.txt, UPSNameList.txt
 * and the DisData.Dat status table) and serves every listed unit as a protocol UPS with variables,
 * commands and a stale flag, logging each status change once. It posts commands by writing an
 * eight-byte code into the folder's Cmdbuffer.Dat, and refuses while an earlier code waits or
 * another program holds the file. The fixture sets the fake clock to the table's modified time, so
 * a unit goes stale only when the test advances the clock. The last test compares the served
 * values with kestra-status JSON for a prepared folder.
 */
#include "upsd/folder_units.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/date_text.h"
#include "platform/files.h"
#include "status_view/status_format.h"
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
  // The path ends with a separator. The second folder given to FolderUnits, "2604", is not created
  // here, and Refresh logs that it is missing.
  UpsdFolderUnits() : folder(dir.path() + "2603" + platform::kPathSeparator), mailbox(folder + "Cmdbuffer.Dat") {
    platform::CreateFolder(folder);
    table[0].DeviceKind = status::kKindUpsMibAgent;
    // Only unit 0 gets measured values. The VEX unit has just a kind and LastHeard, and unit 2
    // stays zeroed, so it is served as stale.
    table[0].InputVoltage = 230, table[0].BatteryCharge = 100, table[0].LastHeard = 46000.5;
    table[1].DeviceKind = status::kKindVex;
    table[1].LastHeard = 46000.5;
    WriteFile(folder + "IPList.txt", "127.0.0.2\r\n127.0.0.3\r\n127.0.0.4\r\n");
    // The empty second line leaves unit 1 without a name, so it is served under its address.
    WriteFile(folder + "UPSNameList.txt", "UPS-A\r\n\r\nspare\r\n");
    WriteTable();
  }

  // DisData.Dat from `table`, the clock set to the moment it was written.
  void WriteTable() {
    const auto image = status::EncodeTable(table);
    WriteFile(folder + "DisData.Dat", std::string(image.begin(), image.end()));
    // Setting the clock to the file's modified time makes the table exactly fresh.
    clock.Set(*platform::ModifiedAt(folder + "DisData.Dat"));
  }

  // at() throws for a missing index, which fails the test instead of reading past the end.
  const ServedUps& Unit(std::size_t i) const { return units.Snapshot().units.at(i); }

  // The log's lines written since the last call, each without its date-time and the program's name.
  std::string NewLogLines() {
    std::string lines;
    std::istringstream text(log.str().substr(logRead));
    // logRead marks where the next call starts, so each line is returned once.
    logRead = log.str().size();
    for (std::string line; std::getline(text, line);) {
      // Every line must carry the clock's current time, so the clock must not move between logging
      // and this call.
      const std::string time = platform::DateTimeText(clock.Now()) + " kestra-upsd: ";
      EXPECT_TRUE(line.starts_with(time)) << line;
      lines += line.substr(time.size()) + "\n";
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
  // Declared after clock and serverLog, so both are built before it uses them.
  FolderUnits units{{dir.path() + "2603", dir.path() + "2604"}, clock, "1.4.2", serverLog};
};

TEST_F(UpsdFolderUnits, ServesEveryListedUnitUnderItsProtocolName) {
  units.Refresh();
  const ServerSnapshot& snapshot = units.Snapshot();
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
  // The two units that were heard are fresh with four commands each. spare, never heard, is stale
  // and offers none.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(Unit(i).name, expected[i].name);
    EXPECT_EQ(Unit(i).description, expected[i].description);
    EXPECT_EQ(Unit(i).stale, expected[i].stale) << i;
    EXPECT_EQ(Unit(i).commands.size(), expected[i].commands) << i;
  }
  EXPECT_EQ(Unit(0).variables.at(1).name, "battery.runtime");
  EXPECT_EQ(Unit(0).variables.at(0).value, "100");
}

TEST_F(UpsdFolderUnits, NamesAreUniqueAcrossFolders) {
  const std::string other = dir.path() + "2604" + platform::kPathSeparator;
  platform::CreateFolder(other);
  WriteFile(other + "IPList.txt", "127.0.0.9\r\n");
  WriteFile(other + "UPSNameList.txt", "ups-a\r\n");
  const auto image = status::EncodeTable(table);
  WriteFile(other + "DisData.Dat", std::string(image.begin(), image.end()));
  units.Refresh();
  ASSERT_EQ(units.Snapshot().units.size(), 4u);
  // The names match regardless of case across the folders, so both gain the folder's name and unit
  // index, not only the later one.
  EXPECT_EQ(Unit(0).name, "UPS-A-2603-0");
  EXPECT_EQ(Unit(3).name, "ups-a-2604-0");
  EXPECT_EQ(Unit(3).description, "ups-a at 127.0.0.9, unit 0 of " + other);
}

// A display name is an administrator's text: its control bytes reach
// neither a client's terminal (LIST UPS, GET UPSDESC) nor the log raw.
TEST_F(UpsdFolderUnits, ControlBytesOfADisplayNameReachNoClientAndNoLogRaw) {
  // The escape sequence, bell, tab and DEL must come out as \xNN text.
  WriteFile(folder + "UPSNameList.txt", "UPS\x1B[2J\x07\t-A\x7F\r\n\r\nspare\r\n");
  units.Refresh();
  const std::string name = Unit(0).name;
  EXPECT_EQ(Unit(0).description, "UPS\\x1B[2J\\x07\\x09-A\\x7F at 127.0.0.2, unit 0 of " + folder);
  const std::string replies = ReplyTo({"LIST", "UPS"}, units.Snapshot()) +
                              ReplyTo({"GET", "UPSDESC", name}, units.Snapshot());
  // A reply quotes the backslash itself, so the escape shows up with a doubled backslash.
  EXPECT_NE(replies.find("UPS\\\\x1B[2J"), std::string::npos) << replies;  // the escape, quoted
  const auto raw = [](const std::string& text) {
    // c >= 0 leaves bytes above 0x7F out where char is signed, and newline is let through as the
    // line separator.
    return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7F; });
  };
  EXPECT_FALSE(raw(replies)) << replies;
  EXPECT_FALSE(raw(log.str())) << log.str();
}

TEST_F(UpsdFolderUnits, LogsEachChangeOfAUnitsStatusOnce) {
  units.Refresh();
  // The first Refresh logs the missing second folder and each unit's first status. These lines
  // have no arrow, because there is no earlier status.
  EXPECT_EQ(NewLogLines(), "no folder " + dir.path() + "2604" + platform::kPathSeparator +
                               ": give the agent's working folder, its data root followed by its port\n"
                               "UPS-A (127.0.0.2): ups.status OL\n"
                               "127.0.0.3 (127.0.0.3): ups.status OL\n"
                               "spare (127.0.0.4): ups.status data stale\n");
  units.Refresh();
  // An unchanged status logs nothing.
  EXPECT_EQ(NewLogLines(), "");

  table[0].OnBattery = 1, table[0].BatteryLow = 1;
  WriteTable();
  units.Refresh();
  EXPECT_EQ(NewLogLines(), "UPS-A (127.0.0.2): ups.status OL -> OB LB\n");

  // Six seconds without a newer table make both heard units stale. spare already was, so it logs
  // no line.
  clock.AdvanceSeconds(6);  // the agent stopped writing
  units.Refresh();
  EXPECT_EQ(NewLogLines(), "UPS-A (127.0.0.2): ups.status OB LB -> data stale\n"
                           "127.0.0.3 (127.0.0.3): ups.status OL -> data stale\n");
  EXPECT_TRUE(Unit(0).stale);

  // Rewriting the table moves the clock to the new modified time, so both units are fresh again.
  WriteTable();
  units.Refresh();
  EXPECT_EQ(NewLogLines(), "UPS-A (127.0.0.2): ups.status data stale -> OB LB\n"
                           "127.0.0.3 (127.0.0.3): ups.status data stale -> OL\n");
}

TEST_F(UpsdFolderUnits, AnUnreadableTableKeepsTheUnitsListedAndStale) {
  units.Refresh();
  // 100 zero bytes are shorter than the 5120 bytes the table needs.
  WriteFile(folder + "DisData.Dat", std::string(100, '\0'));
  NewLogLines();
  // Refreshing twice shows that the complaint about the table is logged only once.
  units.Refresh();
  units.Refresh();
  EXPECT_EQ(NewLogLines(), folder + "DisData.Dat is 100 bytes, fewer than 5120: it is not a status table written by "
                                    "the agent\n"
                                    "UPS-A (127.0.0.2): ups.status OL -> data stale\n"
                                    "127.0.0.3 (127.0.0.3): ups.status OL -> data stale\n");
  ASSERT_EQ(units.Snapshot().units.size(), 3u);
  for (const ServedUps& unit : units.Snapshot().units) EXPECT_TRUE(unit.stale) << unit.name;
}

TEST_F(UpsdFolderUnits, AFolderLockedForTheMomentKeepsItsLastReading) {
  units.Refresh();
  table[0].OnBattery = 1;
  WriteTable();
  {
    // While another program holds DisData.Dat, Refresh keeps the earlier reading. It neither goes
    // stale nor picks up OB.
    const testing::ForeignHold writer(folder + "DisData.Dat");
    ASSERT_TRUE(writer.held());
    units.Refresh();
    EXPECT_EQ(NewLogLines().find("-> OB"), std::string::npos);
    // The last variable holds the status word.
    EXPECT_EQ(Unit(0).variables.back().value, "OL");
  }
  units.Refresh();
  EXPECT_EQ(Unit(0).variables.back().value, "OB");
}

TEST_F(UpsdFolderUnits, PostsThroughTheMailboxUntilTheAgentTakesTheCode) {
  units.Refresh();
  PostAttempt attempt = units.TryPost("ups-a", "test.system.start");
  ASSERT_EQ(attempt.outcome, PostOutcome::kWritten) << attempt.detail;
  EXPECT_EQ(attempt.mailbox, mailbox);
  // test.system.start for unit 0 is code 5 with target 0.
  EXPECT_EQ(ReadFile(mailbox), std::string("\x05\0\0\0\0\0\0\0", 8));
  // Taken stays false while the code still sits in the mailbox.
  EXPECT_FALSE(units.Taken(mailbox));

  attempt = units.TryPost("127.0.0.3", "calibrate.stop");
  EXPECT_EQ(attempt.outcome, PostOutcome::kBusy);
  // A second post to the same folder is refused while the earlier code waits, even when it is for
  // another unit.
  EXPECT_EQ(attempt.detail, "an earlier code (5) still waits in " + mailbox);

  WriteFile(mailbox, std::string("\0\0\0\0\0\0\0\0", 8));  // the agent took it
  EXPECT_TRUE(units.Taken(mailbox));
  attempt = units.TryPost("127.0.0.3", "calibrate.stop");
  ASSERT_EQ(attempt.outcome, PostOutcome::kWritten) << attempt.detail;
  // calibrate.stop for unit 1 writes code 8 with target 1.
  EXPECT_EQ(ReadFile(mailbox), std::string("\x08\x01\0\0\0\0\0\0", 8));
}

TEST_F(UpsdFolderUnits, RefusesWhatTheAgentWouldDropAndWaitsForAHeldLock) {
  units.Refresh();
  const struct {
    const char* ups;
    const char* command;
  } unsupported[] = {{"spare", "test.system.start"}, {"UPS-A", "test.battery.start"}, {"nobody", "calibrate.start"}};
  for (const auto& c : unsupported) {
    // spare offers no commands, UPS-A does not offer test.battery.start, and nobody is not listed.
    // None of these touches the mailbox.
    EXPECT_EQ(units.TryPost(c.ups, c.command).outcome, PostOutcome::kNotSupported) << c.ups << " " << c.command;
  }
  EXPECT_FALSE(platform::FileExists(mailbox));

  WriteFile(mailbox, std::string(8, '\0'));
  {
    const testing::ForeignHold other(mailbox);
    ASSERT_TRUE(other.held());
    const PostAttempt attempt = units.TryPost("UPS-A", "calibrate.start");
    EXPECT_EQ(attempt.outcome, PostOutcome::kBusy);
    // A held lock gives kBusy with its own reason, and a post once the lock is released is
    // written.
    EXPECT_EQ(attempt.detail, mailbox + " is locked by another program");
  }
  EXPECT_EQ(units.TryPost("UPS-A", "calibrate.start").outcome, PostOutcome::kWritten);
}

TEST_F(UpsdFolderUnits, SaysWhyAMailboxCannotBeWritten) {
  units.Refresh();
  // A folder in the mailbox's place makes opening it fail.
  platform::CreateFolder(mailbox);
  const PostAttempt attempt = units.TryPost("UPS-A", "test.system.start");
  EXPECT_EQ(attempt.outcome, PostOutcome::kFailed);
  EXPECT_TRUE(attempt.detail.starts_with("cannot open " + mailbox)) << attempt.detail;
}

// kestra-status's JSON, read by its own parser, next to the protocol's
// variables: the same value for every unit that has one, and none where it
// shows none.
TEST(UpsdFolderUnitsAsStatusShows, EveryValueIsTheOneKestraStatusShows) {
  testing::TempDir root;
  // Port "0" makes the folder root + "0/", and the clock is set to the moment the folder was
  // written, so ages match.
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

  // Each pair is a protocol variable and the JSON field of kestra-status that must show the same
  // value.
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
      // A null or "-" field means kestra-status shows nothing, so the unit must not serve that
      // variable.
      const bool none = expected.is_null() || expected == "-";
      EXPECT_EQ(value(variable), none ? std::nullopt
                                      : std::optional(expected.is_string() ? expected.get<std::string>() : expected.dump()))
          << ups.name << " " << variable;
    }
    const std::vector<std::string> flags = row["flags"];
    const auto flagged = [&](const char* word) { return std::find(flags.begin(), flags.end(), word) != flags.end(); };
    // Every unit is expected to serve ups.status, since the optional is dereferenced.
    std::istringstream words(*value("ups.status"));
    const std::vector<std::string> statusWords{std::istream_iterator<std::string>(words), {}};
    for (const auto& [word, flag] : statusWord) {
      // A status word appears exactly once when the matching flag is shown, and is absent
      // otherwise.
      EXPECT_EQ(std::count(statusWords.begin(), statusWords.end(), word) == 1, flagged(flag)) << ups.name << " " << word;
    }
    // ups.test.result is served exactly when the self-test flag is shown.
    EXPECT_EQ(value("ups.test.result").has_value(), flagged("self-test")) << ups.name;
  }
}

}  // namespace
}  // namespace kestra::upsd
