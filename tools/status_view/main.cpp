// kestra-status [--json] [--watch] [--events N] FOLDER: shows the units of an
// agent's working folder as the agent last wrote them.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <charconv>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/date_text.h"
#include "status_view/folder_status.h"
#include "status_view/status_format.h"

namespace {

using namespace kestra;
using namespace std::chrono_literals;

constexpr const char* kUsage =
    "usage: kestra-status [--json] [--watch] [--events N] FOLDER\n"
    "Shows the units of an agent's working folder (its data root followed by its port).\n"
    "  --json      one JSON object per showing, for scripts\n"
    "  --watch     show again every second until Ctrl+C\n"
    "  --events N  also show the last N lines of the data root's LastEvent.Txt\n";

struct Options {
  std::string folder;
  bool json = false;
  bool watch = false;
  std::size_t events = 0;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--json") {
      options.json = true;
    } else if (argument == "--watch") {
      options.watch = true;
    } else if (argument == "--events" && i + 1 < argc) {
      const std::string count = argv[++i];
      const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), options.events);
      if (error != std::errc() || end != count.data() + count.size()) return false;
    } else if (argument.starts_with("-") || !options.folder.empty()) {
      return false;
    } else {
      options.folder = argument;
    }
  }
  return !options.folder.empty();
}

// True when the output is a screen that takes the escape sequence clearing it.
bool OutputClearsWithEscapes() {
#ifdef _WIN32
  // A console does once it is asked to.
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return ::GetConsoleMode(out, &mode) && ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
  return isatty(STDOUT_FILENO);
#endif
}

// Shows the folder once; false when it could not be read.
bool Show(const Options& options, const platform::Clock& clock) {
  status_view::FolderStatus status;
  std::string error;
  const bool loaded = status_view::LoadFolderStatusPatiently(options.folder, options.events, status, error, 20, 50ms) ==
                      status_view::LoadOutcome::kOk;
  if (options.json) {
    if (loaded) std::cout << status_view::FormatJson(status) << std::flush;
  } else {
    if (options.watch && OutputClearsWithEscapes()) std::cout << "\x1b[H\x1b[2J";  // clear the screen
    if (options.watch) {
      std::cout << "kestra-status " << options.folder << "  " << platform::DateTimeText(clock.Now())
                << "  (Ctrl+C to stop)\n\n";
    }
    if (loaded) std::cout << status_view::FormatTable(status);
    std::cout << std::flush;
  }
  if (!loaded) std::cerr << "kestra-status: " << error << std::endl;
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  platform::SystemClock clock;
  if (!options.watch) return Show(options, clock) ? 0 : 1;
  while (true) {  // ended by Ctrl+C
    Show(options, clock);
    std::this_thread::sleep_for(1s);
  }
}
