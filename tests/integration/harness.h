// A harness for tests of the real programs over loopback UDP: a private
// folder with a copy of kestra-agent, child processes that are always
// stopped, and waits for files with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shared/folder_status.h"

namespace kestra::integration {

// Each test owns a slot: its units live on 127.T.S.2, 127.T.S.3, ... (T set
// by the build tree, S the slot) and its agents listen on ports of the slot,
// so that tests run in parallel never meet each other's units. Slots 0 to
// 31, in use: 1-7 the agent on the wire, 9-11 Net-SNMP, 16-21 the fault
// matrix, 22-23 and 28 kestra-web, 24 the flood, 12-15, 25-27 and 29-31
// kestra-upsd's conformance and real-client tests (tests/programs/servers/upsd/). The
// fleet test (tests/fleet/) takes 127.T.32 to 127.T.47, with ports the system
// hands out.
struct Slot {
  int number;
  std::string Address(int unit) const;
  std::uint16_t AgentPort(int agent = 0) const;
};

// A program running in the background; stopped with SIGTERM (then SIGKILL)
// when the object goes.
class ChildProcess {
 public:
  // Starts `arguments` (the program path first) with stdout and stderr
  // appended to `outputPath`.
  ChildProcess(const std::vector<std::string>& arguments, const std::string& outputPath);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status once it ended by itself, else -1 (it is left running).
  int ExitStatus();
  // Stops it and returns its exit status (-1 when it had to be killed).
  int Stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs a program to its end; its exit status, with the output in `output`.
int RunToEnd(const std::vector<std::string>& arguments, std::string& output);

// Sends one datagram to the agent's `port` from `address` (any port of it),
// as a unit the agent has not asked would; false when it cannot be sent.
bool SendToAgent(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> bytes);

// Polls `condition` every 100 ms until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
// Writes a new file beside `path` and renames it over the old one, as another
// program replaces a file the agent reads whole once while the agent may be
// reading it: the agent sees the old text or the new, never a part.
void ReplaceText(const std::string& path, const std::string& text);
// Lines without their CR LF.
std::vector<std::string> ReadLines(const std::string& path);

// A fresh folder holding the agent program (with English.txt and a
// UserPath.dat naming the data root root/), the simulator's files and the
// logs; removed at the end, its logs shown when the test failed.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::string& Path() const { return path_; }
  std::string DataRoot() const { return path_ + "/root/"; }
  std::string Folder(std::uint16_t port) const;  // the agent's working folder
  std::string CommandLogPath() const { return path_ + "/commands.log"; }

  // IPList.txt and UPSNameList.txt of an agent, written before it starts.
  void WriteLists(std::uint16_t port, const std::vector<std::string>& addresses,
                  const std::vector<std::string>& names);

  // kestra-sim with `scenario` (its units in order on `addresses`); returns
  // once every unit's socket is bound.
  ChildProcess& StartSimulator(const std::string& scenario, const std::vector<std::string>& addresses);
  // The agent, started through `wrapper` (a program and its arguments) when given.
  ChildProcess& StartAgent(std::uint16_t port, const std::vector<std::string>& wrapper = {});
  // Any other program, its output in the workspace's file `logName`.
  ChildProcess& Start(const std::vector<std::string>& arguments, const std::string& logName);

  // The agent's status table with its lists; empty units when unreadable.
  working_folder::FolderStatus Status(std::uint16_t port) const;
  // Waits until `check` holds for the status of `port`.
  bool WaitForStatus(std::uint16_t port, const std::function<bool(const working_folder::FolderStatus&)>& check,
                     std::chrono::milliseconds limit) const;

 private:
  std::string path_;
  std::vector<std::string> logs_;
  std::vector<std::unique_ptr<ChildProcess>> children_;
};

// What a unit's row must hold to count as live: heard from and not lost.
bool IsLive(const status::UpsStatusRecord& record);

// The record of the unit at `index`, or nullptr when the status has none.
const status::UpsStatusRecord* RecordOf(const working_folder::FolderStatus& status, std::size_t index);

// Why a real SNMP port cannot be used here, or empty when it can.
std::string WhyNoPrivilegedPorts();

}  // namespace kestra::integration
