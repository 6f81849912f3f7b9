// Unknown SNMP and VEX senders added to the station lists by the intake.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/text_lines.h"
#include "responses/intake_fixture.h"
#include "support/small_tmpfs.h"

namespace kestra::testing {
namespace {

using platform::TextLines;
using status::UpsStatusRecord;

class RegistrationTest : public IntakeTest {
 protected:
  TextLines ListFile(const std::string& name) const { return platform::ParseLines(ReadFile(DataDir() + name)); }
};

TEST_F(RegistrationTest, SixtyFourthUnitIsAddedThenTheListIsFull) {
  for (const auto& datagram : {std::span<const std::uint8_t>(kFullPollReply),
                               std::span<const std::uint8_t>(kVexStatusReport)}) {
    Start(Units(63));
    Receive(datagram);
    TextLines expected = Units(63);
    expected.push_back(kSender);
    EXPECT_EQ(agent->Lists.IPList, expected);
    EXPECT_EQ(agent->Lists.UPSNameList, expected);
    EXPECT_EQ(ListFile("IPList.txt"), expected);
    EXPECT_EQ(ListFile("UPSNameList.txt"), expected);
    EXPECT_TRUE(platform::FileExists(DataDir() + kSender + "/KESTRA.ini")) << "settings reloaded";
    EXPECT_NE(agent->Record(63).BatteryDate, 0);
    EXPECT_EQ(agent->Record(63).InputVoltage, 230);

    const auto table = agent->UpsStatusTable;
    Receive(datagram, "127.0.0.6");
    EXPECT_EQ(agent->Lists.IPList.size(), 64u);
    EXPECT_EQ(ListFile("IPList.txt").size(), 64u);
    EXPECT_EQ(agent->UpsStatusTable, table) << "nothing written for a sender beyond 64";
  }
}

TEST_F(RegistrationTest, NewSnmpSenderIsDecodedButNotClassified) {
  Start(Units(1));
  agent->Record(1) = UpsStatusRecord{};
  agent->Record(1).DeviceKind = 2;  // left over from a unit listed before
  Receive(kFullPollReply);
  UpsStatusRecord expected = FullPollRecord();
  expected.DeviceKind = 2;
  expected.LastHeard = Now();
  expected.BatteryDate = agent->Record(1).BatteryDate;  // set by the settings reload
  EXPECT_EQ(agent->Record(1), expected);
}

TEST_F(RegistrationTest, NewVexSenderIsClassifiedButNotHeardYet) {
  Start(Units(1));
  Receive(kVexStatusReport);
  EXPECT_EQ(agent->Record(1).DeviceKind, 1);
  EXPECT_EQ(agent->Record(1).OutputVoltage, 229);
  EXPECT_EQ(agent->Record(1).LastHeard, 0.0);

  Receive(kVexStatusReport);
  EXPECT_EQ(agent->Lists.IPList.size(), 2u);
  EXPECT_EQ(agent->Record(1).LastHeard, Now());
}

TEST_F(RegistrationTest, SecondDatagramFindsTheNewSenderListed) {
  Start(Units(1));
  Receive(kFullPollReply);
  clock.AdvanceSeconds(1);
  Receive(kFullPollReply);
  EXPECT_EQ(agent->Lists.IPList.size(), 2u);
  EXPECT_EQ(ListFile("IPList.txt").size(), 2u);
  EXPECT_EQ(agent->Record(1).LastHeard, Now());
}

TEST_F(RegistrationTest, HostNamesAndSpacedLinesNeverMatch) {
  const TextLines listed{"ups-east.example", " 127.0.0.5", "127.0.0.5 "};
  Start(listed);
  Receive(kFullPollReply);
  EXPECT_EQ(agent->Lists.IPList.size(), 4u);
  EXPECT_EQ(agent->Lists.IPList[3], kSender);
  EXPECT_EQ(agent->Record(3).InputVoltage, 230);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(agent->Record(i).InputVoltage, 0) << i;
}

TEST_F(RegistrationTest, SenderListedPastTheSixtyFourthLineHasNoRecord) {
  Start(Units(64), /*trace=*/true);
  agent->Lists.IPList.push_back(kSender);
  agent->Lists.UPSNameList.push_back(kSender);
  const auto table = agent->UpsStatusTable;
  Receive(kFullPollReply);
  Receive(kVexStatusReport);
  Receive(ProbeAnswer("UPS velmora"));
  EXPECT_EQ(agent->UpsStatusTable, table);
  EXPECT_EQ(agent->Lists.IPList.size(), 65u);
  EXPECT_EQ(platform::ParseLines(ReadFile(TracePath())).size(), 3u * 2u) << "only traced, no summary";
}

TEST_F(RegistrationTest, NameListIsPaddedButNeverCut) {
  StartNamed({"127.0.1.1", "127.0.1.2"}, {"East"});
  Receive(kFullPollReply);
  EXPECT_EQ(agent->Lists.UPSNameList, (TextLines{"East", "127.0.1.2", kSender}));
  EXPECT_EQ(ListFile("UPSNameList.txt"), agent->Lists.UPSNameList);

  // Names the manager wrote past the last address stay; the sender's follows them.
  StartNamed({"127.0.1.1"}, {"Alpha", "Beta", "Gamma"});
  Receive(kFullPollReply);
  EXPECT_EQ(agent->Lists.UPSNameList, (TextLines{"Alpha", "Beta", "Gamma", kSender}));
  EXPECT_EQ(ListFile("UPSNameList.txt"), agent->Lists.UPSNameList);
  EXPECT_EQ(ListFile("IPList.txt"), (TextLines{"127.0.1.1", kSender}));
}

// Only 64 names can name a unit, but a save writes back every line the manager wrote.
TEST_F(RegistrationTest, NameListLongerThanTheTableKeepsEveryLine) {
  TextLines names;
  for (int i = 1; i <= 70; ++i) names.push_back("Name " + std::to_string(i));
  StartNamed({"127.0.1.1"}, names);
  Receive(kFullPollReply);
  TextLines expected = names;
  expected.push_back(kSender);
  EXPECT_EQ(ListFile("UPSNameList.txt"), expected);
  EXPECT_EQ(agent->UnitName(1), "Name 2") << "the new unit shows the name on its line";
  EXPECT_EQ(ReportsContaining("only the first 64"), 0u) << errorText.str();
}

TEST_F(RegistrationTest, UnwritableListKeepsTheUnitAndIsWrittenWholeNextTime) {
  Start(Units(1));
  {
    const auto held = platform::LockedFile::Open(DataDir() + "IPList.txt", platform::LockedFile::Mode::kWrite);
    ASSERT_TRUE(held.ok());
    Receive(kFullPollReply);
  }
  EXPECT_NE(errorText.str().find("cannot write " + DataDir() + "IPList.txt"), std::string::npos);
  EXPECT_EQ(agent->Lists.IPList, (TextLines{"127.0.1.1", kSender}));
  EXPECT_EQ(agent->Lists.UPSNameList, agent->Lists.IPList);
  EXPECT_EQ(ListFile("IPList.txt"), Units(1));
  EXPECT_EQ(agent->Record(1).InputVoltage, 230) << "decoded all the same";

  Receive(kFullPollReply, "127.0.0.6");
  EXPECT_EQ(ListFile("IPList.txt"), (TextLines{"127.0.1.1", kSender, "127.0.0.6"}));
}

// A save on a full disk leaves every line of the list whole, is reported
// once, and the unit stays registered; the next registration with room
// writes the whole lists. The manager wrote the name file with LF line ends
// and filled its first page exactly: the saved text, with CR LF, needs room
// the disk no longer has, and its first page differs from the old one.
TEST_F(RegistrationTest, ListSaveOnAFullDiskLeavesTheOldLinesWhole) {
  SmallTmpfs disk(DataDir(), "64k");
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  const TextLines names{"Alpha", "Beta", std::string(4096 - 6 - 5 - 1, 'G')};
  WriteLists({"127.0.1.1"}, {});
  const std::string nameFile = "Alpha\nBeta\n" + names[2] + "\n";
  ASSERT_EQ(nameFile.size(), 4096u);
  WriteFile(DataDir() + "UPSNameList.txt", nameFile);
  MakeAgent();
  Tick();
  ASSERT_TRUE(disk.Fill());

  Receive(kFullPollReply);
  Receive(kFullPollReply, "127.0.0.6");
  EXPECT_EQ(ReadFile(DataDir() + "UPSNameList.txt"), nameFile);
  EXPECT_EQ(ReportsContaining("cannot write " + DataDir() + "UPSNameList.txt"), 1u) << errorText.str();
  EXPECT_EQ(agent->Lists.IPList, (TextLines{"127.0.1.1", kSender, "127.0.0.6"}));
  EXPECT_EQ(agent->Record(1).InputVoltage, 230) << "decoded all the same";

  disk.Free();
  Receive(kFullPollReply, "127.0.0.7");
  TextLines expected = names;
  for (const char* sender : {kSender, "127.0.0.6", "127.0.0.7"}) expected.push_back(sender);
  EXPECT_EQ(ListFile("UPSNameList.txt"), expected);
  EXPECT_EQ(ListFile("IPList.txt"), agent->Lists.IPList);
}

// A file where the new unit's folder belongs: the unit is registered,
// decoded and traced all the same, without settings, and reported once.
TEST_F(RegistrationTest, UnitFolderThatCannotBeMadeSkipsOnlyItsSettings) {
  Start(Units(1), /*trace=*/true);
  WriteFile(DataDir() + kSender, "a file where the unit's folder belongs");
  Receive(kVexStatusReport);
  Receive(kVexStatusReport);
  EXPECT_EQ(agent->Lists.IPList, (TextLines{"127.0.1.1", kSender}));
  EXPECT_EQ(agent->Record(1).DeviceKind, 1);
  EXPECT_EQ(agent->Record(1).BatteryDate, 0) << "no settings";
  EXPECT_EQ(ReadFile(DataDir() + kSender), "a file where the unit's folder belongs");
  EXPECT_EQ(platform::ParseLines(ReadFile(TracePath())).size(), 2u * 2u);
  EXPECT_EQ(ReportsContaining("cannot create folder " + DataDir() + kSender), 1u) << errorText.str();
  EXPECT_EQ(ReportsContaining("not fully handled"), 0u);
}

}  // namespace
}  // namespace kestra::testing
