// Parsing a tool's command line with CLI11 into given streams, so that tests
// see what a user would.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace kestra::tools {

// --help and --version print on `out` and give 0; a wrong command line is
// named on `err`, prefixed with the program's name and followed by the
// usage, and gives `usageStatus`; nothing when the program goes on.
inline std::optional<int> ParseCommandLine(CLI::App& app, const std::vector<std::string>& arguments,
                                           std::ostream& out, std::ostream& err, int usageStatus) {
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    err << app.get_name() << ": " << error.what() << "\n" << app.help();
    return usageStatus;
  }
  return std::nullopt;
}

}  // namespace kestra::tools
