// One command line for every program: options described here, parsed (by
// CLI11, whose header only command_line.cpp includes, as it is costly to
// compile) into given streams so that tests see what a user would, and
// messages a person reads, each starting with the program's name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/program_arguments.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kestra::command_line {

// One option or positional argument being described; each call refines it
// and gives it back, so that calls chain.
class OptionDescription {
 public:
  explicit OptionDescription(CLI::Option* option) : option_(option) {}

  // The word standing for the value in --help ("ADDRESS:PORT").
  OptionDescription& TypeName(const std::string& name);
  // `check` gives what is wrong with a value, or an empty text when nothing.
  OptionDescription& Check(std::function<std::string(const std::string&)> check);
  OptionDescription& Range(int min, int max);
  OptionDescription& Range(unsigned min, unsigned max);
  OptionDescription& NonNegative();
  OptionDescription& Positive();
  OptionDescription& Required();
  // --help shows the value the variable holds before parsing.
  OptionDescription& ShowDefault();
  // A repeatable option takes one value each time it is given, so that
  // positional arguments may follow it.
  OptionDescription& OneValueEach();

 private:
  CLI::Option* option_;
};

// A program's command line: describe its options, then Parse.
class CommandLine {
 public:
  CommandLine(std::string program, std::string description, std::string_view version);
  ~CommandLine();

  // An option ("--rate", "-v,--verbose") or, without dashes, a positional
  // argument ("FOLDER"), parsed into `value`. Value types: std::string,
  // std::vector<std::string>, int, unsigned, std::uint16_t, std::size_t,
  // double.
  template <typename Value>
  OptionDescription Option(const std::string& name, Value& value, const std::string& help);
  // An option without a value that sets `given` when present.
  void Flag(const std::string& name, bool& given, const std::string& help);
  // Text shown at the end of --help.
  void Footer(const std::string& text);

  const std::string& program() const { return program_; }

  // --help and --version print on `out` and give kExitDone; a wrong command
  // line gives one line naming the fault and one with the usage on `err`,
  // and kExitWrongCommandLine; nothing when the program goes on.
  std::optional<int> Parse(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

  // Whether the last Parse saw the option ("--users") on the command line.
  bool Given(const std::string& name) const;

  // Reports a fault found after parsing (two options that exclude each
  // other, say) as Parse reports its own; gives kExitWrongCommandLine.
  int Refuse(const std::string& fault, std::ostream& err) const;

 private:
  std::string program_;
  std::unique_ptr<CLI::App> app_;
};

}  // namespace kestra::command_line
