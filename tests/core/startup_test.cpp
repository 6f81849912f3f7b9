// Start-up: port, folders, status file, lists, settings and texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/agent_fixture.h"

namespace kestra::core {
namespace {

using kestra::testing::ReadFile;
using kestra::testing::WriteFile;

class StartupTest : public kestra::testing::AgentFixture {};

TEST_F(StartupTest, PortAndFolderFromFirstArgument) {
  struct Case {
    std::vector<std::string> arguments;
    std::uint16_t agentPort;
    std::uint16_t boundPort;
  };
  // The port is the first argument cut to its low 16 bits: 70000 − 65536 = 4464, and -1 becomes
  // 65535. A non-number gives port 0, which leaves the endpoint on 2602, and a second argument is
  // ignored.
  const Case cases[] = {
      {{}, 0, 2602},           {{"2603"}, 2603, 2603}, {{"70000"}, 4464, 4464},
      {{"-1"}, 65535, 65535},  {{"abc"}, 0, 2602},     {{"2603", "9"}, 2603, 2603},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    // Cleared for each case, so the check below sees only the binds of this agent.
    endpoint.binds.clear();
    Agent& a = MakeAgent(c.arguments);
    Tick();
    EXPECT_TRUE(a.StartupDone);
    EXPECT_EQ(a.AgentPort, c.agentPort);
    EXPECT_EQ(a.DataDir, DataDir(std::to_string(c.agentPort)));
    EXPECT_TRUE(std::filesystem::is_directory(a.DataDir));
    // The endpoint moves only when the port differs from the one it is on.
    if (!endpoint.binds.empty()) {
      // When a bind took place, the last one went to the expected port.
      EXPECT_EQ(endpoint.binds.back(), c.boundPort);
    }
    EXPECT_EQ(endpoint.port(), c.boundPort);
  }
}

TEST_F(StartupTest, UserPathForms) {
  const std::string root = dir.path() + "root/";
  std::filesystem::create_directories(root);
  struct Case {
    std::optional<std::string> userPath;
    std::string dataRoot;
    std::string separator;
  };
  // The first line of UserPath.dat is the data root, the second the CSV separator, and later lines
  // are ignored. A missing or empty file keeps dir.path(). The root is used as written, so "root"
  // gives the working folder "root0".
  const Case cases[] = {
      {std::nullopt, dir.path(), ""},
      {"", dir.path(), ""},
      {root + "\r\n", root, ""},
      {root + "\r\n;\r\nignored\r\n", root, ";"},
      {root + "\r\n::\r\n", root, "::"},
      {dir.path() + "root\r\n,\r\n", dir.path() + "root", ","},  // no final separator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userPath.value_or("(missing)"));
    // Removed in each round, so a case without a file does not read the file of the case before.
    std::filesystem::remove(dir.path() + "UserPath.dat");
    if (c.userPath) WriteFile(dir.path() + "UserPath.dat", *c.userPath);
    Agent& a = MakeAgent();
    Tick();
    ASSERT_TRUE(a.StartupDone);
    EXPECT_EQ(a.DataRoot, c.dataRoot);
    EXPECT_EQ(a.CsvSeparator, c.separator);
    EXPECT_EQ(a.DataDir, c.dataRoot + "0" + platform::kPathSeparator);
    EXPECT_TRUE(std::filesystem::exists(a.DataDir + "IPList.txt"));
    // The log of an agent started without a console lies beside its working folder.
    EXPECT_EQ(MessageLogPath(dir.path() + "kestra-agent", {}), c.dataRoot + "kestra-agent-0.log");
    // The first argument goes into the log name: with none it is -0, with "2603" it is -2603.
    EXPECT_EQ(MessageLogPath(dir.path() + "kestra-agent", {"2603"}), c.dataRoot + "kestra-agent-2603.log");
  }
}

// A 6000-byte DisData.Dat left from before is emptied by RunStartup and the lists are created
// empty; WriteStatusFile then writes exactly 5120 bytes.
TEST_F(StartupTest, CreatesEmptyListsAndResetsTheStatusFile) {
  std::filesystem::create_directories(DataDir());
  WriteFile(DataDir() + "DisData.Dat", std::string(6000, 'x'));
  Agent& a = MakeAgent();
  a.RunStartup();
  EXPECT_EQ(ReadFile(DataDir() + "DisData.Dat"), "");  // emptied by the start-up
  EXPECT_EQ(ReadFile(DataDir() + "IPList.txt"), "");
  EXPECT_EQ(ReadFile(DataDir() + "UPSNameList.txt"), "");
  a.WriteStatusFile();
  EXPECT_EQ(ReadFile(DataDir() + "DisData.Dat").size(), 5120u);
}

// Empty lines and spaces are kept; unit 2 has no name line and is called by its address.
TEST_F(StartupTest, ListsAreReadAsTheyStand) {
  WriteLists({"127.0.0.2", "", "127.0.0.3"}, {"UPS-A", " spaced "});
  Agent& a = MakeAgent();
  Tick();
  EXPECT_EQ(a.Lists.IPList, (platform::TextLines{"127.0.0.2", "", "127.0.0.3"}));
  EXPECT_EQ(a.UnitName(1), " spaced ");
  EXPECT_EQ(a.UnitName(2), "127.0.0.3");  // no name line: the address serves
}

TEST_F(StartupTest, OnlyTheFirst64EntriesAreUnits) {
  std::vector<std::string> addresses;
  for (int i = 0; i < 70; ++i) addresses.push_back("127.0.1." + std::to_string(i));
  WriteLists(addresses, addresses);
  Agent& a = MakeAgent();
  Tick(3);
  EXPECT_EQ(a.UnitCount(), 64u);
  EXPECT_EQ(a.FindUnit("127.0.1.64"), std::nullopt);
  const std::string reported = errorText.str();
  const std::string line = "IPList.txt holds 70 lines; only the first 64 are watched";
  EXPECT_NE(reported.find(line), std::string::npos) << reported;
  EXPECT_EQ(reported.find(line), reported.rfind(line));  // reported once
}

// While the start-up fails, TickCount stays 0. Once the root exists, the next tick finishes the
// start-up, counts as tick 1 and writes the status file.
TEST_F(StartupTest, FailedStartupRunsAgainFromTheBeginning) {
  const std::string root = dir.path() + "later/";
  WriteFile(dir.path() + "UserPath.dat", root + "\r\n");  // the data root does not exist yet
  Agent& a = MakeAgent();
  Tick(3);
  EXPECT_FALSE(a.StartupDone);
  EXPECT_EQ(a.TickCount, 0u);
  const std::string reported = errorText.str();
  EXPECT_NE(reported.find("start-up cannot complete: cannot create the working folder " + root + "0" +
                          platform::kPathSeparator + " (the folder " + root +
                          " does not exist); retrying every second"),
            std::string::npos)
      << reported;
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1);  // not repeated every tick

  std::filesystem::create_directories(root);
  Tick();
  EXPECT_TRUE(a.StartupDone);
  EXPECT_EQ(a.TickCount, 1u);
  EXPECT_EQ(ReadFile(root + "0/DisData.Dat").size(), 5120u);
}

// Without English.txt the start-up waits and names the file; once the file is written, the next
// tick completes it.
TEST_F(StartupTest, MissingLanguageFileHoldsTheStartup) {
  std::filesystem::remove(dir.path() + "English.txt");
  Agent& a = MakeAgent();
  Tick(2);
  EXPECT_FALSE(a.StartupDone);
  EXPECT_NE(errorText.str().find("English.txt"), std::string::npos);
  WriteLanguageFile();
  Tick();
  EXPECT_TRUE(a.StartupDone);
  EXPECT_EQ(a.MessageCatalogue.Text("Sta20"), "Sta20 text");
}

// A port that cannot be bound throws from the first tick instead of being retried.
TEST_F(StartupTest, UnbindablePortIsFatal) {
  endpoint.failBind = true;
  Agent& a = MakeAgent({"2603"});
  EXPECT_THROW(a.OnTick(), FatalError);
}

}  // namespace
}  // namespace kestra::core
