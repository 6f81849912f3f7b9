// kestra-status [--json] [--watch] [--events N] FOLDER: shows the units of an
// agent's working folder as the agent last wrote them.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "cli/status/status_format.h"
#include "command_line/command_line.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/terminal.h"
#include "platform/version.h"
#include "shared/folder_status.h"

namespace {

using namespace kestra;
using namespace std::chrono_literals;

// Printed by line.Footer after the option list. Show's result gives statuses 0 and 1 through
// kExitDone and kExitFailure; line.Parse returns the command-line status itself.
constexpr const char* kFooter =
    "Kind \"detecting\": the agent has not classified the unit yet (after its start, a list reload or a loss);\n"
    "its values are shown as \u2014 until it answers. Silent/limit: how long the unit has been silent, and\n"
    "after how long the agent counts it lost (17.28 s per listed unit). Comm \"unusable\": the IPList.txt\n"
    "entry is no plain dotted IPv4 address, so the agent cannot send to it or match its replies.\n"
    "Exit status: 0 shown, 1 the folder cannot be read, 2 wrong command line.";

// Filled in place by line.Parse through the references main registers; events is limited there to
// 0..100000.
struct Options {
  std::string folder;
  bool json = false;
  bool watch = false;
  std::size_t events = 0;
};

// Shows the folder once; false when it could not be read.
bool Show(const Options& options, const platform::Clock& clock) {
  working_folder::FolderStatus status;
  working_folder::ReadProblem problem;
  // Any outcome other than kOk counts as unreadable, and problem then holds the text written to
  // stderr below.
  const bool loaded = working_folder::LoadFolderStatusPatiently(options.folder, options.events, status, problem, 20, 50ms) ==
                      working_folder::LoadOutcome::kOk;
  // The clock is read after loading, so every unit's age in this showing is measured against the
  // same instant.
  const platform::LocalDateTime now = clock.Now();
  if (options.json) {
    // In JSON mode a failed read writes nothing to stdout, so a script sees only whole objects;
    // the reason still goes to stderr.
    if (loaded) std::cout << status_view::FormatJson(status, platform::DateTimeNumber(now)) << std::flush;
  } else {
    // Escapes are written only when the output takes them, so piped watch output carries no
    // control bytes.
    if (options.watch && platform::OutputTakesEscapes()) std::cout << "\x1b[H\x1b[2J";  // clear the screen
    if (options.watch) {
      std::cout << "kestra-status " << options.folder << "  " << platform::DateTimeText(now) << "  (Ctrl+C to stop)\n\n";
    }
    if (loaded) std::cout << status_view::FormatTable(status, platform::DateTimeNumber(now));
    std::cout << std::flush;
  }
  // std::endl flushes stderr, so the message appears even when stdout goes elsewhere.
  if (!loaded) std::cerr << "kestra-status: " << problem.text << std::endl;
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  command_line::CommandLine line(
      "kestra-status", "Shows the units of an agent's working folder (its data root followed by its port).",
      platform::kVersion);
  line.Flag("--json", options.json, "one JSON object per showing, for scripts");
  line.Flag("--watch", options.watch, "show again every second until Ctrl+C");
  line.Option("--events", options.events, "also show the last N events of the folder's monthly event files")
      .TypeName("N")
      .Range(0, 100000);
  line.Option("FOLDER", options.folder, "the agent's working folder, e.g. /var/lib/kestra/2602/").Required();
  line.Footer(kFooter);
  // Parse returns a status when the program must stop at once (help, version or a wrong argument)
  // and nothing when it should go on.
  if (const auto status = line.Parse(command_line::ArgumentsOf(argc, argv), std::cout, std::cerr)) return *status;
  platform::SystemClock clock;
  if (!options.watch) return Show(options, clock) ? command_line::kExitDone : command_line::kExitFailure;
  // Show's result is ignored here: a folder that cannot be read once is tried again a second
  // later, and the process ends only by a signal.
  while (true) {  // ended by Ctrl+C
    Show(options, clock);
    std::this_thread::sleep_for(1s);
  }
}
