/*
 * Implements the integration harness. Slot turns a slot number into loopback addresses and agent
 * ports from build-set constants. ChildProcess forks and execs a program with its output sent to a
 * log; ExitStatus and Stop reap it and cache its status. Workspace builds a private temporary
 * folder holding the agent and its start files, and keeps every child and log it starts; its
 * destructor stops the children before it dumps logs and deletes the folder. Status and
 * WaitForStatus read the agent's working folder, retrying while it is busy, and WaitUntil supplies
 * the polling for every wait.
 */
#include "integration/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/text_lines.h"

namespace kestra::integration {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Slot::Address(int unit) const {
  // Host parts start at .2, so slot 24, unit 0 gives "127.T.24.2" and unit 1 gives "127.T.24.3".
  return "127." + std::to_string(KESTRA_TREE_OCTET) + "." + std::to_string(number) + "." + std::to_string(unit + 2);
}

std::uint16_t Slot::AgentPort(int agent) const {
  // Each slot owns four ports: slot 24, agent 3 is KESTRA_PORT_BASE + 99. Agent 4 would collide
  // with the next slot's agent 0.
  return static_cast<std::uint16_t>(KESTRA_PORT_BASE + number * 4 + agent);
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::string& outputPath) {
  std::vector<char*> argv;
  // execv takes non-const char pointers. The pointers stay valid because `arguments` outlives the
  // exec in the child.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The parent's pid is taken before fork so the child can check, after prctl, that the parent has
  // not already gone.
  const pid_t parent = getpid();
  pid_ = fork();
  // The parent returns here. On a failed fork pid_ is -1, so ExitStatus and Stop treat the child
  // as ended with status -1.
  if (pid_ != 0) return;
  // The child ends with the test process, even when that one crashes, so
  // that no unit or agent is left holding the test's addresses and ports.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that died before prctl ran never delivers the death signal, and the child is
  // reparented, so it quits instead.
  if (getppid() != parent) _exit(127);
  const int input = open("/dev/null", O_RDONLY);
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (input < 0 || output < 0) _exit(127);
  // stdin is /dev/null so the child can never block reading the test's terminal.
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(output, STDERR_FILENO);
  execv(argv[0], argv.data());
  // Reached only when execv fails. _exit skips the copied parent's atexit handlers and stdio
  // flushes.
  _exit(127);
}

ChildProcess::~ChildProcess() { Stop(); }

int ChildProcess::ExitStatus() {
  int status = 0;
  // WNOHANG keeps this from blocking. Once reaped, pid_ becomes -1, so a recycled pid is never
  // waited on. Death by a signal also reports -1.
  if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return pid_ > 0 ? -1 : status_;
}

int ChildProcess::Stop() {
  if (pid_ <= 0) return status_;
  kill(pid_, SIGTERM);
  // After SIGTERM there are up to 5 s of 100 ms polls. SIGKILL follows, with a blocking waitpid so
  // no zombie remains.
  if (!WaitUntil([this] { ExitStatus(); return pid_ <= 0; }, 5s)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    status_ = -1;
  }
  return status_;
}

int RunToEnd(const std::vector<std::string>& arguments, std::string& output) {
  // The name holds the test process's pid, so parallel test binaries don't share it. It is removed
  // first because the child appends.
  const std::string outputPath = fs::temp_directory_path() / ("kestra-run-" + std::to_string(getpid()) + ".out");
  fs::remove(outputPath);
  int status = -1;
  {
    ChildProcess child(arguments, outputPath);
    // If the program outlives 30 s, leaving this block stops it and the status stays -1.
    WaitUntil([&] { return (status = child.ExitStatus()) != -1; }, 30s);
  }
  output = ReadText(outputPath);
  fs::remove(outputPath);
  return status;
}

bool SendToAgent(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> bytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  sockaddr_in to = from;
  to.sin_port = htons(port);
  // The chain short-circuits, so a bad address skips bind and send. The port in `from` stays 0, so
  // the kernel picks one. Only a whole datagram counts as sent.
  const bool sent = ::inet_pton(AF_INET, address.c_str(), &from.sin_addr) == 1 &&
                    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr) == 1 &&
                    ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
                    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                        static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return sent;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition runs at least once, even with a zero limit.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  // The temporary stream flushes and closes at the end of the statement. Write errors go
  // unreported.
  std::ofstream(path, std::ios::binary) << text;
}

void ReplaceText(const std::string& path, const std::string& text) {
  const std::string next = path + ".new";
  // The new file sits in the same directory, so the rename stays on one file system and replaces
  // the old file in one step.
  WriteText(next, text);
  fs::rename(next, path);
}

std::vector<std::string> ReadLines(const std::string& path) { return platform::ParseLines(ReadText(path)); }

Workspace::Workspace() {
  std::string pattern = (fs::temp_directory_path() / "kestra-integration-XXXXXX").string();
  // mkdtemp fills in the X's inside the buffer, so on success `pattern` names the created folder.
  path_ = mkdtemp(pattern.data()) ? pattern : "";
  fs::create_directories(DataRoot());
  fs::copy_file(KESTRA_AGENT_PROGRAM, path_ + "/kestra-agent");
  fs::copy_file(KESTRA_LANGUAGE_FILE, path_ + "/English.txt");
  // UserPath.dat: line 1 the data root, line 2 the CSV separator.
  WriteText(path_ + "/UserPath.dat", DataRoot() + "\r\n,\r\n");
}

Workspace::~Workspace() {
  // Clearing first stops every child before its log is read or the folder removed.
  children_.clear();  // stops them all
  if (::testing::Test::HasFailure()) {
    for (const std::string& log : logs_) std::cerr << "---- " << log << " ----\n" << ReadText(log);
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

std::string Workspace::Folder(std::uint16_t port) const { return DataRoot() + std::to_string(port) + "/"; }

void Workspace::WriteLists(std::uint16_t port, const std::vector<std::string>& addresses,
                           const std::vector<std::string>& names) {
  fs::create_directories(Folder(port));
  WriteText(Folder(port) + "IPList.txt", platform::JoinLines(addresses));
  WriteText(Folder(port) + "UPSNameList.txt", platform::JoinLines(names));
}

ChildProcess& Workspace::StartSimulator(const std::string& scenario, const std::vector<std::string>& addresses) {
  const std::string scenarioPath = path_ + "/scenario.scn";
  const std::string log = path_ + "/sim.log";
  WriteText(scenarioPath, scenario);
  std::string list;
  for (const std::string& address : addresses) list += (list.empty() ? "" : ",") + address;
  logs_.push_back(log);
  children_.push_back(std::make_unique<ChildProcess>(
      std::vector<std::string>{KESTRA_SIM_PROGRAM, "-v", "--addresses", list, "--command-log", CommandLogPath(),
                               scenarioPath},
      log));
  // This is only an EXPECT, so the test carries on even when the simulator never reports ready.
  EXPECT_TRUE(WaitUntil([&] { return ReadText(log).find("units ready") != std::string::npos; }, 5s))
      << "kestra-sim did not start";
  return *children_.back();
}

ChildProcess& Workspace::StartAgent(std::uint16_t port, const std::vector<std::string>& wrapper) {
  std::vector<std::string> arguments = wrapper;
  arguments.push_back(path_ + "/kestra-agent");
  arguments.push_back(std::to_string(port));
  return Start(arguments, "agent-" + std::to_string(port) + ".log");
}

ChildProcess& Workspace::Start(const std::vector<std::string>& arguments, const std::string& logName) {
  const std::string log = path_ + "/" + logName;
  logs_.push_back(log);
  // unique_ptr keeps each ChildProcess at a fixed address, so references returned earlier survive
  // growth of the vector.
  children_.push_back(std::make_unique<ChildProcess>(arguments, log));
  return *children_.back();
}

working_folder::FolderStatus Workspace::Status(std::uint16_t port) const {
  working_folder::FolderStatus status;
  working_folder::ReadProblem problem;
  // The agent holds the table for a moment each second: try again then.
  working_folder::LoadOutcome outcome = working_folder::LoadOutcome::kBusy;
  // There are at most 20 tries with 19 sleeps of 20 ms, about 380 ms of waiting in all.
  for (int attempt = 0; attempt < 20 && outcome == working_folder::LoadOutcome::kBusy; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(20ms);
    outcome = working_folder::LoadFolderStatus(Folder(port), 0, status, problem);
  }
  // A table still busy or unreadable yields no units, so count checks fail and WaitForStatus keeps
  // polling.
  if (outcome != working_folder::LoadOutcome::kOk) status.units.clear();
  return status;
}

bool Workspace::WaitForStatus(std::uint16_t port,
                              const std::function<bool(const working_folder::FolderStatus&)>& check,
                              std::chrono::milliseconds limit) const {
  return WaitUntil([&] { return check(Status(port)); }, limit);
}

bool IsLive(const status::UpsStatusRecord& record) { return record.LastHeard != 0 && record.CommLost == 0; }

const status::UpsStatusRecord* RecordOf(const working_folder::FolderStatus& status, std::size_t index) {
  return index < status.units.size() ? &status.units[index].record : nullptr;
}

std::string WhyNoPrivilegedPorts() {
  if (geteuid() == 0) return "";
  std::ifstream file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  int start = 1024;
  // If the file can't be read, start stays 1024 and the test is skipped. Port 161 is usable
  // without root only when the start is 161 or lower.
  file >> start;
  return start <= 161 ? "" : "the simulated units need UDP port 161: run as root";
}

}  // namespace kestra::integration
