// What the agent says at its start and on a reload request: each line once,
// warnings for start settings that lead somewhere unexpected.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/version.h"
#include "support/agent_fixture.h"
#include "golden_replies.h"

namespace kestra::core {
namespace {

using kestra::testing::WriteFile;

// Adds to the agent fixture a way to read the captured notices as bare messages.
class StartNoticesTest : public kestra::testing::AgentFixture {
 protected:
  std::vector<std::string> NoticeLines() const {
    std::vector<std::string> lines;
    std::istringstream text(noticeText.str());
    // 14 is the length of "kestra-agent: ", so only the text after that prefix is kept.
    for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find("kestra-agent: ") + 14));
    return lines;
  }
};

// The start-up line naming port, data root and working folder comes first. The monitoring line
// follows, with the listed count and the language file. Three ticks add neither line again.
TEST_F(StartNoticesTest, SaysWhereItWorksOnceAndWhenMonitoringStarts) {
  WriteLists({"127.0.0.2", "127.0.0.3"}, {"A", "B"});
  MakeAgent();
  Tick(3);
  EXPECT_EQ(NoticeLines(), (std::vector<std::string>{
                               std::string("kestra-agent ") + platform::kVersion + ": UDP port 2602, data root \"" +
                                   dir.path() + "\", working folder \"" + DataDir() + "\"",
                               "monitoring starts: 2 units listed in " + DataDir() + "IPList.txt, language file \"" +
                                   dir.path() + "English.txt\""}));
  EXPECT_EQ(errorText.str(), "");
}

TEST_F(StartNoticesTest, WarnsOfSettingsThatLeadSomewhereUnexpected) {
  std::filesystem::create_directories(dir.path() + "root/");
  const std::string sep(1, platform::kPathSeparator);  // what the agent puts after the port
  // For 69137 the low 16 bits are 69137 - 65536 = 3601, so the port and folder are 3601. 65536
  // leaves 0, which listens on the default 2602 but uses folder root/0, just as the argument "0"
  // does without a warning. A root without a trailing separator is joined straight to the port
  // (root2603), and blanks stay in the folder name.
  const struct {
    std::string userPathRoot;
    std::vector<std::string> arguments;
    std::vector<std::string> warnings;
  } cases[] = {
      {dir.path() + "root/", {"2603"}, {}},
      {dir.path() + "root/", {}, {}},
      {dir.path() + "root/", {"69137"},
       {"warning: the first argument \"69137\" is not a port number from 1 to 65535; its low 16 bits are taken: "
        "listening on UDP port 3601, working folder \"" + dir.path() + "root/3601" + sep +
        "\" (for the usage: kestra-agent --help)"}},
      {dir.path() + "root/", {"0"}, {}},  // the default's folder, as the demo starts it
      {dir.path() + "root/", {"65536"},
       {"warning: the first argument \"65536\" is not a port number from 1 to 65535; its low 16 bits are taken: "
        "listening on UDP port 2602, working folder \"" + dir.path() + "root/0" + sep +
        "\" (for the usage: kestra-agent --help)"}},
      {dir.path() + "root/", {"kestra"},
       {"warning: the first argument \"kestra\" is no port number: listening on UDP port 2602, "
        "working folder \"" + dir.path() + "root/0" + sep + "\" (for the usage: kestra-agent --help)"}},
      {dir.path() + "root/", {"-h"},
       {"warning: the first argument \"-h\" is no port number: listening on UDP port 2602, "
        "working folder \"" + dir.path() + "root/0" + sep + "\" (for the usage: kestra-agent --help)"}},
      {dir.path() + "root", {"2603"},
       {"warning: the data root \"" + dir.path() + "root\" (first line of UserPath.dat) does not end with " + sep + ": the "
        "port is appended to it, working folder \"" + dir.path() + "root2603" + sep + "\""}},
      {dir.path() + "root/ ", {"2603"},
       {"warning: the data root \"" + dir.path() + "root/ \" (first line of UserPath.dat) does not end with " + sep + ": "
        "the port is appended to it, working folder \"" + dir.path() + "root/ 2603" + sep + "\"",
        "warning: the data root \"" + dir.path() + "root/ \" (first line of UserPath.dat) has leading or trailing "
        "blanks, which are part of the folder name: working folder \"" + dir.path() + "root/ 2603" + sep + "\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userPathRoot + " " + (c.arguments.empty() ? "(none)" : c.arguments[0]));
    // CRLF ends the first line, so the trailing blank of "root/ " stays part of the root.
    WriteFile(dir.path() + "UserPath.dat", c.userPathRoot + "\r\n,\r\n");
    // The notice text is emptied so that each case sees only its own lines.
    noticeText.str("");
    notices.ClearPrefix("");
    MakeAgent(c.arguments);
    Tick(2);
    // Every case, including the warned ones, still completes start-up.
    EXPECT_TRUE(agent->StartupDone);
    std::vector<std::string> warnings = NoticeLines();
    // Start-up information lines are dropped so that only warnings are compared.
    std::erase_if(warnings, [](const std::string& line) { return !line.starts_with("warning: "); });
    EXPECT_EQ(warnings, c.warnings);
  }
}

// Without the language file, start-up reports only once over three ticks that it retries each
// second. Once the file is back, the next tick says the monitoring line.
TEST_F(StartNoticesTest, StartupThatCannotCompleteSaysWhatIsMissingOnce) {
  std::filesystem::remove(dir.path() + "English.txt");
  MakeAgent();
  Tick(3);
  EXPECT_EQ(ReportsContaining("start-up cannot complete: cannot read language file " + dir.path() +
                              "English.txt; retrying every second"),
            1u)
      << errorText.str();
  // Only the line about where the agent works has been said so far.
  EXPECT_EQ(NoticeLines().size(), 1u) << "no monitoring line yet";
  WriteLanguageFile();
  Tick();
  // 18 is the length of "monitoring starts:".
  EXPECT_EQ(NoticeLines().back().substr(0, 18), "monitoring starts:");
}

// SIGHUP asks for the work of mailbox codes 1 and 3 at the next tick.
TEST_F(StartNoticesTest, ReloadRequestReadsListsAndSettingsAtTheNextTick) {
  WriteLists({"127.0.0.2", "127.0.0.3"}, {"A", "B"});
  Agent& a = MakeAgent();
  Tick(2);
  // The unit kind and the counters are set so that the reload can be seen to reset the kind.
  a.Record(0).DeviceKind = status::kKindVex;
  a.SuppressCount.fill(0);
  WriteLists({"127.0.0.4"}, {"C"});
  // With the name list gone, the first reload fails and the two old entries stay.
  std::filesystem::remove(DataDir() + "UPSNameList.txt");

  // The request only says its line; the lists are read at the next tick.
  a.RequestReload();
  EXPECT_EQ(NoticeLines().back(), "SIGHUP: the lists and unit settings are read again at the next tick");
  Tick();
  EXPECT_EQ(a.Lists.IPList.size(), 2u) << "a list that cannot be read leaves the current lists";
  // The request stays pending after the failed read, so the next tick tries again.
  EXPECT_TRUE(a.ReloadRequested);

  WriteLists({"127.0.0.4"}, {"C"});
  Tick();
  // The flag clears only once both lists have been read.
  EXPECT_FALSE(a.ReloadRequested);
  EXPECT_EQ(a.Lists.IPList, platform::TextLines{"127.0.0.4"});
  EXPECT_EQ(a.UnitName(0), "C");
  EXPECT_EQ(a.Record(0).DeviceKind, status::kKindUnknown);
  EXPECT_TRUE(std::filesystem::exists(DataDir() + "127.0.0.4/KESTRA.ini")) << "unit settings loaded";

  // A new request after the earlier one was served says its line again.
  a.RequestReload();
  const std::vector<std::string> lines = NoticeLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "SIGHUP: the lists and unit settings are read again at the next tick"),
            2)
      << "every request has its line";
}

// A storm of SIGHUPs while a reload waits: one line, one reload at the next tick.
TEST_F(StartNoticesTest, ReloadRequestsWhileOneWaitsSayNothingMore) {
  WriteLists({"127.0.0.2"}, {"A"});
  Agent& a = MakeAgent();
  Tick(2);
  WriteLists({"127.0.0.3"}, {"B"});
  const std::size_t before = NoticeLines().size();
  // Ten thousand requests while one is pending add a single notice line.
  for (int i = 0; i < 10'000; ++i) a.RequestReload();
  EXPECT_EQ(NoticeLines().size(), before + 1);

  Tick();
  EXPECT_EQ(a.Lists.IPList, platform::TextLines{"127.0.0.3"});
  // Lists changed after the reload are not read, which shows the signals became one reload.
  WriteLists({"127.0.0.4"}, {"C"});
  Tick();
  EXPECT_EQ(a.Lists.IPList, platform::TextLines{"127.0.0.3"}) << "reloaded once, not once per signal";
  EXPECT_EQ(NoticeLines().size(), before + 1);
}

// A reload asked for through the mailbox is said as one asked for by SIGHUP;
// a unit registered is said with its address and index.
TEST_F(StartNoticesTest, SaysWhenTheMailboxReloadsAndWhenAUnitIsRegistered) {
  WriteLists({"127.0.0.2", "127.0.0.3"}, {"A", "B"});
  Agent& a = MakeAgent();
  Tick();
  const std::string mailbox = DataDir() + "Cmdbuffer.Dat";
  // Codes 1, 3 and 1 are each posted as an eight-byte mailbox, one per tick, and each one, the
  // repeat included, gets its own line.
  for (const char code : {'\1', '\3', '\1'}) {
    WriteFile(mailbox, std::string(1, code) + std::string(7, '\0'));
    Tick();
  }
  // The same unlisted address answers twice but is registered once, at index 2, the next after the
  // two listed units.
  a.OnDatagram(kestra::testing::kFullPollReply, "127.0.0.9");
  a.OnDatagram(kestra::testing::kFullPollReply, "127.0.0.9");
  std::vector<std::string> lines = NoticeLines();
  lines.erase(lines.begin(), lines.begin() + 2);  // where it works, monitoring starts
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Cmdbuffer.Dat code 1: the lists and unit settings are read again, 2 units listed",
                       "Cmdbuffer.Dat code 3: the unit settings are read again",
                       "Cmdbuffer.Dat code 1: the lists and unit settings are read again, 2 units listed",
                       "unit 2 registered: 127.0.0.9 answered and was not listed in " + DataDir() + "IPList.txt"}));
}

}  // namespace
}  // namespace kestra::core
