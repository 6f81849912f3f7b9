// kestra-cmd [--timeout S] [--no-wait] FOLDER COMMAND [UNIT [PARAM]]: gives
// the agent of a working folder a command through its mailbox.
#include <charconv>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "command_tool/mailbox_command.h"
#include "core/station_lists.h"
#include "platform/files.h"
#include "platform/text_lines.h"

namespace {

using namespace kestra;

// Printed on standard error for every command line that ParseOptions rejects, always with status
// 2.
constexpr const char* kUsage =
    "usage: kestra-cmd [--timeout SECONDS] [--no-wait] FOLDER COMMAND [UNIT [PARAM]]\n"
    "Puts a command into Cmdbuffer.Dat of an agent's working folder (its data root\n"
    "followed by its port) and waits until the agent has taken it (default 10 s).\n"
    "Commands:\n"
    "  reload-lists        read IPList.txt and UPSNameList.txt again (code 1)\n"
    "  reload-settings     read every unit's KESTRA.ini again (code 3)\n"
    "  self-test UNIT      start the unit's general self-test (code 5)\n"
    "  deep-test UNIT      start a deep battery test (code 7)\n"
    "  abort-test UNIT     abort the test in progress (code 8)\n"
    "  CODE UNIT [PARAM]   unit command 5 to 13 by number, PARAM 0 to 255 (default 0)\n"
    "UNIT is the unit's position in IPList.txt (from 0) or its address.\n"
    "Exit status: 0 taken (or written with --no-wait), 1 error, 2 usage, 3 not taken in time.\n";

// Elapsed time is measured from construction, so the timeout counts from where the object is
// created in main, just before posting.
class SteadyWaiter final : public command_tool::Waiter {
 public:
  double ElapsedSeconds() const override {
    // A steady clock, so a change to the wall clock cannot shorten or stretch the wait.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  // PostCommand's polls are spaced by this pause, which makes 10 s about 100 checks.
  void Pause() override { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct Options {
  double timeout = 10;
  bool wait = true;
  std::vector<std::string> words;  // FOLDER COMMAND [UNIT [PARAM]]
};

// Options may stand anywhere among the words; "--timeout" with no value after it falls to the "--"
// branch and is rejected.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--no-wait") {
      options.wait = false;
    } else if (argument == "--timeout" && i + 1 < argc) {
      const std::string text = argv[++i];
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), options.timeout);
      // The negated comparison rejects both negative values and NaN, which from_chars accepts as
      // "nan".
      if (error != std::errc() || end != text.data() + text.size() || !(options.timeout >= 0)) return false;
    } else if (argument.starts_with("--")) {
      return false;
    } else {
      options.words.push_back(argument);
    }
  }
  // Only FOLDER and COMMAND are required here; ParseCommand judges the rest.
  return options.words.size() >= 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  // The folder is checked first, so a mistyped path is reported as a missing folder with status 1
  // rather than as an unknown unit.
  const std::string folder = platform::AsFolder(options.words[0]);
  if (!platform::FolderExists(folder)) {
    std::cerr << "kestra-cmd: no folder " << folder << ": give the agent's working folder" << std::endl;
    return 1;
  }
  platform::TextLines units;
  // The listed addresses are passed to ParseCommand so that a UNIT can be given by its position or
  // its address.
  platform::LoadLines(folder + core::kIpListFile, units);
  command_tool::MailboxCommand command;
  std::string error;
  if (!command_tool::ParseCommand({options.words.begin() + 1, options.words.end()}, units, command, error)) {
    std::cerr << "kestra-cmd: " << error << std::endl;
    // A command that does not parse is a usage error, status 2, like a bad option.
    return 2;
  }
  SteadyWaiter waiter;
  const command_tool::PostReport report = command_tool::PostCommand(folder, command, options.wait, options.timeout, waiter);
  // The report's message is printed in every case, on success too.
  std::cerr << "kestra-cmd: " << report.message << std::endl;
  switch (report.result) {
    case command_tool::PostResult::kTaken:
    case command_tool::PostResult::kWritten: return 0;
    case command_tool::PostResult::kNotTaken: return 3;
    case command_tool::PostResult::kFailed: break;
  }
  return 1;
}
