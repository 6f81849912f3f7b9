// One cause per real reason why a tool cannot read a working folder, and a
// message that says what to do: the folder reader every tool shares.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>

#include "shared/folder_status.h"
#include "shared/read_problem.h"
#include "platform/files.h"
#include "support/fakes.h"
#include "support/prepared_folder.h"

namespace kestra::working_folder {
namespace {

using testing::WriteFile;

// remove_all takes a folder tree or a single file, and is a no-op when the path does not exist.
void Remove(const std::string& path) { std::filesystem::remove_all(path); }

struct Outcome {
  LoadOutcome outcome;
  std::string cause;  // CauseKey
  std::string text;
};

// Runs the shared folder reader once and returns its outcome with the cause as its key string, so
// cases compare plain text.
Outcome Load(const std::string& folder) {
  FolderStatus status;
  ReadProblem problem;
  const LoadOutcome outcome = LoadFolderStatus(folder, 5, status, problem);
  return {outcome, std::string(CauseKey(problem.cause)), problem.text};
}

// A data root "<tmp>/root/" with the prepared folder 2602 in it.
class ReadProblemTest : public ::testing::Test {
 protected:
  // root and folder are built from dir, which is why dir is declared first among the members
  // below.
  ReadProblemTest() : root(dir.path() + "root/"), folder(root + "2602/") {
    platform::CreateFolder(root);
    testing::WritePreparedFolder(root, "2602");
  }

  testing::TempDir dir;
  std::string root;
  std::string folder;
};

TEST(ReadProblem, EachCauseIsNamedForWhatItIs) {
  const struct {
    const char* what;
    // Damages a freshly prepared folder in one way before it is read.
    std::function<void(const std::string& root, const std::string& folder)> make;
    LoadOutcome outcome;
    const char* cause;
    // "$F" stands for the folder's path with its trailing separator.
    std::string text;  // $F the folder
  } cases[] = {
      {"readable", [](auto&, auto&) {}, LoadOutcome::kOk, "", ""},
      {"no folder", [](auto&, auto& f) { Remove(f); }, LoadOutcome::kFailed, "not_found",
       "no folder $F: give the agent's working folder, its data root followed by its port"},
      {"no data root", [](auto& r, auto&) { Remove(r); }, LoadOutcome::kFailed, "not_found",
       "no folder $F: give the agent's working folder, its data root followed by its port"},
      {"a file for the folder",
       [](auto&, auto& f) {
         // Replaces the folder with a plain file of the same name, without the trailing separator.
         Remove(f);
         WriteFile(f.substr(0, f.size() - 1), "x");
       },
       LoadOutcome::kFailed, "not_found", "$F is a file, not a folder: give the agent's working folder"},
      {"no table", [](auto&, auto& f) { Remove(f + "DisData.Dat"); }, LoadOutcome::kFailed, "not_found",
       "no DisData.Dat in $F: no agent has started in this folder"},
      {"a short table", [](auto&, auto& f) { WriteFile(f + "DisData.Dat", std::string(100, '\0')); },
       LoadOutcome::kFailed, "malformed",
       "$FDisData.Dat is 100 bytes, fewer than 5120: it is not a status table written by the agent"},
      {"a folder for the table",
       [](auto&, auto& f) {
         // A directory where the status table should be.
         Remove(f + "DisData.Dat");
         platform::CreateFolder(f + "DisData.Dat");
       },
       LoadOutcome::kFailed, "malformed", "$FDisData.Dat is a folder or a device, not a plain file as the agent writes"},
      {"a folder for the list",
       [](auto&, auto& f) {
         Remove(f + "IPList.txt");
         platform::CreateFolder(f + "IPList.txt");
       },
       LoadOutcome::kFailed, "malformed", "$FIPList.txt is a folder or a device, not a plain file as the agent writes"},
  };
  // Each case gets its own temporary root, so one case's damage never reaches the next.
  for (const auto& c : cases) {
    testing::TempDir fresh;
    const std::string r = fresh.path() + "root/";
    platform::CreateFolder(r);
    const std::string f = testing::WritePreparedFolder(r, "2602");
    c.make(r, f);
    std::string expected = c.text;
    // Only the first "$F" is replaced; no expected text holds more than one.
    if (const auto at = expected.find("$F"); at != std::string::npos) expected.replace(at, 2, f);
    const Outcome got = Load(f);
    EXPECT_EQ(got.outcome, c.outcome) << c.what;
    EXPECT_EQ(got.cause, c.cause) << c.what;
    EXPECT_EQ(got.text, expected) << c.what;
  }
}

TEST_F(ReadProblemTest, ATableHeldByAWriterIsLocked) {
  // ForeignHold keeps the table locked as another writer would, for as long as it lives.
  const testing::ForeignHold writer(folder + "DisData.Dat");
  ASSERT_TRUE(writer.held());
  const Outcome once = Load(folder);
  EXPECT_EQ(once.outcome, LoadOutcome::kBusy);
  EXPECT_EQ(once.cause, "locked");
  EXPECT_EQ(once.text, folder + "DisData.Dat is locked by another program for the moment");
  FolderStatus status;
  ReadProblem problem;
  // The patient loader makes 2 attempts 1 ms apart, still finds the table busy, and reports a text
  // about the whole folder instead of the single file.
  EXPECT_EQ(LoadFolderStatusPatiently(folder, 0, status, problem, 2, std::chrono::milliseconds(1)), LoadOutcome::kBusy);
  EXPECT_EQ(problem.cause, ReadCause::kLocked);
  EXPECT_EQ(problem.text, "the files in " + folder + " stay locked by another program");
}

#ifndef _WIN32

// Fixed numeric ids, so the test does not need to look up names.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr uid_t kDaemon = 1;  // user and group "daemon" of Debian's base system
constexpr gid_t kDaemonGroup = 1;

// LoadFolderStatus as the user nobody, in a child process: its cause and text.
Outcome LoadAsNobody(const std::string& folder) {
  // The load runs in a child process that drops to nobody, so the test process itself keeps root
  // for the next case.
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {LoadOutcome::kFailed, "pipe", ""};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    // Supplementary groups and the gid are dropped before the uid, since without root the child
    // could no longer change them. Exit code 2 marks a failed drop.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const Outcome outcome = Load(folder);
    // Outcome number, cause and text, separated by newlines. The text comes last, so any newlines
    // inside it cannot break the split.
    const std::string reply = std::to_string(static_cast<int>(outcome.outcome)) + "\n" + outcome.cause + "\n" + outcome.text;
    // _exit leaves without running the test framework's exit handlers in the child. A short write
    // gives code 3.
    const bool written = ::write(pipeEnds[1], reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(pipeEnds[1]);
  std::string reply;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::size_t first = reply.find('\n');
  const std::size_t second = reply.find('\n', first + 1);
  // A nonzero exit, or a reply without both separators, is reported under the cause "child" along
  // with whatever arrived.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || second == std::string::npos) return {LoadOutcome::kFailed, "child", reply};
  return {static_cast<LoadOutcome>(std::stoi(reply.substr(0, first))), reply.substr(first + 1, second - first - 1),
          reply.substr(second + 1)};
}

// The folder, a folder on the way or a file refuses the user nobody; the
// message names who may read it and what to do. Needs root to give the
// entries to another user and to become nobody.
TEST_F(ReadProblemTest, PermissionDeniedSaysWhoMayReadAndWhatToDo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: entries of another user, read as nobody";
  // The temporary folder without its trailing slash; it is opened to everyone so that nobody can
  // reach the root inside it.
  const std::string base = dir.path().substr(0, dir.path().size() - 1);
  const std::string table = folder + "DisData.Dat";
  const std::string list = folder + "IPList.txt";
  const struct {
    const char* what;
    std::string entry;
    mode_t mode;
    std::string text;
  } cases[] = {
      {"the folder", folder, 02770,
       "permission denied: " + root + "2602 (owner daemon, group daemon, mode 2770) lets in user daemon and group "
       "daemon, not user nobody: run as daemon, or add nobody to the group daemon (usermod -aG daemon nobody, then "
       "log in again)"},
      {"the data root", root, 0700,
       "permission denied: " + dir.path() + "root (owner daemon, group daemon, mode 0700) lets in user daemon only, "
       "not user nobody: run as daemon"},
      {"the table", table, 0040,
       "permission denied: " + table + " (owner daemon, group daemon, mode 0040) lets in group daemon, not user "
       "nobody: add nobody to the group daemon (usermod -aG daemon nobody, then log in again)"},
      {"the list", list, 0000,
       "permission denied: " + list + " (owner daemon, group daemon, mode 0000) lets in no user but root: give its "
       "owner access (chmod u+rX " + list + ")"},
  };
  // Everything open to all but the entry of the case.
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  for (const auto& c : cases) {
    // Each case restores open modes first, so only its own entry is closed to nobody.
    for (const std::string& entry : {root, folder}) ASSERT_EQ(::chmod(entry.c_str(), 0755), 0);
    for (const std::string& file : {table, list}) ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // Confirms that nobody can read everything before the entry is changed, so any failure that
    // follows comes from that entry alone.
    EXPECT_EQ(LoadAsNobody(folder).cause, "") << "readable before " << c.what;
    ASSERT_EQ(::chown(c.entry.c_str(), kDaemon, kDaemonGroup), 0);
    // 02770 includes the setgid bit, which the message prints as 2770.
    ASSERT_EQ(::chmod(c.entry.c_str(), c.mode), 0);
    const Outcome got = LoadAsNobody(folder);
    EXPECT_EQ(got.outcome, LoadOutcome::kFailed) << c.what;
    EXPECT_EQ(got.cause, "permission_denied") << c.what;
    EXPECT_EQ(got.text, c.text) << c.what;
    // Ownership goes back to root here; the modes are reset at the top of the next case.
    ASSERT_EQ(::chown(c.entry.c_str(), 0, 0), 0);
  }
}

#endif

}  // namespace
}  // namespace kestra::working_folder
