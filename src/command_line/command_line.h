// One command line for every program: options described with CLI11, parsed
// into given streams (so that tests see what a user would), and messages a
// person reads, each starting with the program's name.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace kestra::command_line {

// Exit statuses shared by every program; a tool documents its own from 3 on.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitWrongCommandLine = 2;

// The arguments of main() after the program's own name.
std::vector<std::string> ArgumentsOf(int argc, char** argv);

// A program's command line: describe its options on app(), then Parse.
class CommandLine {
 public:
  CommandLine(std::string program, std::string description, std::string_view version);

  CLI::App& app() { return app_; }
  const std::string& program() const { return program_; }

  // --help and --version print on `out` and give kExitDone; a wrong command
  // line gives one line naming the fault and one with the usage on `err`,
  // and kExitWrongCommandLine; nothing when the program goes on.
  std::optional<int> Parse(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

  // Reports a fault found after parsing (two options that exclude each
  // other, say) as Parse reports its own; gives kExitWrongCommandLine.
  int Refuse(const std::string& fault, std::ostream& err) const;

 private:
  std::string program_;
  CLI::App app_;
};

// "ADDRESS:PORT", the address in brackets for IPv6 ("[::1]:3493"): true
// with the address (without brackets) and the port, false when the text is
// not of that form.
bool ParseListenAddress(const std::string& text, std::string& address, std::uint16_t& port);

// The option of `app` nearest to a mistyped `given` ("--event" gives
// "--events"); empty when none is near enough to be meant.
std::string NearestOption(const CLI::App& app, std::string_view given);

}  // namespace kestra::command_line
