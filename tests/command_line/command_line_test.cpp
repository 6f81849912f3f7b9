/*
 * Tests the command-line parser through a fixture shaped like the status tool: a flag, a ranged
 * option and a required positional. Parse returns nullopt when the program should go on. Otherwise
 * it returns an exit code: kExitWrongCommandLine with the fault and a usage line on the error
 * stream, or kExitDone for help and version, which answer on the output stream.
 */
#include "command_line/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kestra::command_line {
namespace {

// A command line shaped like kestra-status's.
struct Example {
  Example() : line("kestra-status", "Shows the units.", "1.2.3") {
    line.Flag("--json", json, "JSON");
    // With a range of 0 to 100, the value 101 is refused, as one of the cases below checks.
    line.Option("--events", events, "events").TypeName("N").Range(0, 100);
    // A name without dashes is positional, so the first bare argument fills it and a second one is
    // refused as unexpected.
    line.Option("FOLDER", folder, "the folder").Required();
  }

  std::optional<int> Parse(const std::vector<std::string>& arguments) { return line.Parse(arguments, out, err); }

  CommandLine line;
  bool json = false;
  int events = 0;
  std::string folder;
  std::ostringstream out, err;
};

// Every refusal ends with this line after the fault, and the tests compare the whole error stream.
constexpr const char* kUsageLine = "kestra-status: usage: kestra-status [OPTIONS] FOLDER (--help tells more)\n";

TEST(CommandLineTest, NamesAFaultInAPersonsWordsAndGivesTheUsage) {
  // A misspelled long option close to a known one (--event, --jsno) gets a suggestion; an option
  // far from every name, or a short one, gets none.
  const struct {
    std::vector<std::string> arguments;
    std::string fault;
  } cases[] = {
      {{"--event", "3", "/f/"}, "kestra-status: unknown option --event; did you mean --events?"},
      {{"--events=3", "--jsno", "/f/"}, "kestra-status: unknown option --jsno; did you mean --json?"},
      {{"--frobnicate", "/f/"}, "kestra-status: unknown option --frobnicate"},
      {{"-x", "/f/"}, "kestra-status: unknown option -x"},
      {{}, "kestra-status: FOLDER is required"},
      {{"/f/", "/g/"}, "kestra-status: unexpected argument /g/"},
      {{"--events", "101", "/f/"}, "kestra-status: --events: Value 101 not in range 0 to 100"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case keeps stream text and parsed values from carrying over between
    // cases.
    Example example;
    EXPECT_EQ(example.Parse(c.arguments), kExitWrongCommandLine) << c.fault;
    EXPECT_EQ(example.err.str(), c.fault + "\n" + kUsageLine);
    EXPECT_EQ(example.out.str(), "");
  }
}

TEST(CommandLineTest, HelpAndVersionAnswerOnStdout) {
  Example help;
  EXPECT_EQ(help.Parse({"--help"}), kExitDone);
  EXPECT_NE(help.out.str().find("Usage: kestra-status [OPTIONS] FOLDER"), std::string::npos) << help.out.str();
  Example version;
  // --version answers even when a folder is given, and it prints only the name and version.
  EXPECT_EQ(version.Parse({"--version", "/f/"}), kExitDone);
  EXPECT_EQ(version.out.str(), "kestra-status 1.2.3\n");
  EXPECT_EQ(help.err.str() + version.err.str(), "");
}

TEST(CommandLineTest, GoesOnWithAGoodCommandLine) {
  Example example;
  // After "--", "-folder-" is taken as the folder, not as an option.
  EXPECT_EQ(example.Parse({"--json", "--events", "0", "--", "-folder-"}), std::nullopt) << example.err.str();
  EXPECT_TRUE(example.json);
  EXPECT_EQ(example.folder, "-folder-");
  // The same object parses a second time and still goes on.
  EXPECT_EQ(example.Parse({"--events", "5", "/f/"}), std::nullopt);
  // Refuse reports a fault found after parsing, in the same form as a parse fault, usage line
  // included.
  EXPECT_EQ(example.line.Refuse("--json takes no folder", example.err), kExitWrongCommandLine);
  EXPECT_EQ(example.err.str(), std::string("kestra-status: --json takes no folder\n") + kUsageLine);
}

}  // namespace
}  // namespace kestra::command_line
