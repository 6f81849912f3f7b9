#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <prometheus/check_names.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "support/fakes.h"
#include "support/prepared_folder.h"
#include "cli/status/status_format.h"
#include "servers/web/api_json.h"
#include "servers/web/events_html.h"
#include "servers/web/measurements.h"
#include "servers/web/metrics.h"
#include "servers/web/site.h"
#include "servers/web/unit_states.h"
#include "servers/web/units_html.h"
#include "servers/web/web_options.h"

namespace kestra::web {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

std::string Golden(const std::string& name) { return ReadFile(std::string(KESTRA_SOURCE_DIR) + "/tests/programs/servers/web/" + name); }

// The prepared folder "0" beside a folder "2603" that no agent has made.
class WebTest : public ::testing::Test {
 protected:
  WebTest() : clock(testing::kPreparedNow) {
    folder = testing::WritePreparedFolder(dir.path(), "0");
    std::string error;
    EXPECT_TRUE(MakeServedFolders({folder, dir.path() + "2603"}, folders, error)) << error;
  }

  // As if the agent had rewritten its table a second ago (the file's own time is the test's).
  std::vector<FolderReading> Readings() const {
    std::vector<FolderReading> readings = ReadFolders(folders, 20);
    readings[0].status.tableWritten = Now() - 1 / working_folder::kSecondsPerDay;
    return readings;
  }
  double Now() const { return platform::DateTimeNumber(clock.Now()); }
  Site MakeSite() const { return Site(folders, clock, std::string(KESTRA_SOURCE_DIR) + "/tests/programs/servers/web/chart-stub.js"); }
  int StatusOf(const std::string& path) const { return MakeSite().Get(path).status; }
  // The text with the temporary folder written as $DIR/, as the golden texts have it.
  std::string WithoutDir(std::string text) const {
    for (std::size_t at; (at = text.find(dir.path())) != std::string::npos;) text.replace(at, dir.path().size(), "$DIR/");
    return text;
  }

  testing::TempDir dir;
  testing::FakeClock clock;
  std::string folder;
  std::vector<ServedFolder> folders;
};

TEST_F(WebTest, MetricsOfAFullyPopulatedFolderAreTheGoldenText) {
  EXPECT_EQ(MetricsExposition(folders).Text(Readings(), Now()), Golden("metrics.golden"));
}

TEST_F(WebTest, MetricAndLabelNamesFollowPrometheusRules) {
  std::istringstream text(MetricsExposition(folders).Text(Readings(), Now()));
  std::size_t families = 0;
  for (std::string line; std::getline(text, line);) {
    if (!line.starts_with("# TYPE ")) continue;
    const std::string name = line.substr(7, line.find(' ', 7) - 7);
    EXPECT_TRUE(prometheus::CheckMetricName(name)) << name;
    EXPECT_TRUE(line.ends_with(" gauge")) << line;
    ++families;
  }
  EXPECT_EQ(families, 19u);
  for (const char* label : {"folder", "index", "name", "address"}) {
    EXPECT_TRUE(prometheus::CheckLabelName(label)) << label;
  }
}

// A scrape keeps labels and samples for the next: whatever changed between
// scrapes, the text is what a first scrape would write.
TEST_F(WebTest, AKeptExpositionWritesWhatAFreshOneWrites) {
  using Read = std::vector<FolderReading>;
  void (*const changes[])(Read&) = {
      [](Read&) {},                                                      // nothing
      [](Read& r) { r[0].status.units[1].name = "renamed"; },            // a label
      [](Read& r) { r[0].status.units[0].record.LastHeard = 0; },        // a sample goes
      [](Read& r) { r[0].status.units[0].record.LastHeard = 46143.5; },  // and comes back
      [](Read& r) { r[0].status.units.pop_back(); },                     // a unit goes
      [](Read& r) { r[0].status.units.push_back(r[0].status.units[0]); },  // a unit comes
      [](Read& r) { r[0].status.tableWritten = 0; },                     // the table age goes
      [](Read& r) { r[0].up = false, r[0].status.units.clear(); },       // the folder goes down
      [](Read& r) { r = ReadFolders({r[0].folder, r[1].folder}, 0); },  // and comes back
  };
  MetricsExposition kept(folders);
  Read readings = Readings();
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    changes[i](readings);
    EXPECT_EQ(kept.Text(readings, Now()), MetricsExposition(folders).Text(readings, Now())) << "change " << i;
  }
}

// A name that is valid UTF-8 is kept, any other is read as Latin-1, in
// /metrics, /api/units and kestra-status alike.
TEST_F(WebTest, NamesShowAsKestraStatusShowsThem) {
  const struct {
    std::string listed;
    std::string shown;
  } cases[] = {
      {"Z\xC3\xBCrich", "Z\xC3\xBCrich"},  // UTF-8
      {"Z\xFCrich", "Z\xC3\xBCrich"},       // Latin-1
      {"\xC3(", "\xC3\x83("},               // no UTF-8 sequence: Latin-1
      {"UPS-A", "UPS-A"},
  };
  Site site = MakeSite();  // one site throughout: its labels follow the list
  for (const auto& c : cases) {
    WriteFile(folder + "UPSNameList.txt", c.listed + "\r\n");
    site.Refresh();
    EXPECT_NE(site.Get("/metrics").body.find("kestra_ups_output_voltage_volts{folder=\"0\",index=\"0\",name=\"" +
                                             c.shown + "\",address=\"127.0.0.2\"} 230\n"),
              std::string::npos)
        << c.listed;
    EXPECT_EQ(nlohmann::json::parse(site.Get("/api/units").body)["folders"][0]["units"][0]["name"], c.shown) << c.listed;
    working_folder::FolderStatus status;
    working_folder::ReadProblem problem;
    ASSERT_EQ(working_folder::LoadFolderStatus(folder, 0, status, problem), working_folder::LoadOutcome::kOk)
        << problem.text;
    EXPECT_EQ(nlohmann::json::parse(status_view::FormatJson(status, Now()))["units"][0]["name"], c.shown) << c.listed;
  }
}

TEST_F(WebTest, PageDataOfAFullyPopulatedFolderIsTheGoldenJson) {
  EXPECT_EQ(nlohmann::json::parse(WithoutDir(UnitsJson(Readings(), Now()))),
            nlohmann::json::parse(Golden("units.golden.json")));
  EXPECT_EQ(nlohmann::json::parse(EventsJson(Readings(), ReadRootLogs(folders, 20))),
            nlohmann::json::parse(Golden("events.golden.json")));
}

// The tables are made on the server: the first load of the status page holds
// every unit before its script runs, and the refresh swaps in the same markup.
TEST_F(WebTest, StatusPageHoldsTheUnitTablesOfTheGoldenHtml) {
  const std::string tables = FoldersHtml(Readings(), Now());
  EXPECT_EQ(WithoutDir(tables), Golden("units.golden.html"));
  const Site site = MakeSite();
  EXPECT_EQ(site.Get("/fragments/units").body, tables);
  EXPECT_NE(site.Get("/").body.find("<div id=\"folders\">\n" + tables + "</div>"), std::string::npos);
  const std::string row = site.Get("/fragments/units/0/1").body;
  EXPECT_EQ(row, UnitNowHtml(Readings()[0], Readings()[0].status.units[1], Now()));
  EXPECT_NE(site.Get("/units/0/1").body.find("<div id=\"unit-now\">\n" + row + "</div>"), std::string::npos);
}

// Fine units are folded away where a fleet's page needs the room, but not at
// a small site: the only folder served, or a folder of at most 8 units, shows
// every row (two healthy units once showed no row at all).
TEST(FoldersHtml, ASmallSiteShowsEveryUnitOpen) {
  const double now = platform::DayNumberOf(2026, 5, 1) + 0.5;
  // Each folder's units fine, or its first on battery.
  const auto page = [now](std::size_t folders, std::size_t units, bool onBattery) {
    std::vector<FolderReading> readings;
    for (std::size_t f = 0; f < folders; ++f) {
      FolderReading reading{{std::to_string(f), "/data/" + std::to_string(f) + "/"}, true, {}, {}, {}};
      reading.status.tableWritten = now;
      for (std::size_t u = 0; u < units; ++u) {
        working_folder::UnitRow row{u, "ups-" + std::to_string(u), "127.0.0." + std::to_string(u + 2), {}};
        row.record.DeviceKind = status::kKindUpsMibAgent, row.record.OutputVoltage = 230, row.record.LastHeard = now;
        row.record.OnBattery = onBattery && u == 0;
        reading.status.units.push_back(row);
      }
      readings.push_back(std::move(reading));
    }
    return FoldersHtml(readings, now);
  };
  const struct {
    std::size_t folders;
    std::size_t units;
    bool open;
  } cases[] = {{1, 2, true}, {1, 64, true}, {2, 8, true}, {2, 9, false}, {16, 64, false}};
  for (const auto& c : cases) {
    const std::string shown = std::to_string(c.folders) + " x " + std::to_string(c.units);
    const std::string fine = page(c.folders, c.units, false);
    EXPECT_EQ(fine.find("<details class=\"folder\" id=\"folder-0\" data-folder=\"0\" open>") != std::string::npos,
              c.open)
        << shown;
    EXPECT_NE(fine.find(c.folders == 1 ? "<td class=\"text\">All</td>" : "all agents writing"), std::string::npos);
    const std::string troubled = page(c.folders, c.units, true);
    EXPECT_NE(troubled.find("<details class=\"folder\" id=\"folder-0\" data-folder=\"0\" open>"), std::string::npos)
        << "a folder in trouble is open: " << shown;
    EXPECT_EQ(troubled.find("<details class=\"fine\" open>") != std::string::npos, c.open)
        << "its fine units folded at a fleet only: " << shown;
  }
}

// A stopped agent leaves its table: the folder stays up, and its table's age
// shows it in /metrics, on the page and in /api/units once it passes 5 s.
TEST_F(WebTest, AFolderWhoseTableIsNotRewrittenIsStale) {
  const struct {
    int age;
    bool stale;
  } cases[] = {{0, false}, {5, false}, {6, true}, {3600, true}};
  for (const auto& c : cases) {
    std::vector<FolderReading> readings = Readings();
    readings[0].status.tableWritten = Now() - c.age / working_folder::kSecondsPerDay;
    const std::string age = std::to_string(c.age);
    EXPECT_NE(MetricsExposition(folders).Text(readings, Now()).find("kestra_folder_up{folder=\"0\"} 1\n"), std::string::npos);
    EXPECT_NE(MetricsExposition(folders).Text(readings, Now()).find("kestra_folder_table_age_seconds{folder=\"0\"} " + age + "\n"),
              std::string::npos);
    const std::string html = FoldersHtml(readings, Now());
    const std::string badge = "<span class=\"state bad\">agent stopped " + age + " s ago</span>";
    EXPECT_EQ(html.find("<summary><h2>Folder 0 (5 units)</h2> " + badge + "</summary>") != std::string::npos, c.stale) << c.age;
    EXPECT_EQ(html.find("<td class=\"text\">" + badge + "</td></tr>") != std::string::npos, c.stale) << c.age;
    EXPECT_EQ(html.find("<td class=\"text\">agent writing</td></tr>") != std::string::npos, !c.stale) << c.age;
    const nlohmann::json shown = nlohmann::json::parse(UnitsJson(readings, Now()))["folders"][0];
    EXPECT_EQ(shown["stale"], c.stale) << c.age;
    EXPECT_EQ(shown["table_age_seconds"], c.age) << c.age;
  }
}

TEST_F(WebTest, AFolderBeingWrittenOrMissingIsDown) {
  platform::LockedFile writer = platform::LockedFile::Open(folder + "DisData.Dat", platform::LockedFile::Mode::kWrite);
  ASSERT_TRUE(writer.ok());
  const std::vector<FolderReading> readings = Readings();
  EXPECT_FALSE(readings[0].up);
  EXPECT_EQ(readings[0].problem.text, "the files in " + folder + " stay locked by another program");
  EXPECT_FALSE(readings[1].up);
  const std::string html = FoldersHtml(readings, Now());
  EXPECT_NE(html.find("<h2>Folder 0 (0 units)</h2> <span class=\"state bad\">cannot be read: locked</span>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<h2>Folder 2603 (0 units)</h2> <span class=\"state bad\">cannot be read: not found</span>"),
            std::string::npos);
  const nlohmann::json shown = nlohmann::json::parse(UnitsJson(readings, Now()))["folders"];
  EXPECT_EQ(shown[0]["cause"], "locked");
  EXPECT_EQ(shown[1]["cause"], "not_found");
  EXPECT_NE(MetricsExposition(folders).Text(readings, Now()).find("kestra_folder_up{folder=\"0\"} 0\nkestra_folder_up{folder=\"2603\"} 0\n"),
            std::string::npos);
}

TEST_F(WebTest, LatestLinesOfTheLatestMonthlyEventFile) {
  testing::WriteFile(folder + "202605.CSV", testing::ReadFile(folder + "202605.CSV") + "UPS-A,2026-05-01 12:00:0");
  const std::vector<FolderReading> readings = ReadFolders(folders, 2);
  const std::vector<working_folder::EventLine>& events = readings[0].status.events;
  ASSERT_EQ(events.size(), 2u) << "the line being appended is left out";
  EXPECT_EQ(events[0].time + "," + events[0].unit + "," + events[0].message,
            "2026-05-01 11:58:00,<script>alert(\"x\")</script>,Power failure: UPS running on battery");
  EXPECT_EQ(events[1].time + "," + events[1].unit + "," + events[1].message,
            "2026-05-01 11:59:00,<script>alert(\"x\")</script>,Battery low");
  EXPECT_TRUE(readings[1].status.events.empty());
}

// The events are made on the server: each once (from the monthly files,
// which carry the date; LastEvent.Txt holds the same events again), newest
// first, escaped, in the page as it loads and in the refresh's fragment.
TEST_F(WebTest, StatusPageHoldsEachEventOnceAsTheGoldenHtml) {
  const std::string events = EventsHtml(Readings(), 20);
  EXPECT_EQ(events, Golden("events.golden.html"));
  const Site site = MakeSite();
  EXPECT_EQ(site.Get("/fragments/events").body, events);
  EXPECT_NE(site.Get("/").body.find("<div id=\"events\">\n" + events + "</div>"), std::string::npos);
  EXPECT_EQ(EventsHtml({Readings()[1]}, 20), "<p class=\"quiet\">No events yet.</p>\n");
  EXPECT_EQ(EventsHtml({Readings()[0]}, 20).find("<th class=\"text\">Folder</th>"), std::string::npos)
      << "the only folder is not named in each row";
}

// LastEvent.Txt is never trimmed by the agent, nor are the monthly files
// within a month: /api/events reads their ends, each root's log once, so a
// request costs the lines shown (the bytes read are counted in
// AppendedLines.AReadCostsTheLinesTakenNotTheFileSize). Before, the
// whole files were read, each several times: 12 s for 200 MB here.
TEST_F(WebTest, EventsOfLargeEventFilesAreAnsweredAtOnce) {
  for (const std::string& path : {dir.path() + "LastEvent.Txt", folder + "202605.CSV"}) {
    const std::string lines = testing::ReadFile(path);
    WriteFile(path, "");
    fs::resize_file(path, 200u << 20);  // sparse: takes no room
    std::ofstream(path, std::ios::binary | std::ios::app) << "\r\n" << lines;
  }
  const auto start = std::chrono::steady_clock::now();
  const HttpReply reply = MakeSite().Get("/api/events");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Generous: the read is a few hundred kB at most; the whole files took seconds.
  EXPECT_LT(took.count(), 2.0);
  EXPECT_EQ(nlohmann::json::parse(reply.body), nlohmann::json::parse(Golden("events.golden.json")));
  EXPECT_EQ(ReadRootLogs(folders, 20).size(), 1u) << "one data root, read once for its two folders";
}

TEST_F(WebTest, UnitPageShowsMarkupInNamesAsText) {
  const HttpReply reply = MakeSite().Get("/units/0/1");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.find("<script>alert"), std::string::npos);
  EXPECT_NE(reply.body.find("<title>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;: kestra</title>"), std::string::npos);
  EXPECT_NE(reply.body.find("data-folder=\"0\" data-index=\"1\""), std::string::npos);
  EXPECT_NE(UnitPageHtml("0", 2, "Caf\xE9").find("<title>Caf\xC3\xA9: kestra</title>"), std::string::npos);
  // What is put into the page is never looked into for placeholders.
  const std::string page = UnitPageHtml("0", 2, "{{index}}", "{{name}}");
  EXPECT_NE(page.find("<title>{{index}}: kestra</title>"), std::string::npos);
  EXPECT_NE(page.find("<div id=\"unit-now\">\n{{name}}</div>"), std::string::npos);
}

// Every path that does not name a served page, folder, listed unit or
// stored day gives 404, whatever it points at.
TEST_F(WebTest, OnlyWhatIsListedCanBeReached) {
  const struct {
    const char* path;
    int status;
  } cases[] = {
      {"/", 200},
      {"/metrics", 200},
      {"/static/web.js", 200},
      {"/static/web.css", 200},
      {"/static/chart.min.js", 200},
      {"/api/units", 200},
      {"/api/events", 200},
      {"/units/0/0", 200},
      {"/api/units/0/0/days", 200},
      {"/api/units/0/0/days/20260501", 200},
      {"/api/units/0/4/days", 200},            // listed, no recordings
      {"/fragments/units", 200},
      {"/fragments/units/0/4", 200},
      {"/fragments/units/0/5", 404},
      {"/fragments/units/2603/0", 404},
      {"/fragments/units/0", 404},
      {"/fragments/events", 200},
      {"/fragments/events/0", 404},
      {"/fragments", 404},
      {"/units/0/5", 404},                      // not listed
      {"/units/0/64", 404},
      {"/units/0/01", 404},                     // indexes in plain decimal only
      {"/units/0/-1", 404},
      {"/units/0/+1", 404},
      {"/units/0/18446744073709551617", 404},
      {"/units/2603/0", 404},                   // a folder no agent has made
      {"/units/1/0", 404},
      {"/units/../0/0", 404},
      {"/units/0/0/", 404},
      {"/api/units/0/0/days/20260502", 404},    // no such day
      {"/api/units/0/0/days/../../../IPList.txt", 404},
      {"/api/units/0/0/days/..", 404},
      {"/api/units/0/0/days/%2e%2e", 404},
      {"/api/units/0/0/days/2026050", 404},
      {"/api/units/0/0/days/20260501.CSV", 404},
      {"/api/units/0/0/days//etc/passwd", 404},
      {"/api/units/%2e%2e/0/days", 404},
      {"/api/units/../0/0/days", 404},
      {"/static/../../../etc/passwd", 404},
      {"/static/index.html", 404},
      {"/etc/passwd", 404},
      {"//etc/passwd", 404},
      {"", 404},
      {"metrics", 404},
      {"/metrics/", 404},
      {"/api", 404},
      {"/api/", 404},
  };
  for (const auto& [path, status] : cases) EXPECT_EQ(StatusOf(path), status) << path;
  EXPECT_EQ(StatusOf(std::string("/units/0\0/0", 11)), 404);
}

TEST_F(WebTest, LinksLeadingOutOfTheFolderAreNotFollowed) {
  const std::string unitFolder = folder + "127.0.0.2/";
  fs::create_directories(dir.path() + "outside/6");
  WriteFile(dir.path() + "outside/6/20260601.CSV", "secret\r\n");
  WriteFile(dir.path() + "outside/20260602.CSV", "secret\r\n");
  fs::create_directory_symlink(dir.path() + "outside/6", unitFolder + "6");
  fs::create_symlink(dir.path() + "outside/20260602.CSV", unitFolder + "5/20260602.CSV");
  // Unit 4's folder is a link to unit 0's.
  fs::create_directory_symlink(unitFolder, folder + "127.0.0.6");
  EXPECT_EQ(StatusOf("/api/units/0/0/days/20260601"), 404);
  EXPECT_EQ(StatusOf("/api/units/0/0/days/20260602"), 404);
  EXPECT_EQ(nlohmann::json::parse(MakeSite().Get("/api/units/0/0/days").body)["days"],
            nlohmann::json({"20260430", "20260501"}));
  EXPECT_EQ(nlohmann::json::parse(MakeSite().Get("/api/units/0/4/days").body)["days"], nlohmann::json::array());
}

TEST_F(WebTest, AddressesFromTheListNeverLeaveTheFolder) {
  for (const char* address : {"..", ".", "../0", "/tmp", ""}) {
    EXPECT_TRUE(ListMeasurementDays(folder, address).empty()) << address;
  }
  fs::create_directories(folder + "127.0.0.2/5");
  EXPECT_EQ(ListMeasurementDays(folder, "127.0.0.2").size(), 2u);
}

TEST_F(WebTest, ADayOfMeasurementsBecomesChartSeries) {
  const nlohmann::json day = nlohmann::json::parse(MakeSite().Get("/api/units/0/0/days/20260501").body);
  EXPECT_EQ(day["day"], "20260501");
  EXPECT_EQ(day["lines"], 144);
  ASSERT_EQ(day["time"].size(), 144u);
  EXPECT_EQ(day["time"][0], "00:00:00");
  EXPECT_EQ(day["time"][143], "23:50:00");
  EXPECT_EQ(day["input_voltage"][0], 229);
  EXPECT_EQ(day["output_voltage"][84], 230);
  EXPECT_EQ(day["input_voltage"][84], 0) << "14:00, on battery";
  for (const char* column : kMeasurementColumns) EXPECT_EQ(day[column].size(), 144u) << column;
}

// A unit's states on the page: a silent unit's or one being detected's flags
// are not its own news; the battery is due from the first moment of its date.
TEST(UnitStates, OfARecordMostPressingFirst) {
  const double now = platform::DayNumberOf(2026, 5, 1) + 0.5;
  const auto record = [](void (*set)(status::UpsStatusRecord&)) {
    status::UpsStatusRecord r;
    r.DeviceKind = status::kKindUpsMibAgent;
    r.LastHeard = 46143.4;
    set(r);
    return r;
  };
  using R = status::UpsStatusRecord;
  const struct {
    status::UpsStatusRecord record;
    std::string keys;  // as in data-states
    std::size_t urgency;
  } cases[] = {
      {record([](R&) {}), "fine", kUnitStates},
      {record([](R& r) { r.CommLost = 1, r.OnBattery = 1, r.BatteryLow = 1; }), "silent", 0},
      {record([](R& r) { r.DeviceKind = status::kKindUnknown, r.OnBattery = 1; }), "detecting", 1},
      {record([](R& r) { r.OnBattery = 1, r.BatteryLow = 1; }), "low battery", 2},
      {record([](R& r) { r.OnBattery = 2; }), "battery", 3},  // a VEX unit's raw flag byte
      {record([](R& r) { r.BatteryDate = static_cast<std::uint16_t>(platform::DayNumberOf(2026, 5, 1)); }), "due", 4},
      {record([](R& r) { r.BatteryDate = static_cast<std::uint16_t>(platform::DayNumberOf(2026, 5, 2)); }), "fine", kUnitStates},
      {record([](R& r) { r.CommLost = 1, r.BatteryDate = 1; }), "silent due", 0},
      {record([](R& r) { r.OutputOff = 1; }), "other", 5},
      {record([](R& r) { r.OnBypass = 1; }), "other", 5},
      {record([](R& r) { r.EnterpriseFlags[7] = 1; }), "other", 5},
      {record([](R& r) { r.TestInProgress = 1; }), "fine", kUnitStates},
  };
  StateCounts counts;
  for (const auto& c : cases) {
    const UnitStates states = StatesOf(unit_view::ViewOf(c.record, {now, 1, 1.0, unit_view::RowHistory::kUnknown}));
    std::string keys;
    for (std::size_t s = 0; s < kUnitStates; ++s) {
      if (states[s]) keys += (keys.empty() ? "" : " ") + std::string(UnitStateRules()[s].key);
    }
    EXPECT_EQ(keys.empty() ? "fine" : keys, c.keys) << c.keys;
    EXPECT_EQ(Urgency(states), c.urgency) << c.keys;
    counts.Add(states);
  }
  EXPECT_EQ(counts.units, std::size(cases));
  EXPECT_EQ(counts.fine, 3u);
  EXPECT_EQ(counts.in, (std::array<std::size_t, kUnitStates>{2, 1, 1, 2, 2, 3}));
}

// A starting agent raises a unit's loss flag at the unit's first turn, and a
// first answer may classify a unit before any value: until the unit is heard
// it is not yet heard (being detected), never silent, and shows no values.
TEST(UnitStates, AUnitNotYetHeardSinceTheAgentStartedIsNotSilent) {
  const double now = platform::DayNumberOf(2026, 5, 1) + 0.5;
  const struct {
    std::uint8_t kind;
    std::uint8_t lost;
    double heard;
    const char* keys;
    const char* badge;
    bool values;
  } cases[] = {
      {status::kKindUnknown, 0, 0, "detecting", "<span class=\"state idle\">not yet heard</span>", false},
      {status::kKindUnknown, 1, 0, "detecting", "<span class=\"state idle\">not yet heard</span>", false},
      {status::kKindUpsMibAgent, 1, 0, "detecting", "<span class=\"state idle\">not yet heard</span>", false},
      {status::kKindUnknown, 1, now - 0.01, "silent", "<span class=\"state bad\">communication lost</span>", false},
      {status::kKindVex, 1, now - 0.01, "silent", "<span class=\"state bad\">communication lost</span>", true},
      {status::kKindUpsMibAgent, 0, now, "fine", "<span class=\"state ok\">ok</span>", true},
  };
  for (const auto& c : cases) {
    FolderReading reading;
    reading.up = true;
    reading.status.units.push_back({0, "UPS-A", "127.0.0.2", {}});
    status::UpsStatusRecord& r = reading.status.units[0].record;
    r.DeviceKind = c.kind, r.CommLost = c.lost, r.LastHeard = c.heard, r.InputVoltage = 230;
    const UnitStates states = StatesOf(ViewOf(reading, reading.status.units[0], now));
    EXPECT_EQ(states.none() ? "fine" : std::string(UnitStateRules()[Urgency(states)].key), c.keys) << c.keys;
    const std::string row = UnitNowHtml(reading, reading.status.units[0], now);
    EXPECT_NE(row.find(c.badge), std::string::npos) << row;
    EXPECT_EQ(row.find("<td>230</td>") != std::string::npos, c.values) << "values only once heard: " << row;
  }
}

TEST(Measurements, ReadWhateverTheSeparatorAndLeaveOutWhatIsNotAWholeLine) {
  const struct {
    std::string text;
    std::vector<std::string> times;
    std::vector<std::uint16_t> firstColumn;
  } cases[] = {
      {"Time,In\r\n14:03:59,230,229,50,35,100,27\r\n", {"14:03:59"}, {230}},
      {"14:03:59;230;229;50;35;100;27\r\n14:04:01;231;229;50;35;100;27\r\n", {"14:03:59", "14:04:01"}, {230, 231}},
      {"14:03:59230229503510027\r\n", {}, {}},                           // no separator: numbers run together
      {"14:03:59 || 230 || 229 || 50 || 35 || 100 || 27\r\n", {"14:03:59"}, {230}},
      {"14:03:59,230,229,50,35,100,27\r\n14:04:00,231,22", {"14:03:59"}, {230}},  // being appended
      {"14:03:59,230,229,50,35,100\r\n", {}, {}},                        // a column short
      {"14:03:59,230,229,50,35,100,27,1\r\n", {}, {}},                   // a column too many
      {"14:03:59,99999,229,50,35,100,27\r\n", {"14:03:59"}, {65535}},    // kept within 16 bits
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    std::istringstream text(c.text);
    const MeasurementSeries series = ReadMeasurements(text, 100);
    EXPECT_EQ(series.times, c.times) << c.text;
    EXPECT_EQ(series.values[0], c.firstColumn) << c.text;
  }
}

TEST(Measurements, ALongDayIsThinnedEvenlyKeepingItsEnds) {
  std::string text;
  for (int second = 0; second < 1000; ++second) {
    char line[48];
    std::snprintf(line, sizeof line, "%02d:%02d:%02d,%d,0,0,0,0,0\r\n", second / 3600, second / 60 % 60, second % 60, second);
    text += line;
  }
  std::istringstream lines(text);
  const MeasurementSeries series = ReadMeasurements(lines, 10);
  EXPECT_EQ(series.lines, 1000u);
  EXPECT_EQ(series.values[0], (std::vector<std::uint16_t>{0, 111, 222, 333, 444, 555, 666, 777, 888, 999}));
}

TEST(WebOptions, ListenAddressAndFolders) {
  const struct {
    std::vector<std::string> arguments;
    bool ok;
    std::string address;
    std::uint16_t port;
  } cases[] = {
      {{"root/0"}, true, "127.0.0.1", 9612},
      {{"--listen", "127.0.0.5:8080", "a/0", "a/1"}, true, "127.0.0.5", 8080},
      {{"--listen", "[::1]:9000", "a/0"}, true, "::1", 9000},
      {{"--listen", "0.0.0.0:0", "a/0"}, true, "0.0.0.0", 0},
      {{"--listen", "127.0.0.1", "a/0"}, false, "", 0},
      {{"--listen", "127.0.0.1:65536", "a/0"}, false, "", 0},
      {{"--listen", ":80", "a/0"}, false, "", 0},
      {{"--listen"}, false, "", 0},
      {{"--verbose", "a/0"}, false, "", 0},
      {{}, false, "", 0},
  };
  for (const auto& c : cases) {
    WebOptions options;
    std::ostringstream out, err;
    ASSERT_EQ(ParseWebOptions(c.arguments, options, out, err) == std::nullopt, c.ok)
        << ::testing::PrintToString(c.arguments);
    if (c.ok) {
      EXPECT_EQ(options.listen.address, c.address);
      EXPECT_EQ(options.listen.port, c.port);
    } else {
      EXPECT_TRUE(err.str().starts_with("kestra-web: ")) << err.str();
    }
  }
}

TEST(ServedFolders, NamedByTheirPortAndNeverTwiceTheSame) {
  std::vector<ServedFolder> folders;
  std::string error;
  ASSERT_TRUE(MakeServedFolders({"/srv/kestra/0", "/srv/kestra/2603/"}, folders, error));
  EXPECT_EQ(folders[0].name, "0");
  EXPECT_EQ(folders[0].path, "/srv/kestra/0/");
  EXPECT_EQ(folders[1].name, "2603");
  EXPECT_FALSE(MakeServedFolders({"/a/0", "/b/0"}, folders, error));
  EXPECT_EQ(error, "two folders named 0: serve folders of different ports");
  EXPECT_FALSE(MakeServedFolders({"/"}, folders, error));
}

}  // namespace
}  // namespace kestra::web
