// kestra-cmd [--timeout S] [--no-wait] [--force] FOLDER COMMAND [UNIT [PARAM]]
// or kestra-cmd --clear FOLDER: gives the agent of a working folder a command
// through its mailbox, or takes back one still waiting there.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "command_line/command_line.h"
#include "shared/mailbox_command.h"
#include "shared/read_problem.h"
#include "shared/working_folder.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text_lines.h"
#include "platform/version.h"

namespace {

using namespace kestra;

using command_line::kExitDone;
using command_line::kExitFailure;
using command_line::kExitWrongCommandLine;

// Exit statuses of its own.
constexpr int kNotTaken = 3;
constexpr int kWouldBeDropped = 4;

constexpr const char* kFooter =
    "Commands:\n"
    "  reload-lists        read IPList.txt and UPSNameList.txt again; every unit is detected anew (code 1)\n"
    "  reload-settings     read every unit's KESTRA.ini again (code 3)\n"
    "  self-test UNIT      code 5      deep-test UNIT   code 7      abort-test UNIT   code 8\n"
    "  CODE UNIT [PARAM]   unit command 5 to 13 by number, PARAM 0 to 255 (default 0)\n"
    "UNIT is the unit's position in IPList.txt (from 0) or its address.\n"
    "\n"
    "What the agent sends for each unit command:\n"
    "  code  SNMP unit (UPS-MIB agent, vendor card)         VEX unit\n"
    "  5     upsTestId := general systems test              function 01, self-test\n"
    "  6     upsTestId := deep battery calibration          nothing: dropped\n"
    "  7     upsTestId := deep battery calibration          function 07, deep battery test\n"
    "  8     upsTestId := abort test in progress            function 0A, abort the test\n"
    "  9     command object 11 (PARAM 0), else 12           function 0C 01 (PARAM 0), else 0C 02\n"
    "  10    command object 13, 14, 15 (PARAM 0, 1, 2)      function 0D 01, 0C 02, 0C 03 (PARAM 0, 1, 2)\n"
    "  11    command object 16 (PARAM 0), else 17           nothing: dropped\n"
    "  12    command object 7 (PARAM 0), else 8             function 02 02 (PARAM 0), else 02 01\n"
    "  13    command object 9 (PARAM 0), else 10            function 02 04 (PARAM 0), else 02 03\n"
    "Codes 5 to 8 are the standard UPS tests and switch nothing off. Codes 9 to 13 set the maker's own\n"
    "command objects (1.3.6.1.4.1.935.1.1.1.6.2.N.0 := 2) or send its control functions: they act on the UPS\n"
    "itself and may switch its output off (the load loses power) or restart it. This system does not know\n"
    "which does what on a given model, and a plain UPS-MIB agent does not know these objects: read the\n"
    "unit's manual before sending one. A unit still being detected gets no command at all.\n"
    "\n"
    "Exit status: 0 taken (or written with --no-wait, or cleared), 1 failure, 2 wrong command line, 3 not taken in\n"
    "time, 4 the agent would drop the command (nothing written; --force writes it all the same).";

class SteadyWaiter final : public command_tool::Waiter {
 public:
  double ElapsedSeconds() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  void Pause() override { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct Options {
  double timeout = 10;
  bool noWait = false;
  bool force = false;
  bool clear = false;
  std::string folder;
  std::vector<std::string> words;  // COMMAND [UNIT [PARAM]]
};

int ExitStatus(const command_tool::PostReport& report) {
  if (!report.warning.empty()) std::cerr << "kestra-cmd: warning: " << report.warning << std::endl;
  std::cerr << "kestra-cmd: " << report.message << std::endl;
  switch (report.result) {
    case command_tool::PostResult::kTaken:
    case command_tool::PostResult::kWritten: return kExitDone;
    case command_tool::PostResult::kNotTaken: return kNotTaken;
    case command_tool::PostResult::kFailed: break;
  }
  return kExitFailure;
}

// The DeviceKind the agent last wrote for the command's unit; false (with
// the message shown) when the table cannot be read.
bool ReadDeviceKind(const std::string& folder, std::uint8_t unit, double timeout, command_tool::Waiter& waiter,
                    std::uint8_t& kind) {
  status::UpsStatusTable table{};
  std::string error = folder + working_folder::kStatusFileName + " stays locked by another program";
  platform::OpenStatus status = platform::OpenStatus::kBusy;
  while ((status = status::ReadStatusTable(folder, table, error)) == platform::OpenStatus::kBusy &&
         waiter.ElapsedSeconds() < timeout) {
    waiter.Pause();
  }
  if (status == platform::OpenStatus::kFailed) {
    error = working_folder::FileProblem(folder + working_folder::kStatusFileName, error,
                                        working_folder::ReadCause::kMalformed)
                .text;
  }
  if (status != platform::OpenStatus::kOk) {
    std::cerr << "kestra-cmd: " << error << std::endl;
    return false;
  }
  kind = table.at(unit).DeviceKind;
  return true;
}

int Run(const Options& options) {
  const std::string folder = platform::AsFolder(options.folder);
  if (const working_folder::ReadProblem problem = working_folder::FolderProblem(folder);
      problem.cause != working_folder::ReadCause::kNone) {
    std::cerr << "kestra-cmd: " << problem.text << std::endl;
    return kExitFailure;
  }
  if (!platform::FileExists(folder + working_folder::kStatusFileName)) {
    std::cerr << "kestra-cmd: no " << working_folder::kStatusFileName << " in " << folder
              << ": no agent has started in this folder; give the agent's working folder, its data root followed "
                 "by its port"
              << std::endl;
    return kExitFailure;
  }
  SteadyWaiter waiter;
  if (options.clear) return ExitStatus(command_tool::ClearCommand(folder, options.timeout, waiter));

  platform::TextLines units;
  platform::LoadLines(folder + working_folder::kIpListFile, units);
  command_tool::MailboxCommand command;
  std::string error;
  if (!command_tool::ParseCommand(options.words, units, command, error)) {
    std::cerr << "kestra-cmd: " << error << std::endl;
    return kExitWrongCommandLine;
  }
  std::uint8_t kind = 0;
  if (command.code >= 5) {
    if (!ReadDeviceKind(folder, command.target, options.timeout, waiter, kind)) return kExitFailure;
    command.dropped = command_tool::DropReason(command, kind);
  }
  if (!command.dropped.empty() && !options.force) {
    std::cerr << "kestra-cmd: " << command.description << " not written: " << command.dropped
              << " (--force writes it all the same)" << std::endl;
    return kWouldBeDropped;
  }
  if (const std::string warning = command_tool::MailboxAccessWarning(folder); !warning.empty()) {
    std::cerr << "kestra-cmd: warning: " << warning << std::endl;
  }
  const platform::SystemClock clock;
  return ExitStatus(command_tool::PostCommand(folder, command, !options.noWait, options.timeout, waiter, clock));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  command_line::CommandLine line("kestra-cmd",
                                 "Puts a command into Cmdbuffer.Dat of an agent's working folder (its data root "
                                 "followed by its\nport) and waits until the agent has taken it.",
                                 platform::kVersion);
  line.Option("--timeout", options.timeout, "how long to wait for the agent")
      .ShowDefault()
      .TypeName("SECONDS")
      .NonNegative();
  line.Flag("--no-wait", options.noWait, "write the command and return at once");
  line.Flag("--force", options.force, "write a command the agent will drop (see below)");
  line.Flag("--clear", options.clear, "remove a command still waiting in Cmdbuffer.Dat, and nothing else");
  line.Option("FOLDER", options.folder, "the agent's working folder, e.g. /var/lib/kestra/2602/").Required();
  line.Option("COMMAND", options.words, "COMMAND [UNIT [PARAM]], see below");
  line.Footer(kFooter);
  if (const auto status = line.Parse(command_line::ArgumentsOf(argc, argv), std::cout, std::cerr)) return *status;
  if (options.clear && !options.words.empty()) return line.Refuse("--clear takes FOLDER only", std::cerr);
  if (!options.clear && options.words.empty()) return line.Refuse("COMMAND is required", std::cerr);
  return Run(options);
}
