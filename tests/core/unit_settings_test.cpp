// KESTRA.ini per unit: recording switch and battery date.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/agent_fixture.h"

namespace kestra::core {
namespace {

using kestra::testing::ReadFile;
using kestra::testing::WriteFile;

class UnitSettingsTest : public kestra::testing::AgentFixture {
 protected:
  // Starts one unit on 1 May 2024 (day 45413) with the given KESTRA.ini, if any.
  Agent& StartWithIni(const std::optional<std::string>& ini) {
    WriteLists({"127.0.0.2"}, {"UPS-A"});
    if (ini) {
      std::filesystem::create_directories(UnitFolder());
      WriteFile(IniPath(), *ini);
    }
    Agent& a = MakeAgent();
    Tick();
    return a;
  }
  std::string UnitFolder() const { return DataDir() + "127.0.0.2/"; }
  std::string IniPath() const { return UnitFolder() + "KESTRA.ini"; }
};

TEST_F(UnitSettingsTest, MissingFileGetsABatteryDateThreeYearsAhead) {
  Agent& a = StartWithIni(std::nullopt);
  EXPECT_EQ(a.RecordSetting[0].Enable, 0);
  EXPECT_EQ(a.UpsStatusTable[0].BatteryDate, 46508);  // 1 May 2027
  EXPECT_EQ(ReadFile(IniPath()), "[Setting]\r\nBatteryDate=46508\r\n\r\n");
}

TEST_F(UnitSettingsTest, ValuesKeepTheirLowBits) {
  struct Case {
    std::string ini;
    std::uint8_t enable;
    std::uint16_t batteryDate;
    bool rewritten;
  };
  const Case cases[] = {
      {"[Record]\r\nEnable=257\r\n[Setting]\r\nBatteryDate=70000\r\n", 1, 4464, false},
      {"[Record]\r\nEnable=2\r\n[Setting]\r\nBatteryDate=65536\r\n", 2, 46508, true},
      {"[record]\r\nenable=1\r\n[SETTING]\r\nbatterydate=45000\r\n", 1, 45000, false},
      {"[Record]\r\nEnable=yes\r\n[Setting]\r\nBatteryDate=soon\r\n", 0, 46508, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    Agent& a = StartWithIni(c.ini);
    EXPECT_EQ(a.RecordSetting[0].Enable, c.enable);
    EXPECT_EQ(a.UpsStatusTable[0].BatteryDate, c.batteryDate);
    EXPECT_EQ(ReadFile(IniPath()) != c.ini, c.rewritten);
  }
}

TEST_F(UnitSettingsTest, RewriteKeepsSectionsAndUnknownKeysButNotComments) {
  StartWithIni(
      "; written by the manager\r\n[Record]\r\nEnable=1\r\nInterval=60\r\n\r\n"
      "[Setting]\r\nBatteryDate=0\r\nModel=X\r\n[Extra]\r\nKey=Value\r\n");
  EXPECT_EQ(ReadFile(IniPath()),
            "[Record]\r\nEnable=1\r\nInterval=60\r\n\r\n"
            "[Setting]\r\nBatteryDate=46508\r\nModel=X\r\n\r\n"
            "[Extra]\r\nKey=Value\r\n\r\n");
}

TEST_F(UnitSettingsTest, EmptyListReadsNothing) {
  WriteLists({}, {});
  MakeAgent();
  Tick();
  EXPECT_EQ(platform::ListFolder(DataDir()).size(), 3u);  // the two lists and DisData.Dat
}

TEST_F(UnitSettingsTest, ShrunkListLeavesFormerUnitsAlone) {
  Agent& a = StartWithIni(std::nullopt);
  a.Lists.IPList = {"127.0.0.3"};
  a.RecordSetting[1].Enable = 1;
  a.UpsStatusTable[1].BatteryDate = 777;
  a.LoadUnitSettings();
  EXPECT_EQ(a.UpsStatusTable[0].BatteryDate, 46508);  // unit 0 is now 127.0.0.3, new file
  EXPECT_TRUE(std::filesystem::exists(DataDir() + "127.0.0.3/KESTRA.ini"));
  EXPECT_EQ(a.RecordSetting[1].Enable, 1);
  EXPECT_EQ(a.UpsStatusTable[1].BatteryDate, 777);
}

TEST_F(UnitSettingsTest, AddressesThatCannotNameAFolderAreSkipped) {
  WriteLists({"", ".", "..", "../escape", "127.0.0.2"}, {});
  Agent& a = MakeAgent();
  a.UpsStatusTable[3].BatteryDate = 42;
  Tick(3);
  ASSERT_TRUE(a.StartupDone);
  EXPECT_EQ(a.UpsStatusTable[3].BatteryDate, 42);  // kept
  EXPECT_EQ(a.UpsStatusTable[4].BatteryDate, 46508);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "escape"));
  EXPECT_FALSE(std::filesystem::exists(DataDir() + "KESTRA.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "KESTRA.ini"));
  // Once each; the request step reports these addresses on lines of its own.
  EXPECT_EQ(ReportsContaining("cannot name a folder"), 4u) << errorText.str();
}

// The names of DataDir's own files, whether or not the file is there yet,
// ignoring letter case; names merely like them are folders as any other.
TEST(FolderNameTest, NamesOfTheWorkingFolderFilesAreRefused) {
  const struct {
    const char* name;
    const char* problem;  // empty: a usable folder name
  } cases[] = {
      {"Cmdbuffer.Dat", "cannot name a folder: the working folder's file Cmdbuffer.Dat has that name"},
      {"CMDBUFFER.dat", "cannot name a folder: the working folder's file Cmdbuffer.Dat has that name"},
      {"disdata.dat", "cannot name a folder: the working folder's file DisData.Dat has that name"},
      {"IPList.txt", "cannot name a folder: the working folder's lists and trace files end in .txt"},
      {"upsnamelist.TXT", "cannot name a folder: the working folder's lists and trace files end in .txt"},
      {"127.0.0.9.txt", "cannot name a folder: the working folder's lists and trace files end in .txt"},
      {".txt", "cannot name a folder: the working folder's lists and trace files end in .txt"},
      {"202405.CSV", "cannot name a folder: the working folder's monthly event files are named so"},
      {"199912.csv", "cannot name a folder: the working folder's monthly event files are named so"},
      {"../escape", "cannot name a folder"},
      {"", "cannot name a folder"},
      {"127.0.0.9", ""},
      {"20240501.CSV", ""},
      {"2024a5.CSV", ""},
      {"202405.CSV.old", ""},
      {"Cmdbuffer.Dat2", ""},
      {"txt", ""},
      {"KESTRA.ini", ""},  // a unit folder's file, not DataDir's
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderNameProblem(c.name), c.problem) << c.name;
    EXPECT_EQ(IsUsableFolderName(c.name), *c.problem == '\0') << c.name;
  }
}

// Entries whose folder cannot be made or may not be made: one longer than the
// file system allows, files of DataDir in the way, and names of DataDir's own
// files, there or not yet (a folder of that name would keep the manager's
// mailbox from being made). The start-up completes, that unit gets no folder
// and no settings and is reported once, and the units around it are monitored.
TEST_F(UnitSettingsTest, UnitFolderThatCannotBeMadeSkipsOnlyThatUnit) {
  struct Case {
    std::string entry;
    std::string fileInTheWay;  // the manager's or an earlier trace's; empty when the agent makes it
    bool polled;               // an IPv4 address: polled all the same
    bool refusedByName = true;  // a name of DataDir's files, never tried as a folder
  };
  const Case cases[] = {
      {std::string(300, '7'), "", false, false},
      {"IPList.txt", "", false},
      {"DisData.Dat", "", false},
      {"Cmdbuffer.Dat", std::string(8, '\0'), false},
      {"cmdbuffer.dat", "", false},
      {"202405.CSV", "", false},
      {"127.0.0.9.txt", "2024-05-01 09:05:07\r\n", false},
      {"127.0.0.4", "a file", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.substr(0, 20));
    WriteLists({"127.0.0.2", c.entry, "127.0.0.3"}, {});
    if (!c.fileInTheWay.empty()) WriteFile(DataDir() + c.entry, c.fileInTheWay);
    const std::string listBefore = ReadFile(DataDir() + "IPList.txt");
    errorText.str("");
    endpoint.sent.clear();
    Agent& a = MakeAgent();
    Tick(4);
    ASSERT_TRUE(a.StartupDone);
    EXPECT_EQ(a.TickCount, 4u);
    EXPECT_EQ(ReadFile(DataDir() + "DisData.Dat").size(), 5120u);
    EXPECT_EQ(a.UpsStatusTable[1].BatteryDate, 0) << "no settings";
    EXPECT_EQ(a.UpsStatusTable[2].BatteryDate, 46508);
    EXPECT_TRUE(std::filesystem::exists(DataDir() + "127.0.0.3/KESTRA.ini"));
    EXPECT_FALSE(platform::FolderExists(DataDir() + c.entry));
    if (!c.fileInTheWay.empty()) {
      EXPECT_EQ(ReadFile(DataDir() + c.entry), c.fileInTheWay);
    }
    EXPECT_EQ(ReadFile(DataDir() + "IPList.txt"), listBefore);
    const std::string report = c.refusedByName ? "address \"" + c.entry + "\" cannot name a folder: "
                                               : "cannot create folder " + DataDir() + c.entry;
    EXPECT_EQ(ReportsContaining(report), 1u) << errorText.str();

    std::vector<std::string> hosts;
    for (const auto& datagram : endpoint.sent) hosts.push_back(datagram.host);
    std::vector<std::string> expected{"127.0.0.2", "127.0.0.3", "127.0.0.2"};
    if (c.polled) expected = {"127.0.0.2", c.entry, "127.0.0.3", "127.0.0.2"};
    EXPECT_EQ(hosts, expected);
  }
}

// A unit that gets no folder has no settings: it is not recorded with the
// switch of the unit that held its index before.
TEST_F(UnitSettingsTest, UnitWithoutSettingsIsNotRecorded) {
  WriteLists({"127.0.0.2", "127.0.0.3"}, {});
  Agent& a = MakeAgent();
  Tick();
  a.RecordSetting[1].Enable = 1;  // as loaded for 127.0.0.3
  WriteFile(DataDir() + "127.0.0.4", "a file where the unit's folder belongs");
  a.Lists.IPList = {"127.0.0.2", "127.0.0.4"};
  a.LoadUnitSettings();
  EXPECT_EQ(a.RecordSetting[1].Enable, 0);

  a.SuppressCount.fill(0);
  a.Record(1).LastHeard = platform::DateTimeNumber(clock.Now());
  a.CurrentIndex = 1;
  a.RecordMeasurements();
  EXPECT_EQ(ReportsContaining("measurements of unit"), 0u) << errorText.str();
  EXPECT_EQ(ReadFile(DataDir() + "127.0.0.4"), "a file where the unit's folder belongs");
}

}  // namespace
}  // namespace kestra::core
