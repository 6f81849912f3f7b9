/*
 * Tests how an agent's working folder is loaded into a FolderStatus and shown as a text table or
 * as one line of JSON. LoadFolderStatus reads the binary status table, the address and name lists
 * and the monthly event files, and returns kOk, kBusy or kFailed with a reason. FormatTable and
 * FormatJson then show the loaded status at a given moment, using per-unit views from ViewOf and
 * words from unit_words. Times are day numbers with the time of day as a fraction, with day 0 at
 * 1899-12-30 as the stamp tests show, so one second is 1.0/86400.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "cli/status/status_format.h"
#include "platform/files.h"
#include "shared/folder_status.h"
#include "shared/unit_view.h"
#include "shared/unit_words.h"
#include "shared/working_folder.h"
#include "status/ups_status_record.h"
#include "support/fakes.h"

namespace kestra::status_view {
namespace {

using status::UpsStatusRecord;
using unit_view::LossAllowanceSeconds;
using unit_words::FlagWords;
using unit_words::KindText;
using unit_words::StampText;
using working_folder::DayText;
using working_folder::LoadFolderStatus;
using working_folder::LoadOutcome;
using testing::WriteFile;

// A working folder "<tmp>/0/" as an agent leaves it: three listed units, two
// of them named, and a fourth record left from an earlier, longer list.
class StatusViewTest : public ::testing::Test {
 protected:
  // The folder's path keeps its trailing separator, so file names are appended directly.
  StatusViewTest() : folder(dir.path() + "0/") {
    platform::CreateFolder(folder);
    // The value-initialised table starts with every field zero; only the fields set below differ.
    status::UpsStatusTable table{};
    UpsStatusRecord& a = table[0];
    a.DeviceKind = status::kKindUpsMibAgent;
    a.InputVoltage = 230, a.OutputVoltage = 230, a.InputFrequency = 50, a.OutputFrequency = 50;
    a.OutputLoad = 35, a.BatteryCharge = 100, a.BatteryRuntime = 2700, a.BatteryTemperature = 28;
    a.BatteryDate = 46508;  // 2027-05-01
    a.LastHeard = 45413.5;  // 2024-05-01 12:00:00
    UpsStatusRecord& b = table[1];
    b.DeviceKind = status::kKindEnterpriseCard;
    b.OutputVoltage = 230, b.OutputLoad = 48, b.BatteryCharge = 20, b.BatteryRuntime = 245;
    // EnterpriseFlags[3] is shown as "alarm 4", counting from one.
    b.OnBattery = 1, b.BatteryLow = 1, b.EnterpriseFlags[3] = 1;
    b.LastHeard = 45413.25;
    // Unit 2 has its loss flag up but was never heard, so it shows as not yet heard.
    table[2].CommLost = 1;
    // Record 3 lies past the three listed addresses, so no row shows it.
    table[3].DeviceKind = status::kKindVex;
    const auto image = status::EncodeTable(table);
    WriteFile(folder + "DisData.Dat", std::string(image.begin(), image.end()));
    WriteFile(folder + "IPList.txt", "127.0.0.2\r\n127.0.0.3\r\n127.0.0.4\r\n");
    WriteFile(folder + "UPSNameList.txt", "UPS-A\r\nRack\r\n");
    // The folder's own monthly event files, older month first; the data
    // root's LastEvent.Txt holds the lines of every agent of the root.
    WriteFile(folder + "202404.CSV", "UPS-A,2024-04-30 23:59:00,Communication lost\r\n");
    WriteFile(folder + "202405.CSV",
              "UPS-A,2024-05-01 11:00:00,Communication restored\r\n"
              "Rack,2024-05-01 11:59:58,Power failure: UPS running on battery\r\n"
              "Rack,2024-05-01 11:59:59,Battery low\r\n");
    // This file is not named by year and month, and its line is never counted among the events;
    // neither is the root's LastEvent.Txt.
    WriteFile(folder + "notes.CSV", "not,an event file\r\n");
    WriteFile(dir.path() + "LastEvent.Txt", "[12:00:00]  Other agent's unit >>  Battery low\r\n");
  }

  // Shown two seconds after UPS-A's last answer, the table written a second before.
  static constexpr double kNow = 45413.5 + 2.0 / 86400;

  // Loads the newest `events` event lines and expects success, then pins tableWritten to one
  // second before kNow so the outputs do not hang on the file's real time.
  FolderStatus Loaded(std::size_t events = 0) {
    FolderStatus status;
    working_folder::ReadProblem problem;
    EXPECT_EQ(LoadFolderStatus(folder, events, status, problem), LoadOutcome::kOk) << problem.text;
    EXPECT_NE(status.tableWritten, 0.0) << "DisData.Dat's time is read";
    status.tableWritten = kNow - 1.0 / 86400;
    return status;
  }

  // Expects the load to fail and returns the reason it gives.
  std::string LoadError() {
    FolderStatus status;
    working_folder::ReadProblem problem;
    EXPECT_EQ(LoadFolderStatus(folder, 0, status, problem), LoadOutcome::kFailed);
    return problem.text;
  }

  testing::TempDir dir;
  std::string folder;
};

TEST_F(StatusViewTest, LoadsOneRowPerListedUnit) {
  // Asking for two events gives only the last two lines of May, oldest first.
  const FolderStatus status = Loaded(2);
  ASSERT_EQ(status.units.size(), 3u);
  EXPECT_EQ(status.units[1].name, "Rack");
  EXPECT_EQ(status.units[1].address, "127.0.0.3");
  EXPECT_EQ(status.units[1].record.BatteryRuntime, 245);
  EXPECT_EQ(status.units[2].name, "127.0.0.4") << "a unit without a name line shows its address";
  ASSERT_EQ(status.events.size(), 2u);
  EXPECT_EQ(status.events[0].time, "2024-05-01 11:59:58");
  EXPECT_EQ(status.events[0].unit, "Rack");
  EXPECT_EQ(status.events[0].message, "Power failure: UPS running on battery");
  EXPECT_EQ(status.events[1].message, "Battery low");
}

TEST_F(StatusViewTest, EventsReachBackIntoEarlierMonths) {
  // Asking for ten gives all four lines of both months, April's first.
  const FolderStatus status = Loaded(10);
  ASSERT_EQ(status.events.size(), 4u);
  EXPECT_EQ(status.events.front().time, "2024-04-30 23:59:00");
  EXPECT_EQ(status.events.back().time, "2024-05-01 11:59:59");
}

TEST_F(StatusViewTest, SaysSoWhenThereAreNoEventsYet) {
  platform::DeleteFile(folder + "202404.CSV");
  platform::DeleteFile(folder + "202405.CSV");
  // The "no events yet" line appears only when events were asked for; the JSON always carries an
  // events list, here empty.
  EXPECT_NE(FormatTable(Loaded(5), kNow).find("\nRecent events: no events yet\n"), std::string::npos);
  EXPECT_EQ(FormatTable(Loaded(0), kNow).find("Recent events"), std::string::npos) << "only when asked for";
  EXPECT_NE(FormatJson(Loaded(5), kNow).find("\"events\":[]"), std::string::npos);
}

// The stamp is found by its shape. A comma or doubled semicolon next to it is dropped on both
// sides, blanks stay part of unit and message, and the message may be empty.
TEST(StatusFormatTest, EventLinesWithAnySeparator) {
  const struct {
    const char* line;
    const char* unit;
    const char* message;
  } cases[] = {
      {"UPS-A,2024-05-01 09:05:07,Battery low", "UPS-A", "Battery low"},
      {"UPS-A;;2024-05-01 09:05:07;;Battery low", "UPS-A", "Battery low"},
      {"UPS-A2024-05-01 09:05:07Battery low", "UPS-A", "Battery low"},  // no separator (no UserPath.dat)
      {"Rack 1 2024-05-01 09:05:07 1 phase lost", "Rack 1 ", " 1 phase lost"},
      {"a,b,2024-05-01 09:05:07,", "a,b", ""},
  };
  for (const auto& c : cases) {
    EventLine event;
    ASSERT_TRUE(ParseEventLine(c.line, event)) << c.line;
    EXPECT_EQ(event.time, "2024-05-01 09:05:07") << c.line;
    EXPECT_EQ(event.unit, c.unit) << c.line;
    EXPECT_EQ(event.message, c.message) << c.line;
  }
  EventLine event;
  // A line without a stamp of that shape is refused.
  EXPECT_FALSE(ParseEventLine("UPS-A,yesterday,Battery low", event));
}

// A unit still being detected shows no values: its row may hold another
// unit's values from before a reload. Unit 2, flagged lost at its first turn
// but never heard, is not yet heard.
TEST_F(StatusViewTest, TableShowsEveryValueInWords) {
  // Unit 1 was heard at 45413.25, a quarter day or 21600 s before noon, so with kNow's 2 s its
  // silence is 21602 s. The limit 52 s is 51.84 rounded: 17.28 s for each of three listed units.
  // Runtime 2700 s shows as 45:00 and 245 s as 4:05, and a BatteryDate of 0 shows as "-".
  const std::string expected =
      "#  Name       Address    Kind         Comm           Silent/limit  In V  Out V  In Hz  Out Hz  Load%  Charge%  Runtime m:ss  Temp C  Battery due  Last heard           Status\n"
      "0  UPS-A      127.0.0.2  UPS-MIB      ok             2 s/52 s       230    230     50      50     35      100         45:00      28  2027-05-01   2024-05-01 12:00:00  -\n"
      "1  Rack       127.0.0.3  vendor card  ok             21602 s/52 s     0    230      0       0     48       20          4:05       0  -            2024-05-01 06:00:00  on battery, battery low, alarm 4\n"
      "2  127.0.0.4  127.0.0.4  detecting    not yet heard  never/52 s       \u2014      \u2014      \u2014       \u2014      \u2014        \u2014             \u2014       \u2014  -            never                \u2014\n"
      "\n"
      "Recent events:\n"
      "2024-05-01 11:59:59  Rack  Battery low\n";
  // Loaded(1) keeps only the last event line.
  EXPECT_EQ(FormatTable(Loaded(1), kNow), expected);
}

TEST_F(StatusViewTest, JsonCarriesTheSameValuesForScripts) {
  const std::string json = FormatJson(Loaded(1), kNow);
  std::string folderJson;  // Windows folder texts hold backslashes
  // Doubles each backslash, as JSON escapes it.
  for (const char c : folder) folderJson += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // Compares up to unit 1's object: the table time is kNow less one second, the silence 2 s, and
  // the allowance unrounded.
  EXPECT_EQ(json.substr(0, json.find("{\"index\":1")),
            "{\"folder\":\"" + folderJson + "\",\"table_written\":\"2024-05-01 12:00:01\",\"table_stale\":false,"
            "\"units\":[{\"index\":0,\"name\":\"UPS-A\",\"address\":\"127.0.0.2\",\"address_problem\":null,"
            "\"kind\":\"UPS-MIB\",\"device_kind\":3,\"communication\":\"ok\",\"silent_seconds\":2,"
            "\"loss_allowance_seconds\":51.84,\"input_voltage\":230,"
            "\"output_voltage\":230,\"input_frequency\":50,\"output_frequency\":50,\"load\":35,\"charge\":100,"
            "\"runtime_seconds\":2700,\"temperature\":28,\"flags\":[],\"battery_date\":\"2027-05-01\","
            "\"last_heard\":\"2024-05-01 12:00:00\"},");
  EXPECT_NE(json.find("\"flags\":[\"on battery\",\"battery low\",\"alarm 4\"]"), std::string::npos);
  // Unit 2 still has an allowance, but its silence and values are null.
  EXPECT_NE(json.find("\"silent_seconds\":null,\"loss_allowance_seconds\":51.84,\"input_voltage\":null"),
            std::string::npos)
      << "a unit being detected has no values";
  EXPECT_NE(json.find("],\"events\":[{\"time\":\"2024-05-01 11:59:59\",\"unit\":\"Rack\",\"message\":\"Battery low\"}]}\n"),
            std::string::npos);
  // The only newline ends the text.
  EXPECT_EQ(json.find('\n'), json.size() - 1) << "one line per showing";
  EXPECT_TRUE(nlohmann::json::accept(json));
}

TEST_F(StatusViewTest, StaleTableGetsABanner) {
  FolderStatus status = Loaded();
  // Six seconds old, the table gets a banner as its first line; JSON marks it stale.
  status.tableWritten = kNow - 6.0 / 86400;
  EXPECT_EQ(FormatTable(status, kNow).substr(0, FormatTable(status, kNow).find('\n')),
            "!! DisData.Dat was last written 2024-05-01 11:59:56 (6 s ago): kestra-agent is not running on this "
            "folder, or not writing; the values are from then");
  EXPECT_NE(FormatJson(status, kNow).find("\"table_written\":\"2024-05-01 11:59:56\",\"table_stale\":true"),
            std::string::npos);
  status.tableWritten = kNow - 5.0 / 86400;
  EXPECT_EQ(FormatTable(status, kNow).substr(0, 2), "# ") << "5 s is still fresh";
}

TEST_F(StatusViewTest, AddressesTheAgentCannotUseAreFlagged) {
  // Unit 0 is fine, while units 1 to 4 each show one kind of address the agent cannot use: blanks,
  // leading zeros, a host name, and a name that clashes with a working-folder file.
  WriteFile(folder + "IPList.txt", "127.0.0.2\r\n 127.0.0.3\r\n127.000.000.004\r\nups-7.example\r\nCmdbuffer.Dat\r\n");
  const FolderStatus status = Loaded();
  const std::string table = FormatTable(status, kNow);
  EXPECT_NE(table.find("\nunit 1 \" 127.0.0.3\": blanks around the address: the agent cannot send to it\n"
                       "unit 2 \"127.000.000.004\": leading zeros: replies come from 127.0.0.4, which the agent does "
                       "not match to this line\n"
                       "unit 3 \"ups-7.example\": not a dotted IPv4 address: the agent cannot send to it\n"
                       "unit 4 \"Cmdbuffer.Dat\": cannot name a folder: the working folder's file Cmdbuffer.Dat has "
                       "that name; the agent keeps no settings for it and cannot send to it\n"),
            std::string::npos)
      << table;
  // The view alone still calls unit 1's communication ok; only the table replaces it.
  EXPECT_EQ(unit_words::CommunicationText(unit_view::ViewOf(status.units[1].record, {kNow, 5, 1.0, unit_view::RowHistory::kUnknown}).communication), "ok");
  // Columns widen to the longest address, and a flagged address shows "unusable" in the
  // communication column.
  EXPECT_NE(table.find("1  Rack              127.0.0.3       vendor card  unusable"), std::string::npos) << table;
  const std::string json = FormatJson(status, kNow);
  EXPECT_NE(json.find("\"address_problem\":\"not a dotted IPv4 address: the agent cannot send to it\""),
            std::string::npos);
}

// The agent starts with an empty table and raises a unit's loss flag at its
// first turn; a first answer may classify the unit before it gives a value
// (the row then read "UPS-MIB lost never/69 s 0 0 0"). Until the unit is
// heard, it is not yet heard, not lost, and shows no values.
TEST(StatusFormatTest, AUnitNotYetHeardSinceTheAgentStartedIsNotLost) {
  // Only a unit heard at some time shows values, and only one heard before and then silent with
  // its flag up is lost.
  const struct {
    std::uint8_t kind;
    std::uint8_t lost;
    double heard;
    const char* communication;
    bool values;
  } cases[] = {
      {status::kKindUnknown, 0, 0, "not yet heard", false},     // before its first turn
      {status::kKindUnknown, 1, 0, "not yet heard", false},     // after it
      {status::kKindUpsMibAgent, 1, 0, "not yet heard", false},  // classified by a first answer
      {status::kKindUpsMibAgent, 1, 45413.0, "lost", true},      // heard, then silent
      {status::kKindUpsMibAgent, 0, 45413.5, "ok", true},
  };
  for (const auto& c : cases) {
    FolderStatus status;
    // Unit index, name, address and a zero record.
    status.units.push_back({0, "UPS-A", "127.0.0.2", {}});
    UpsStatusRecord& r = status.units[0].record;
    r.DeviceKind = c.kind, r.CommLost = c.lost, r.LastHeard = c.heard, r.InputVoltage = 230;
    const unit_view::UnitView view = unit_view::ViewOf(r, {45413.5, 1, 1.0, unit_view::RowHistory::kUnknown});
    EXPECT_EQ(unit_words::CommunicationText(view.communication), c.communication);
    EXPECT_EQ(view.valuesShown, c.values) << c.communication;
    const std::string table = FormatTable(status, 45413.5);
    // The word is looked for between two blanks, as table cells are padded.
    EXPECT_NE(table.find(std::string("  ") + c.communication + "  "), std::string::npos) << table;
    // InputVoltage 230 appears only when values are shown.
    EXPECT_EQ(table.find("  230  ") != std::string::npos, c.values) << table;
    const nlohmann::json shown = nlohmann::json::parse(FormatJson(status, 45413.5))["units"][0];
    EXPECT_EQ(shown["communication"], c.communication);
    // JSON gives null where the table shows no value.
    EXPECT_EQ(shown["input_voltage"].is_null(), !c.values) << c.communication;
  }
}

// Right after the agent starts, a unit's first visit raises its loss flag
// before its answer arrives, and only its next visit (one per listed unit
// and second) lowers it: heard since, the unit is being detected, not lost
// (the row read "detecting  lost  1 s/69 s" for a moment).
TEST(StatusFormatTest, AUnitHeardAfterTheVisitThatRaisedItsLossFlagIsNotLost) {
  const double now = 45413.5;
  FolderStatus status;
  // Half a second old, the table is fresh.
  status.tableWritten = now - 0.5 / 86400;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string address = "127.0.0." + std::to_string(i + 2);
    status.units.push_back({i, address, address, {}});
    // Each unit has its loss flag up, yet was heard a second ago, after the flag was raised.
    status.units.back().record.CommLost = 1;
    status.units.back().record.LastHeard = now - 1.0 / 86400;
  }
  // Four units give an allowance of 69.12 s, shown as 69 s; a unit of unknown kind heard since the
  // flag went up is ok but still detecting.
  EXPECT_NE(FormatTable(status, now).find("  detecting  ok    1 s/69 s  "), std::string::npos) << FormatTable(status, now);
  const nlohmann::json shown = nlohmann::json::parse(FormatJson(status, now))["units"][0];
  EXPECT_EQ(shown["communication"], "ok");
  EXPECT_TRUE(shown["input_voltage"].is_null()) << "its values may still be another unit's";
}

TEST(StatusFormatTest, SilenceAgainstTheLossAllowance) {
  // The allowance is 17.28 s for each listed unit, counting at most 64 units: 64 × 17.28 =
  // 1105.92.
  EXPECT_DOUBLE_EQ(LossAllowanceSeconds(1), 17.28);
  EXPECT_DOUBLE_EQ(LossAllowanceSeconds(64), 1105.92);
  EXPECT_DOUBLE_EQ(LossAllowanceSeconds(70), 1105.92) << "lines from the 65th on are no units";
  UpsStatusRecord record;
  // A record never heard, with LastHeard 0, has no silence.
  EXPECT_EQ(working_folder::SecondsSinceHeard(record, 45413.5), std::nullopt);
  record.LastHeard = 45413.5;
  EXPECT_NEAR(*working_folder::SecondsSinceHeard(record, 45413.5 + 30.0 / 86400), 30.0, 1e-6);
  // Here the clock reads half a day before LastHeard, and the silence is clamped to 0.
  EXPECT_EQ(*working_folder::SecondsSinceHeard(record, 45413.0), 0.0) << "a clock set back shows no negative silence";
}

TEST_F(StatusViewTest, NamesFromFilesCannotBreakTheOutput) {
  // The 14 bytes keep the CR but not the LF and hold byte 0xE9, quotes, a backslash and an ESC
  // sequence.
  WriteFile(folder + "UPSNameList.txt", std::string("Caf\xE9 \"1\"\\\x1B[2J\r\n", 14));
  const FolderStatus status = Loaded();
  EXPECT_NE(FormatJson(status, kNow).find("\"name\":\"Caf\\u00e9 \\\"1\\\"\\\\\\u001b[2J\""), std::string::npos);
  EXPECT_NE(FormatTable(status, kNow).find("Caf\xE9 \"1\"\\?[2J"), std::string::npos);
}

TEST_F(StatusViewTest, ExplainsWhatIsWrongWithTheFolder) {
  // Each reason names the path and the state it shows: an empty table, one shorter than a full
  // table's 5120 bytes, no table, and no folder.
  WriteFile(folder + "DisData.Dat", "");
  EXPECT_EQ(LoadError(), folder + "DisData.Dat is empty: the agent has just started and fills it at the end of its first second");
  WriteFile(folder + "DisData.Dat", std::string(5119, '\0'));
  EXPECT_EQ(LoadError(), folder + "DisData.Dat is 5119 bytes, fewer than 5120: it is not a status table written by the agent");
  platform::DeleteFile(folder + "DisData.Dat");
  EXPECT_EQ(LoadError(), "no DisData.Dat in " + folder + ": no agent has started in this folder");
  // No folder 7/ exists in the temporary root.
  folder = dir.path() + "7/";
  EXPECT_EQ(LoadError(), "no folder " + folder + ": give the agent's working folder, its data root followed by its port");
}

// Another program may leave a longer file; the agent writes over its start.
TEST_F(StatusViewTest, ReadsTheFirst5120BytesOfALongerTable) {
  std::string bytes;
  ASSERT_EQ(platform::ReadWholeFile(folder + "DisData.Dat", bytes), platform::OpenStatus::kOk);
  // The 300 extra bytes after the table are ignored, and records are read from the first 5120
  // bytes.
  WriteFile(folder + "DisData.Dat", bytes + std::string(300, '\x7F'));
  const FolderStatus status = Loaded();
  ASSERT_EQ(status.units.size(), 3u);
  EXPECT_EQ(status.units[0].record.InputVoltage, 230);
  EXPECT_EQ(status.units[1].record.BatteryRuntime, 245);
}

TEST_F(StatusViewTest, MissingListsShowNoUnits) {
  // An empty list and a missing list both give no units, but the table adds a different note for
  // each.
  WriteFile(folder + "IPList.txt", "");
  EXPECT_TRUE(Loaded().units.empty());
  EXPECT_NE(FormatTable(Loaded(), kNow).find("(no units listed in " + folder + "IPList.txt)"), std::string::npos);
  platform::DeleteFile(folder + "IPList.txt");
  EXPECT_TRUE(Loaded().units.empty());
  EXPECT_NE(FormatTable(Loaded(), kNow).find("(IPList.txt is missing in " + folder +
                                             ": list the units' addresses there, one a line)"),
            std::string::npos);
}

// The agent writes under an exclusive lock: while it holds it, the table is
// not read.
TEST_F(StatusViewTest, WaitsWhileTheAgentWrites) {
  // This kWrite open holds the table's exclusive lock, so loading reports kBusy, not kFailed.
  platform::LockedFile writer = platform::LockedFile::Open(folder + "DisData.Dat", platform::LockedFile::Mode::kWrite);
  ASSERT_TRUE(writer.ok());
  FolderStatus status;
  working_folder::ReadProblem problem;
  EXPECT_EQ(LoadFolderStatus(folder, 0, status, problem), LoadOutcome::kBusy);
}

TEST(StatusFormatTest, StampsAndDaysAsDates) {
  // 45413.999999 is 86399.9 s into its day, which rounds to the next midnight. Negative, NaN,
  // infinite and far too large values show as invalid, and 0 as never.
  const struct {
    double dayNumber;
    const char* text;
  } stamps[] = {
      {0.0, "never"},
      {45413.5, "2024-05-01 12:00:00"},
      {45413.999999, "2024-05-02 00:00:00"},  // rounds up to the next midnight
      {1.0 / 86400, "1899-12-30 00:00:01"},
      {-1.5, "invalid"},  // before day 0 no clock has stamped
      {std::numeric_limits<double>::quiet_NaN(), "invalid"},
      {std::numeric_limits<double>::infinity(), "invalid"},
      {1e12, "invalid"},
  };
  for (const auto& s : stamps) EXPECT_EQ(StampText(s.dayNumber), s.text) << s.dayNumber;
  EXPECT_EQ(DayText(0), "-");
  // DayText takes whole days: 0 means unset, and 65535, the largest 16-bit value, is 2079-06-04.
  EXPECT_EQ(DayText(46508), "2027-05-01");
  EXPECT_EQ(DayText(65535), "2079-06-04");
}

TEST(StatusFormatTest, KindsAndFlagsInWords) {
  EXPECT_EQ(KindText(0), "detecting");
  EXPECT_EQ(KindText(1), "VEX");
  EXPECT_EQ(KindText(2), "vendor card");
  EXPECT_EQ(KindText(3), "UPS-MIB");
  // A kind number with no name is shown as that number.
  EXPECT_EQ(KindText(9), "kind 9");

  UpsStatusRecord all;
  all.OnBattery = 2;  // a VEX unit's byte as sent
  all.BatteryLow = all.OnBypass = all.TestInProgress = all.OutputOff = 1;
  all.StatusFlag3 = all.StatusFlag4 = all.StatusFlag5 = all.StatusFlag7 = 1;
  // Any nonzero flag byte counts, 2 and 3 as well as 1.
  all.StatusFlag8 = 3;
  // A repeat count of 6 adds "alarm repeated"; 5, below, does not, which leaves 12 words.
  all.EnterpriseRepeatCount = 6;
  // Alarm words count from one, so the first and last flags are alarms 1 and 8.
  all.EnterpriseFlags = {1, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(FlagWords(all), (std::vector<std::string>{"on battery", "battery low", "on bypass", "self-test",
                                                      "output off", "flag 3", "flag 4", "flag 5", "flag 7", "flag 8",
                                                      "alarm repeated", "alarm 1", "alarm 8"}));
  all.EnterpriseRepeatCount = 5;
  EXPECT_EQ(FlagWords(all).size(), 12u);
  // A zero record gives no words.
  EXPECT_TRUE(FlagWords(UpsStatusRecord{}).empty());
}

}  // namespace
}  // namespace kestra::status_view
