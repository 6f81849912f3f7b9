// kestra-web's replies come from the latest snapshot of the folders, taken
// on its timer (Site::Refresh), never from the files at the request.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/fakes.h"
#include "support/prepared_folder.h"
#include "servers/web/site.h"

namespace kestra::web {
namespace {

using testing::WriteFile;

// The prepared folder "0", its table written about the clock's time.
class WebSnapshotTest : public ::testing::Test {
 protected:
  WebSnapshotTest() : clock(platform::SystemClock().Now()) {
    folder = testing::WritePreparedFolder(dir.path(), "0");
    std::string error;
    EXPECT_TRUE(MakeServedFolders({folder}, folders, error)) << error;
  }

  Site MakeSite() const { return Site(folders, clock, ""); }
  platform::LockedFile HoldTable() const {
    return platform::LockedFile::Open(folder + "DisData.Dat", platform::LockedFile::Mode::kWrite);
  }
  static nlohmann::json FolderJson(const Site& site) {
    return nlohmann::json::parse(site.Get("/api/units").body)["folders"][0];
  }

  testing::TempDir dir;
  testing::FakeClock clock;
  std::string folder;
  std::vector<ServedFolder> folders;
};

// A table held locked (by an agent writing it, or one hung while it held it)
// keeps the reading taken before, in the page, the API and the metrics,
// and its age tells how long ago that was; with no reading before, the
// folder is down for the lock.
TEST_F(WebSnapshotTest, ALockedTableKeepsItsPreviousReadingWhileItsAgeGrows) {
  std::optional<platform::LockedFile> writer = HoldTable();
  ASSERT_TRUE(writer->ok());
  Site site = MakeSite();
  EXPECT_EQ(FolderJson(site)["cause"], "locked");
  writer.reset();
  site.Refresh();
  ASSERT_EQ(FolderJson(site)["up"], true);

  writer = HoldTable();
  ASSERT_TRUE(writer->ok());
  site.Refresh();
  // The file's time is the system's, in whole seconds or not: the age is
  // taken from what it was.
  const int ageBefore = FolderJson(site)["table_age_seconds"];
  clock.AdvanceSeconds(30);
  const std::string age = std::to_string(ageBefore + 30);
  const nlohmann::json shown = FolderJson(site);
  EXPECT_EQ(shown["up"], true);
  EXPECT_EQ(shown["units"].size(), 5u);
  EXPECT_EQ(shown["table_age_seconds"], ageBefore + 30);
  EXPECT_EQ(shown["stale"], true);
  const std::string metrics = site.Get("/metrics").body;
  EXPECT_NE(metrics.find("kestra_folder_up{folder=\"0\"} 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("kestra_folder_table_age_seconds{folder=\"0\"} " + age + "\n"), std::string::npos);
  EXPECT_NE(metrics.find("kestra_ups_output_voltage_volts{folder=\"0\",index=\"0\""), std::string::npos);
  EXPECT_NE(site.Get("/").body.find("<span class=\"state bad\">agent stopped " + age + " s ago</span>"),
            std::string::npos);
  EXPECT_EQ(site.Get("/units/0/4").status, 200);
}

// What the files say after the snapshot shows in no reply until the next
// one is taken; then in every reply at once.
TEST_F(WebSnapshotTest, EveryReplyShowsTheLatestSnapshotAndOnlyIt) {
  const std::vector<std::string> unitPaths = {"/",         "/fragments/units", "/fragments/units/0/0",
                                              "/units/0/0", "/api/units",       "/metrics"};
  std::vector<std::string> allPaths = unitPaths;
  allPaths.insert(allPaths.end(), {"/fragments/events", "/api/events"});
  WriteFile(folder + "UPSNameList.txt", "before-ups\r\n");
  Site site = MakeSite();
  WriteFile(folder + "UPSNameList.txt", "after-ups\r\n");
  WriteFile(folder + "202605.CSV", testing::ReadFile(folder + "202605.CSV") + "after-ups,2026-05-01 12:00:00,On line\r\n");
  WriteFile(dir.path() + "LastEvent.Txt", testing::ReadFile(dir.path() + "LastEvent.Txt") + "after-ups on line\r\n");
  for (const std::string& path : unitPaths) EXPECT_NE(site.Get(path).body.find("before-ups"), std::string::npos) << path;
  for (const std::string& path : allPaths) EXPECT_EQ(site.Get(path).body.find("after-ups"), std::string::npos) << path;
  site.Refresh();
  for (const std::string& path : unitPaths) EXPECT_EQ(site.Get(path).body.find("before-ups"), std::string::npos) << path;
  for (const std::string& path : allPaths) EXPECT_NE(site.Get(path).body.find("after-ups"), std::string::npos) << path;
}

}  // namespace
}  // namespace kestra::web
