// kestra-status [--json] [--watch] [--events N] FOLDER: shows the units of an
// agent's working folder as the agent last wrote them.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/version.h"
#include "common/folder_status.h"
#include "status_view/status_format.h"

namespace {

using namespace kestra;
using namespace std::chrono_literals;

// The exit code for a wrong command line, as the footer lists it.
constexpr int kUsageError = 2;

constexpr const char* kFooter =
    "Kind \"detecting\": the agent has not classified the unit yet (after its start, a list reload or a loss);\n"
    "its values are shown as \u2014 until it answers. Silent/limit: how long the unit has been silent, and\n"
    "after how long the agent counts it lost (17.28 s per listed unit). Comm \"unusable\": the IPList.txt\n"
    "entry is no plain dotted IPv4 address, so the agent cannot send to it or match its replies.\n"
    "Exit status: 0 shown, 1 the folder cannot be read, 2 usage.";

struct Options {
  std::string folder;
  bool json = false;
  bool watch = false;
  std::size_t events = 0;
};

// True when the output is a screen that takes the escape sequence clearing it.
bool OutputClearsWithEscapes() {
#ifdef _WIN32
  // A console does once it is asked to.
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // On a console, the mode is read and then written back with virtual terminal processing added.
  // GetConsoleMode fails when standard output is redirected, so the result is false there.
  DWORD mode = 0;
  return ::GetConsoleMode(out, &mode) && ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
  // isatty is nonzero only for a terminal, so output piped to a file never gets the clear
  // sequence.
  return isatty(STDOUT_FILENO);
#endif
}

// Shows the folder once; false when it could not be read.
bool Show(const Options& options, const platform::Clock& clock) {
  working_folder::FolderStatus status;
  std::string error;
  // Up to 20 tries 50 ms apart, so a writer that holds a file for less than about a second is
  // waited out.
  const bool loaded = working_folder::LoadFolderStatusPatiently(options.folder, options.events, status, error, 20, 50ms) ==
                      working_folder::LoadOutcome::kOk;
  // One clock reading serves both the header and the formatted rows, so they show the same moment.
  const platform::LocalDateTime now = clock.Now();
  if (options.json) {
    // Nothing is written to standard output on failure in JSON mode, so a script reads only whole
    // objects; the error goes to standard error.
    if (loaded) std::cout << status_view::FormatJson(status, platform::DateTimeNumber(now)) << std::flush;
  } else {
    // Clears only when watching a terminal; otherwise each showing is appended after the last.
    if (options.watch && OutputClearsWithEscapes()) std::cout << "\x1b[H\x1b[2J";  // clear the screen
    if (options.watch) {
      std::cout << "kestra-status " << options.folder << "  " << platform::DateTimeText(now) << "  (Ctrl+C to stop)\n\n";
    }
    if (loaded) std::cout << status_view::FormatTable(status, platform::DateTimeNumber(now));
    std::cout << std::flush;
  }
  // The error is written after the output has been flushed, so in watch mode it appears below the
  // header.
  if (!loaded) std::cerr << "kestra-status: " << error << std::endl;
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app("Shows the units of an agent's working folder (its data root followed by its port).",
               "kestra-status");
  app.add_flag("--json", options.json, "one JSON object per showing, for scripts");
  app.add_flag("--watch", options.watch, "show again every second until Ctrl+C");
  app.add_option("--events", options.events, "also show the last N events of the folder's monthly event files")
      ->type_name("N")
      ->check(CLI::Range(0, 100000));
  app.add_option("FOLDER", options.folder, "the agent's working folder, e.g. /var/lib/kestra/2602/")->required();
  app.set_version_flag("--version", std::string("kestra-status ") + platform::kVersion);
  app.footer(kFooter);
  // On a parse error, CLI11 prints the full help rather than only the message.
  app.failure_message(CLI::FailureMessage::help);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 signals help and version through this exception too; app.exit prints the text and
    // returns 0 for them, and any other code is mapped to the usage exit code.
    return app.exit(error) == 0 ? 0 : kUsageError;
  }
  platform::SystemClock clock;
  // A single showing returns 1 when the folder could not be read. Watch mode ignores failures and
  // tries again each second.
  if (!options.watch) return Show(options, clock) ? 0 : 1;
  while (true) {  // ended by Ctrl+C
    Show(options, clock);
    // The sleep adds to the time Show itself took, which can include close to a second of lock
    // retries.
    std::this_thread::sleep_for(1s);
  }
}
