// The monitoring cycle: round robin, counters and the status file.
#include <gtest/gtest.h>

#include <filesystem>

#include "status/ups_status_record.h"
#include "support/agent_fixture.h"

namespace kestra::core {
namespace {

using kestra::testing::ReadFile;
using kestra::testing::WriteFile;

class CycleTest : public kestra::testing::AgentFixture {
 protected:
  Agent& StartWith(const std::vector<std::string>& addresses) {
    WriteLists(addresses, addresses);
    return MakeAgent();
  }
};

TEST_F(CycleTest, EmptyListStaysOnRecordZero) {
  Agent& a = StartWith({});
  Tick(7);
  EXPECT_EQ(a.TickCount, 7u);
  EXPECT_EQ(a.CurrentIndex, 0);
  EXPECT_EQ(a.PollCount[0], 7);
  EXPECT_EQ(a.SuppressCount[0], 5);  // never counted down while the list is empty
  EXPECT_EQ(ReadFile(DataDir() + "DisData.Dat").size(), 5120u);
}

TEST_F(CycleTest, OneUnitCountsItsSuppressionDown) {
  Agent& a = StartWith({"127.0.0.2"});
  std::vector<int> seen;
  for (int i = 0; i < 7; ++i) {
    Tick();
    seen.push_back(a.SuppressCount[0]);
    EXPECT_EQ(a.CurrentIndex, 0);
  }
  EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1, 0, 0, 0}));
}

TEST_F(CycleTest, FiveUnitsAreVisitedInTurn) {
  Agent& a = StartWith({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"});
  std::vector<int> visited;
  for (int i = 0; i < 11; ++i) {
    visited.push_back(a.CurrentIndex);
    Tick();
  }
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0}));
  // Unit 0 was visited before any count-down; the others counted down before each visit.
  EXPECT_EQ(a.SuppressCount[0], 3);
  EXPECT_EQ(a.SuppressCount[1], 2);  // also counted down for the coming twelfth tick
  EXPECT_EQ(a.PollCount[0], 3);
  EXPECT_EQ(a.PollCount[4], 2);
}

TEST_F(CycleTest, PollCountWrapsAt256) {
  Agent& a = StartWith({"127.0.0.2"});
  Tick(255);
  EXPECT_EQ(a.PollCount[0], 255);
  Tick();
  EXPECT_EQ(a.PollCount[0], 0);
}

TEST_F(CycleTest, StatusFileCarriesTheTable) {
  Agent& a = StartWith({"127.0.0.2"});
  Tick();
  a.UpsStatusTable[63].InputVoltage = 0x1234;
  Tick();
  const std::string image = ReadFile(DataDir() + "DisData.Dat");
  ASSERT_EQ(image.size(), 5120u);
  EXPECT_EQ(static_cast<std::uint8_t>(image[63 * 80]), 0x34);
  EXPECT_EQ(static_cast<std::uint8_t>(image[63 * 80 + 1]), 0x12);
}

TEST_F(CycleTest, StatusFileLongerFileKeepsItsTailAndDeletedFileComesBack) {
  Agent& a = StartWith({});
  Tick();
  WriteFile(DataDir() + "DisData.Dat", std::string(6000, 'x'));
  Tick();
  std::string image = ReadFile(DataDir() + "DisData.Dat");
  ASSERT_EQ(image.size(), 6000u);
  EXPECT_EQ(image.substr(5120), std::string(880, 'x'));
  EXPECT_EQ(image[0], '\0');

  std::filesystem::remove(DataDir() + "DisData.Dat");
  Tick();
  EXPECT_EQ(ReadFile(DataDir() + "DisData.Dat").size(), 0u);  // created empty
  Tick();
  EXPECT_EQ(ReadFile(DataDir() + "DisData.Dat").size(), 5120u);
  EXPECT_EQ(a.TickCount, 4u);
}

TEST_F(CycleTest, LockedStatusFileIsSkippedSilently) {
  Agent& a = StartWith({});
  Tick();
  WriteFile(DataDir() + "DisData.Dat", "manager");
  {
    testing::ForeignHold held(DataDir() + "DisData.Dat");
    ASSERT_TRUE(held.held());
    Tick();
  }
  EXPECT_EQ(ReadFile(DataDir() + "DisData.Dat"), "manager");
  EXPECT_EQ(errorText.str(), "");
  Tick();
  EXPECT_EQ(ReadFile(DataDir() + "DisData.Dat").size(), 5120u);
  EXPECT_EQ(a.TickCount, 3u);
}

// A table that cannot be written is said once per episode: the episode ends
// with the next successful write, and the next failure is said again.
TEST_F(CycleTest, StatusFileThatCannotBeWrittenIsReportedOncePerEpisode) {
  const std::string path = DataDir() + "DisData.Dat";
  const std::string report = "cannot write " + path;
  Agent& a = StartWith({"127.0.0.2"});
  Tick();
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);  // something else in its place
  Tick(3);
  EXPECT_EQ(ReportsContaining(report), 1u) << errorText.str();

  std::filesystem::remove(path);
  Tick(2);  // made empty, then written
  EXPECT_EQ(ReadFile(path).size(), 5120u);
  std::filesystem::remove_all(DataDir());  // the working folder gone
  Tick(3);
  EXPECT_EQ(ReportsContaining(report), 2u) << errorText.str();
  EXPECT_EQ(a.PollCount[0], 9) << "every tick ran to its end";
}

}  // namespace
}  // namespace kestra::core
