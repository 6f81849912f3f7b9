// Faults a server really has, injected into the real kestra-agent while it
// monitors a kestra-sim unit over loopback, then taken away. Each case checks
// that the agent keeps running (or says clearly why it cannot go on), that
// what it had written stays as it was, and that monitoring resumes by itself
// within a few ticks, with at most one report on stderr per episode.
//
// Each case has a lane of its own: a slot from 16 on and one of the slot's
// four agent ports, its units at 127.T.S.(16 x lane + 2), ...
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "golden_replies.h"
#include "requests/mailbox_file.h"
#include "integration/harness.h"
#include "platform/files.h"
#include "status/status_file.h"
#include "support/small_tmpfs.h"

namespace kestra::integration {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A test name from a case's description: letters and digits kept, the rest '_'.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  std::string name = param.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

struct Lane {
  int slot;
  int lane;
  std::uint16_t Port() const { return Slot{slot}.AgentPort(lane); }
  std::string Unit(int i = 0) const { return Slot{slot}.Address(16 * lane + i); }
};

constexpr auto kResumeLimit = 15s;
constexpr auto kFaultTime = 4s;  // a few ticks with the fault in place

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = WhyNoPrivilegedPorts(); !why.empty()) GTEST_SKIP() << why;
  }

  // Lists one vendor-card unit with recording on, starts it and the agent,
  // and waits until the unit is live.
  void Start(const Lane& lane) {
    lane_ = lane;
    PrepareUnit();
    StartPrepared();
    ASSERT_TRUE(WaitLive()) << "the unit never came live";
  }

  void PrepareUnit() {
    workspace_.WriteLists(lane_.Port(), {lane_.Unit()}, {"card"});
    fs::create_directories(UnitFolder());
    WriteText(UnitFolder() + "KESTRA.ini", "[Record]\r\nEnable=1\r\n\r\n[Setting]\r\nBatteryDate=50000\r\n\r\n");
  }

  // Starts the units of `scenario_` (the first on the lane's unit address,
  // the others on the next ones) and the agent.
  void StartPrepared(const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> addresses;
    for (int i = 0; i < unitsInScenario_; ++i) addresses.push_back(lane_.Unit(i));
    workspace_.StartSimulator(scenario_, addresses);
    agent_ = &workspace_.StartAgent(lane_.Port(), wrapper);
  }

  std::string Folder() const { return workspace_.Folder(lane_.Port()); }
  std::string UnitFolder() const { return Folder() + lane_.Unit() + "/"; }
  std::string MonthFolderNow() const { return UnitFolder() + std::to_string(std::stoi(LocalNow("%m"))); }
  std::string DailyFileName() const { return LocalNow("%Y%m%d.CSV"); }
  std::string DailyFilePath() const { return MonthFolderNow() + "/" + DailyFileName(); }
  std::string MonthlyEventPath() const { return Folder() + LocalNow("%Y%m.CSV"); }
  std::string LastEventPath() const { return workspace_.DataRoot() + "LastEvent.Txt"; }
  std::string StatusPath() const { return Folder() + status::kStatusFileName; }

  static std::string LocalNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
  }

  // Recording has written a data line below its header: the unit is heard
  // and the start-up's suppression of events is over.
  bool WaitForDataLine() const {
    return WaitUntil([&] { return ReadLines(DailyFilePath()).size() >= 2; }, kResumeLimit);
  }

  // The record of `unit` as DisData.Dat holds it, whatever the list files say.
  status::UpsStatusRecord TableRecord(std::size_t unit) const {
    status::UpsStatusTable table{};
    std::string error;
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (status::ReadStatusTable(Folder(), table, error) != platform::OpenStatus::kBusy) break;
      std::this_thread::sleep_for(20ms);
    }
    return table[unit];
  }

  bool Running() { return agent_->ExitStatus() == -1; }

  double LastHeard() const {
    const working_folder::FolderStatus status = workspace_.Status(lane_.Port());
    const status::UpsStatusRecord* record = RecordOf(status, 0);
    return record ? record->LastHeard : 0;
  }

  bool WaitLive() const {
    return workspace_.WaitForStatus(
        lane_.Port(), [](const working_folder::FolderStatus& s) { return RecordOf(s, 0) && IsLive(*RecordOf(s, 0)); },
        kResumeLimit);
  }

  // Monitoring goes on: the unit is heard again after `since` and the table says so.
  bool Resumes(double since) const {
    return workspace_.WaitForStatus(
        lane_.Port(),
        [since](const working_folder::FolderStatus& s) {
          const status::UpsStatusRecord* record = RecordOf(s, 0);
          return record && IsLive(*record) && record->LastHeard > since;
        },
        kResumeLimit);
  }

  // Datagrams the unit has received so far: the agent is still polling when it grows.
  std::size_t Requests() const {
    std::size_t count = 0;
    for (const std::string& line : ReadLines(workspace_.Path() + "/sim.log")) count += line.find("<-") != std::string::npos;
    return count;
  }

  std::size_t Reports(const std::string& text) const {
    std::size_t count = 0;
    for (const std::string& line : ReadLines(workspace_.Path() + "/agent-" + std::to_string(lane_.Port()) + ".log")) {
      count += line.find(text) != std::string::npos;
    }
    return count;
  }

  // Reports whose message (after the time) appears more than once: a fault
  // reported tick after tick instead of once per episode.
  std::size_t RepeatedReports() const {
    std::map<std::string, int> seen;
    std::size_t repeated = 0;
    for (const std::string& line : ReadLines(workspace_.Path() + "/agent-" + std::to_string(lane_.Port()) + ".log")) {
      const std::size_t from = line.find("kestra-agent: ");
      if (from != std::string::npos) repeated += ++seen[line.substr(from)] == 2;
    }
    return repeated;
  }

  // Lets the fault act for a few ticks; the agent must keep polling all along.
  void HoldFault() {
    const std::size_t before = Requests();
    std::this_thread::sleep_for(kFaultTime);
    EXPECT_TRUE(Running()) << "the agent stopped";
    EXPECT_GE(Requests(), before + 2) << "the agent stopped polling";
  }

  void PostMailbox(const std::string& bytes) {
    platform::LockedFile file = platform::LockedFile::Open(Folder() + requests::kMailboxFileName,
                                                           platform::LockedFile::Mode::kCreateOrWrite);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.Replace(bytes));
  }

  std::size_t CommandsLogged() const { return ReadLines(workspace_.CommandLogPath()).size(); }

  Workspace workspace_;
  Lane lane_{};
  std::string scenario_ = "unit card vendor-card input_voltage=231\n";
  int unitsInScenario_ = 1;
  ChildProcess* agent_ = nullptr;
};

std::string MailboxCode(std::uint8_t code, std::uint8_t target, std::uint8_t param) {
  std::string bytes(requests::kMailboxSize, '\0');
  bytes[0] = static_cast<char>(code);
  bytes[1] = static_cast<char>(target);
  bytes[2] = static_cast<char>(param);
  return bytes;
}

// The third field of a command log line: what the unit was asked for.
std::string CommandAsked(const std::string& line) {
  const std::size_t from = line.find('\t', line.find('\t') + 1) + 1;
  return line.substr(from, line.find('\t', from) - from);
}

// Code 12 with parameter 0 switches the card's output on: one SetRequest.
constexpr std::uint8_t kOutputOnCode = 12;

// ---- Cmdbuffer.Dat of odd sizes ----------------------------------------

TEST_F(FaultMatrix, MailboxOfOddSizesGivesEachCodeOnceAndKeepsTheOtherBytes) {
  Start({16, 0});
  for (std::size_t size : {0, 1, 7, 9, 1'000'000}) {
    SCOPED_TRACE("mailbox of " + std::to_string(size) + " bytes");
    std::string bytes(size, '\x5A');
    if (size > 0) bytes[0] = static_cast<char>(kOutputOnCode);
    if (size > 1) bytes[1] = 0;  // the unit
    if (size > 2) bytes[2] = 0;
    const std::size_t commands = CommandsLogged();
    PostMailbox(bytes);
    HoldFault();
    const std::string after = ReadText(Folder() + requests::kMailboxFileName);
    EXPECT_EQ(CommandsLogged(), commands + (size > 0 ? 1 : 0)) << "the code was not taken exactly once";
    // The code is cleared; a file shorter than a mailbox is completed with zeros.
    std::string expected = bytes;
    if (size > 0) {
      expected[0] = '\0';
      if (expected.size() < requests::kMailboxSize) expected.resize(requests::kMailboxSize, '\0');
    }
    EXPECT_TRUE(after == expected) << "the mailbox's other bytes changed";
  }
  EXPECT_EQ(Reports("mailbox"), 0u);
}

// ---- a mailbox rewritten by the manager every 10 ms -----------------------

TEST_F(FaultMatrix, MailboxRewrittenEvery10msForAMinuteLosesAndDoublesNoCode) {
  Start({16, 1});
  const std::size_t commandsBefore = CommandsLogged();
  const std::string path = Folder() + requests::kMailboxFileName;
  // The manager's side: under the lock, a new code 1.5 s after the last one
  // was seen taken, else the same bytes written again. The parameter
  // alternates, so the unit's log shows the codes in order. The pause leaves
  // every other tick a poll: a command's acknowledgement is no sign of life,
  // so a unit sent nothing but commands would be lost after the allowance
  // and its codes dropped.
  std::size_t posted = 0;
  const auto end = std::chrono::steady_clock::now() + 60s;
  std::optional<std::chrono::steady_clock::time_point> seenTaken;
  while (std::chrono::steady_clock::now() < end) {
    if (platform::LockedFile file = platform::LockedFile::Open(path, platform::LockedFile::Mode::kCreateOrWrite);
        file.ok()) {
      std::array<std::uint8_t, requests::kMailboxSize> current{};
      file.ReadAt(0, current);
      const auto now = std::chrono::steady_clock::now();
      if (current[0] != 0) {
        seenTaken.reset();
      } else if (!seenTaken) {
        seenTaken = now;
      }
      const bool postNext = seenTaken && now - *seenTaken >= 1500ms;
      const std::string next = postNext ? MailboxCode(kOutputOnCode, 0, posted % 2)
                                        : std::string(current.begin(), current.end());
      ASSERT_TRUE(file.Replace(next));
      if (postNext) {
        ++posted;
        seenTaken.reset();
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(WaitUntil([&] { return ReadText(path)[0] == 0; }, 5s));
  std::this_thread::sleep_for(1s);
  const std::vector<std::string> commands = ReadLines(workspace_.CommandLogPath());
  ASSERT_EQ(commands.size() - commandsBefore, posted) << "codes lost or doubled";
  EXPECT_GE(posted, 25u);
  for (std::size_t i = commandsBefore + 1; i < commands.size(); ++i) {
    EXPECT_NE(CommandAsked(commands[i]), CommandAsked(commands[i - 1])) << "the same code twice in a row at " << i;
  }
  EXPECT_TRUE(Running());
}

// ---- files and folders replaced by a folder, a link elsewhere, a FIFO -----

enum class Stand { kFolderOrFile, kLinkElsewhere, kFifo };

struct ReplacedCase {
  const char* name;
  int lane;
};

class ReplacedEntry : public FaultMatrix, public ::testing::WithParamInterface<ReplacedCase> {
 protected:
  // Puts `stand` where `path` was (a file for a folder, a folder for a file).
  void Replace(const std::string& path, bool isFolder, Stand stand) {
    fs::rename(path, path + ".orig");
    switch (stand) {
      case Stand::kFolderOrFile:
        if (isFolder) {
          WriteText(path, "not a folder\r\n");
        } else {
          fs::create_directory(path);
        }
        break;
      case Stand::kLinkElsewhere: fs::create_symlink(isFolder ? outsideFolder_ : outsideFile_, path); break;
      case Stand::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    }
  }

  void Restore(const std::string& path) {
    fs::remove(path);
    fs::rename(path + ".orig", path);
  }

  std::string outsideFile_;
  std::string outsideFolder_;
};

TEST_P(ReplacedEntry, NothingWrittenElsewhereNothingBlocksMonitoringResumes) {
  Start({17, GetParam().lane});
  outsideFile_ = workspace_.Path() + "/outside.txt";
  outsideFolder_ = workspace_.Path() + "/outside/";
  const std::string outsideText = "[Other]\r\nKey=1\r\n";
  WriteText(outsideFile_, outsideText);
  fs::create_directory(outsideFolder_);

  const std::string name = GetParam().name;
  const bool isFolder = name == "month folder";
  const std::string path = name == "KESTRA.ini" ? UnitFolder() + "KESTRA.ini"
                           : isFolder          ? MonthFolderNow()
                                               : Folder() + name;
  if (name == requests::kMailboxFileName) PostMailbox(MailboxCode(0, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(path); }, 5s)) << path;
  for (Stand stand : {Stand::kFolderOrFile, Stand::kLinkElsewhere, Stand::kFifo}) {
    SCOPED_TRACE(name + " replaced by " + (stand == Stand::kFolderOrFile ? "the other kind of entry"
                                           : stand == Stand::kLinkElsewhere ? "a link elsewhere"
                                                                            : "a FIFO"));
    const std::size_t reports = Reports(path);
    Replace(path, isFolder, stand);
    if (name == "KESTRA.ini") PostMailbox(MailboxCode(3, 0, 0));  // have the settings read again
    HoldFault();
    EXPECT_TRUE(ReadText(outsideFile_) == outsideText) << "written through the link";
    WriteText(outsideFile_, outsideText);
    EXPECT_TRUE(fs::is_empty(outsideFolder_)) << "written through the link";
    for (const auto& entry : fs::directory_iterator(outsideFolder_)) fs::remove(entry.path());
    const double since = LastHeard();
    Restore(path);
    EXPECT_TRUE(Resumes(since));
    EXPECT_LE(Reports(path), reports + 1) << "reported more than once";
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, ReplacedEntry,
                         ::testing::Values(ReplacedCase{"DisData.Dat", 0}, ReplacedCase{"Cmdbuffer.Dat", 1},
                                           ReplacedCase{"KESTRA.ini", 2}, ReplacedCase{"month folder", 3}),
                         CaseName<ReplacedCase>);

// ---- DataDir removed while running, and made again ----------------------

TEST_F(FaultMatrix, DataDirRemovedAndMadeAgain) {
  Start({18, 0});
  const double since = LastHeard();
  const std::string addresses = ReadText(Folder() + "IPList.txt"), names = ReadText(Folder() + "UPSNameList.txt");
  fs::remove_all(Folder());
  HoldFault();
  // The manager makes the folder again with its lists.
  fs::create_directories(Folder());
  WriteText(Folder() + "IPList.txt", addresses);
  WriteText(Folder() + "UPSNameList.txt", names);
  EXPECT_TRUE(Resumes(since)) << "DisData.Dat not made again";
  EXPECT_TRUE(WaitForDataLine()) << "recording did not resume";
  EXPECT_EQ(Reports("cannot write " + StatusPath()), 1u);
  EXPECT_EQ(RepeatedReports(), 0u);
}

// ---- the file system full --------------------------------------------------

// A small tmpfs over the data root, in a mount namespace of the test process
// alone (root only).
class FullFileSystem : public FaultMatrix {
 protected:
  void SetUp() override {
    FaultMatrix::SetUp();
    if (IsSkipped()) return;
    disk_.emplace(workspace_.DataRoot(), "2m");
    if (!disk_->failure().empty()) GTEST_SKIP() << disk_->failure();
  }

  // The manager asks unit 0 for a battery calibration (code 7): the self-test
  // runs for the scenario's test_seconds.
  void StartSelfTest() { PostMailbox(MailboxCode(7, 0, 0)); }

  // Waits until the table shows the self-test come and go: both its events
  // (started, finished) have been through the event log by then.
  bool SelfTestCameAndWent() const {
    return WaitUntil([&] { return TableRecord(0).TestInProgress == 1; }, kResumeLimit) &&
           WaitUntil([&] { return TableRecord(0).TestInProgress == 0; }, kResumeLimit);
  }

  std::optional<kestra::testing::SmallTmpfs> disk_;
};

// A self-test of 3 s spans at least one full poll whatever the poll schedule.
constexpr const char* kSelfTestingCard = "unit card vendor-card input_voltage=231 test_seconds=3\n";

// Lines of an earlier run that fill one page of the small file system but
// for its last bytes, so that a line added is written part way before the
// full disk refuses the rest.
std::string PageOfLines(const std::string& line) {
  constexpr std::size_t kFilled = 4096 - 10;
  std::string text;
  while (text.size() + 2 * line.size() < kFilled) text += line;
  const std::size_t padding = kFilled - text.size() - line.size();
  return text + line.substr(0, line.size() - 2) + std::string(padding, '.') + "\r\n";
}

// The lines of `path` (from line `from` on) that are not whole lines of its
// kind: an append cut short by the full disk and glued to the next one.
std::vector<std::string> BrokenLines(const std::string& path, const std::regex& whole, std::size_t from = 0) {
  std::vector<std::string> broken;
  const std::vector<std::string> lines = ReadLines(path);
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!std::regex_match(lines[i], whole)) broken.push_back(lines[i]);
  }
  return broken;
}

TEST_F(FullFileSystem, NothingWrittenIsDamagedAndMonitoringResumes) {
  lane_ = {18, 1};
  scenario_ = kSelfTestingCard;
  WriteText(workspace_.DataRoot() + "KESTRAManager.ini", "[Main]\r\nDebugFlag=1\r\n");  // the trace too
  PrepareUnit();
  WriteText(LastEventPath(), PageOfLines("[08:00:00]  card >>  Communication lost\r\n"));
  WriteText(MonthlyEventPath(), PageOfLines("card,01/05/2024 08:00:00,Communication lost\r\n"));
  StartPrepared();
  ASSERT_TRUE(WaitLive());
  PostMailbox(MailboxCode(0, 0, 0));  // the manager's mailbox is there before the disk fills
  ASSERT_TRUE(WaitForDataLine());     // a daily file and a trace written
  const std::vector<std::string> whole = {Folder() + "IPList.txt",      Folder() + "UPSNameList.txt",
                                          UnitFolder() + "KESTRA.ini",  workspace_.DataRoot() + "KESTRAManager.ini",
                                          LastEventPath(),              MonthlyEventPath()};
  std::map<std::string, std::string> before;
  for (const std::string& path : whole) before[path] = ReadText(path);
  const std::string statusBefore = ReadText(StatusPath());
  const std::string dailyBefore = ReadText(DailyFilePath());
  const std::size_t requestsBefore = Requests();

  ASSERT_TRUE(disk_->Fill());
  // Two events while the disk is full: each event file says it once.
  StartSelfTest();
  EXPECT_TRUE(SelfTestCameAndWent());
  EXPECT_EQ(Reports("cannot append to " + LastEventPath()), 1u);
  EXPECT_EQ(Reports("cannot append to " + MonthlyEventPath()), 1u);
  // The table removed while the disk is full is made again, empty, and
  // cannot be written: said once.
  const double since = LastHeard();
  fs::remove(StatusPath());
  ASSERT_TRUE(disk_->Fill("filler-2"));  // the room the table freed
  EXPECT_TRUE(WaitUntil([&] { return Reports("cannot write " + StatusPath()) == 1; }, 5s));
  std::this_thread::sleep_for(1s);  // a failed write more
  EXPECT_TRUE(Running()) << "the agent stopped";
  EXPECT_GE(Requests(), requestsBefore + 6) << "the agent stopped polling";
  for (const std::string& path : whole) EXPECT_TRUE(ReadText(path) == before[path]) << path << " changed";
  EXPECT_TRUE(ReadText(DailyFilePath()).starts_with(dailyBefore)) << "daily file damaged";

  disk_->Free();
  const std::size_t dailyLinesAtFree = ReadLines(DailyFilePath()).size();
  EXPECT_TRUE(Resumes(since));
  EXPECT_EQ(ReadText(StatusPath()).size(), statusBefore.size());
  // Events are written again, after the lines already there.
  StartSelfTest();
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ReadText(LastEventPath()).find("card >>  UPS self-test started\r\n") != std::string::npos &&
               ReadText(MonthlyEventPath()).find(",UPS self-test started\r\n") != std::string::npos;
      },
      kResumeLimit));
  EXPECT_TRUE(ReadText(LastEventPath()).starts_with(before[LastEventPath()]));
  EXPECT_TRUE(ReadText(MonthlyEventPath()).starts_with(before[MonthlyEventPath()]));
  EXPECT_EQ(Reports("cannot append to " + LastEventPath()), 1u);
  EXPECT_EQ(Reports("cannot write " + StatusPath()), 1u);
  EXPECT_EQ(RepeatedReports(), 0u);
  // Every line whole, also where an append failed part way.
  EXPECT_TRUE(WaitUntil([&] { return ReadLines(DailyFilePath()).size() > dailyLinesAtFree; }, kResumeLimit));
  EXPECT_EQ(BrokenLines(LastEventPath(), std::regex(R"(\[\d\d:\d\d:\d\d\]  card >>  [^\[]+)")),
            std::vector<std::string>{});
  EXPECT_EQ(BrokenLines(MonthlyEventPath(), std::regex(R"(card,[\d/: -]+,[^,]+)")), std::vector<std::string>{});
  EXPECT_EQ(BrokenLines(DailyFilePath(), std::regex(R"(\d\d:\d\d:\d\d(,\d+){6})"), /*from=*/1),
            std::vector<std::string>{});
}

// A unit that answers while the disk is full is registered: the lists cannot
// be saved and keep their old lines whole, which is said once, and the unit
// is monitored all the same; the next registration with room saves the
// whole lists.
TEST_F(FullFileSystem, RegistrationKeepsTheOldListLinesAndMonitorsTheUnit) {
  lane_ = {18, 3};
  scenario_ += "unit second vendor-card\nunit third vendor-card\nunit fourth vendor-card\n";
  unitsInScenario_ = 4;
  PrepareUnit();
  // The manager wrote the names with LF line ends, the last one filling the
  // page: saved with CR LF they need room the full disk no longer has.
  const std::string namesPath = Folder() + "UPSNameList.txt";
  const std::string longName(4096 - 12, 'n');
  const std::string names = "card\nspare\n" + longName + "\n";
  WriteText(namesPath, names);
  StartPrepared();
  ASSERT_TRUE(WaitLive());
  const std::string addresses = ReadText(Folder() + "IPList.txt");

  ASSERT_TRUE(disk_->Fill());
  for (int unit : {1, 2}) ASSERT_TRUE(SendToAgent(lane_.Unit(unit), lane_.Port(), kestra::testing::kFullPollReply));
  // Polled from then on: the probe's answer classifies each, and it is heard.
  for (std::size_t unit : {1, 2}) {
    EXPECT_TRUE(WaitUntil(
        [&] {
          const status::UpsStatusRecord record = TableRecord(unit);
          return record.DeviceKind == status::kKindEnterpriseCard && IsLive(record);
        },
        kResumeLimit))
        << "unit " << unit << " not monitored";
  }
  EXPECT_TRUE(ReadText(namesPath) == names) << "the name list changed";
  EXPECT_TRUE(ReadText(Folder() + "IPList.txt").starts_with(addresses)) << "the address list damaged";
  EXPECT_EQ(Reports("cannot write " + namesPath), 1u);
  EXPECT_TRUE(Running());

  disk_->Free();
  ASSERT_TRUE(SendToAgent(lane_.Unit(3), lane_.Port(), kestra::testing::kFullPollReply));
  const std::vector<std::string> listed = {lane_.Unit(0), lane_.Unit(1), lane_.Unit(2), lane_.Unit(3)};
  EXPECT_TRUE(WaitUntil([&] { return ReadLines(Folder() + "IPList.txt") == listed; }, 5s));
  const std::vector<std::string> named = {"card", "spare", longName, lane_.Unit(1), lane_.Unit(2), lane_.Unit(3)};
  EXPECT_TRUE(ReadLines(namesPath) == named) << "the name list not saved whole";
  EXPECT_EQ(Reports("cannot write " + namesPath), 1u);
  EXPECT_EQ(RepeatedReports(), 0u);
}

// ---- the data root made unreadable for the agent's user -----------------

TEST_F(FaultMatrix, DataRootUnreadableForTheAgentsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "running the agent as another user needs root";
  lane_ = {18, 2};
  PrepareUnit();
  // The agent runs as nobody, owning the data root; the workspace lets it in.
  fs::permissions(workspace_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  for (const auto& entry : fs::recursive_directory_iterator(workspace_.DataRoot())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown(workspace_.DataRoot().c_str(), 65534, 65534), 0);
  StartPrepared({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  ASSERT_TRUE(WaitLive());

  fs::permissions(workspace_.DataRoot(), fs::perms::none);
  HoldFault();
  const double since = LastHeard();
  fs::permissions(workspace_.DataRoot(), fs::perms::owner_all);
  EXPECT_TRUE(Resumes(since));
  EXPECT_EQ(RepeatedReports(), 0u);
}

// ---- odd files from the manager -----------------------------------------

struct OddFileCase {
  const char* name;
  int slot, lane;
};

class OddFile : public FaultMatrix, public ::testing::WithParamInterface<OddFileCase> {
 protected:
  // The file the case makes odd, and its odd contents.
  std::pair<std::string, std::string> OddContents() const {
    const std::string name = GetParam().name;
    const std::string unit = lane_.Unit();
    std::string extraAddresses;
    for (int i = 0; i < 10'000; ++i) extraAddresses += lane_.Unit(1 + i % 14) + "\r\n";
    if (name == "IPList.txt with a 10 MB line") return {Folder() + "IPList.txt", unit + "\r\n" + std::string(10 << 20, 'x') + "\r\n"};
    if (name == "IPList.txt with NUL bytes") return {Folder() + "IPList.txt", unit + "\r\n\0\0" + lane_.Unit(1) + "\r\n"};
    if (name == "IPList.txt with only CR") return {Folder() + "IPList.txt", unit + "\r" + lane_.Unit(1) + "\r"};
    if (name == "IPList.txt with 10,000 lines") return {Folder() + "IPList.txt", unit + "\r\n" + extraAddresses};
    if (name == "UPSNameList.txt with a 10 MB line") return {Folder() + "UPSNameList.txt", std::string(10 << 20, 'n') + "\r\n"};
    if (name == "UPSNameList.txt with NUL bytes") return {Folder() + "UPSNameList.txt", std::string("ca\0rd\r\n", 8)};
    if (name == "UPSNameList.txt with only CR") return {Folder() + "UPSNameList.txt", "card\rsecond\rthird"};
    if (name == "UPSNameList.txt with 10,000 lines") return {Folder() + "UPSNameList.txt", extraAddresses};
    if (name == "KESTRA.ini of 10 MB") {
      std::string ini = "[Record]\r\nEnable=1\r\n[Setting]\r\nBatteryDate=50000\r\n[Padding]\r\n";
      while (ini.size() < (10u << 20)) ini += "Key=" + std::string(100, 'v') + "\r\n";
      return {UnitFolder() + "KESTRA.ini", ini};
    }
    if (name == "language file with high bytes and no line ends") {
      return {workspace_.Path() + "/English.txt", "Sta20=Verbindung verl\xF6ren \xE9\xFF\x80"};
    }
    return {workspace_.Path() + "/UserPath.dat", workspace_.Path() + "/a-file/\r\n,\r\n"};
  }
};

TEST_P(OddFile, AgentRunsMonitorsAndLeavesTheFileAsItWas) {
  lane_ = {GetParam().slot, GetParam().lane};
  PrepareUnit();
  const auto [path, contents] = OddContents();
  const bool userPath = path.ends_with("UserPath.dat");
  const std::string userPathBefore = ReadText(workspace_.Path() + "/UserPath.dat");
  WriteText(workspace_.Path() + "/a-file", "a file, not a folder\r\n");
  WriteText(path, contents);
  StartPrepared();
  if (userPath) {
    // The data root cannot be used: the agent says so once and tries again each tick.
    std::this_thread::sleep_for(kFaultTime);
    EXPECT_TRUE(Running());
    EXPECT_TRUE(ReadText(workspace_.Path() + "/a-file") == "a file, not a folder\r\n");
    ReplaceText(path, userPathBefore);  // the agent is reading it each second
  }
  if (path.ends_with("IPList.txt") && contents.size() > 100'000 && contents.find('x') == std::string::npos) {
    // 64 units listed, so the first is visited only every 64 ticks: its first visit shows it polled.
    EXPECT_TRUE(WaitUntil([&] { return Requests() >= 1; }, 10s)) << "the listed unit is not polled";
    EXPECT_TRUE(workspace_.WaitForStatus(
        lane_.Port(), [](const working_folder::FolderStatus& s) { return s.units.size() == 64; }, 10s));
  } else {
    EXPECT_TRUE(WaitLive()) << "the listed unit is not monitored";
  }
  EXPECT_TRUE(Running());
  if (!userPath) {
    EXPECT_TRUE(ReadText(path) == contents) << path << " changed";
  }
  EXPECT_EQ(RepeatedReports(), 0u);
  // No report carries a line of the file whole.
  EXPECT_LT(ReadText(workspace_.Path() + "/agent-" + std::to_string(lane_.Port()) + ".log").size(), 64u << 10);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddFile,
    ::testing::Values(OddFileCase{"IPList.txt with a 10 MB line", 19, 0}, OddFileCase{"IPList.txt with NUL bytes", 19, 1},
                      OddFileCase{"IPList.txt with only CR", 19, 2}, OddFileCase{"IPList.txt with 10,000 lines", 19, 3},
                      OddFileCase{"UPSNameList.txt with a 10 MB line", 20, 0},
                      OddFileCase{"UPSNameList.txt with NUL bytes", 20, 1},
                      OddFileCase{"UPSNameList.txt with only CR", 20, 2},
                      OddFileCase{"UPSNameList.txt with 10,000 lines", 20, 3}, OddFileCase{"KESTRA.ini of 10 MB", 21, 0},
                      OddFileCase{"language file with high bytes and no line ends", 21, 1},
                      OddFileCase{"UserPath.dat pointing at a file", 21, 2}),
    CaseName<OddFileCase>);

}  // namespace
}  // namespace kestra::integration
