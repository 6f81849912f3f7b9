#include "command_line/command_line.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <CLI/CLI.hpp>

namespace kestra::command_line {
namespace {

// Edits (insert, delete, replace) from one text to the other.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "--name", "--name=value" or "-n"; not a negative number given as a value.
bool LooksLikeOption(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  return argument[1] == '-' ? argument.size() > 2 : !std::isdigit(static_cast<unsigned char>(argument[1]));
}

// Every spelling of the app's options, with their dashes.
std::vector<std::string> OptionSpellings(const CLI::App& app) {
  std::vector<std::string> spellings;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) spellings.push_back("--" + name);
    for (const std::string& name : option->get_snames()) spellings.push_back("-" + name);
  }
  return spellings;
}

// The first argument naming an option the app does not have.
std::optional<std::string> UnknownOption(const CLI::App& app, const std::vector<std::string>& arguments) {
  const std::vector<std::string> known = OptionSpellings(app);
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (!LooksLikeOption(argument)) continue;
    const std::string name = argument.substr(0, argument.find('='));
    if (std::find(known.begin(), known.end(), name) == known.end()) return name;
  }
  return std::nullopt;
}

// The option of `app` nearest to a mistyped `given` ("--event" gives
// "--events"); empty when none is near enough to be meant.
std::string NearestOption(const CLI::App& app, std::string_view given) {
  std::string nearest;
  if (!given.starts_with("--")) return nearest;  // one letter tells too little to guess from
  std::size_t best = std::max<std::size_t>(2, given.size() / 3) + 1;  // farther than this is no typo
  for (const std::string& spelling : OptionSpellings(app)) {
    if (!spelling.starts_with("--")) continue;
    const std::size_t distance = EditDistance(given, spelling);
    if (distance < best) {
      best = distance;
      nearest = spelling;
    }
  }
  return nearest;
}

std::string UnknownOptionFault(const CLI::App& app, const std::string& name) {
  const std::string nearest = NearestOption(app, name);
  return "unknown option " + name + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
}

// CLI11's fault in a person's words where it has a dry one.
std::string FaultOf(const CLI::App& app, const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::string extras;
    for (const std::string& extra : app.remaining()) extras += (extras.empty() ? "" : " ") + extra;
    return "unexpected argument " + extras;
  }
  return error.what();
}

}  // namespace

OptionDescription& OptionDescription::TypeName(const std::string& name) {
  option_->type_name(name);
  return *this;
}

OptionDescription& OptionDescription::Check(std::function<std::string(const std::string&)> check) {
  option_->check(std::move(check));
  return *this;
}

// The bounds keep their type: --help names it ("INT in [1 - 65535]").
OptionDescription& OptionDescription::Range(int min, int max) {
  option_->check(CLI::Range(min, max));
  return *this;
}

OptionDescription& OptionDescription::Range(unsigned min, unsigned max) {
  option_->check(CLI::Range(min, max));
  return *this;
}

OptionDescription& OptionDescription::NonNegative() {
  option_->check(CLI::NonNegativeNumber);
  return *this;
}

OptionDescription& OptionDescription::Positive() {
  option_->check(CLI::PositiveNumber);
  return *this;
}

OptionDescription& OptionDescription::Required() {
  option_->required();
  return *this;
}

OptionDescription& OptionDescription::ShowDefault() {
  option_->capture_default_str();
  return *this;
}

OptionDescription& OptionDescription::OneValueEach() {
  option_->allow_extra_args(false);
  return *this;
}

CommandLine::CommandLine(std::string program, std::string description, std::string_view version)
    : program_(std::move(program)), app_(std::make_unique<CLI::App>(std::move(description), program_)) {
  app_->set_version_flag("--version", program_ + " " + std::string(version), "Show the version and exit");
  app_->allow_windows_style_options(false);  // a folder such as /data/2602/ is a folder on every system
}

CommandLine::~CommandLine() = default;

template <typename Value>
OptionDescription CommandLine::Option(const std::string& name, Value& value, const std::string& help) {
  return OptionDescription(app_->add_option(name, value, help));
}

// The value types the programs parse into; CLI11 is compiled for them here only.
template OptionDescription CommandLine::Option(const std::string&, std::string&, const std::string&);
template OptionDescription CommandLine::Option(const std::string&, std::vector<std::string>&, const std::string&);
template OptionDescription CommandLine::Option(const std::string&, int&, const std::string&);
template OptionDescription CommandLine::Option(const std::string&, unsigned&, const std::string&);
template OptionDescription CommandLine::Option(const std::string&, std::uint16_t&, const std::string&);
template OptionDescription CommandLine::Option(const std::string&, std::size_t&, const std::string&);
template OptionDescription CommandLine::Option(const std::string&, double&, const std::string&);

void CommandLine::Flag(const std::string& name, bool& given, const std::string& help) {
  app_->add_flag(name, given, help);
}

void CommandLine::Footer(const std::string& text) { app_->footer(text); }

bool CommandLine::Given(const std::string& name) const { return app_->count(name) > 0; }

std::optional<int> CommandLine::Parse(const std::vector<std::string>& arguments, std::ostream& out,
                                      std::ostream& err) {
  CLI::App& app = *app_;
  if (const auto unknown = UnknownOption(app, arguments)) return Refuse(UnknownOptionFault(app, *unknown), err);
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitDone;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return kExitDone;
  } catch (const CLI::ParseError& error) {
    return Refuse(FaultOf(app, error), err);
  }
  return std::nullopt;
}

int CommandLine::Refuse(const std::string& fault, std::ostream& err) const {
  const CLI::App& app = *app_;
  std::string usage = program_;
  if (const auto formatter = std::dynamic_pointer_cast<const CLI::Formatter>(app.get_formatter())) {
    usage = formatter->make_usage(&app, program_);
    usage = usage.substr(usage.find(':') + 2);  // without its "Usage: " label
    while (!usage.empty() && usage.back() == '\n') usage.pop_back();
  }
  err << program_ << ": " << fault << "\n" << program_ << ": usage: " << usage << " (--help tells more)\n";
  return kExitWrongCommandLine;
}

}  // namespace kestra::command_line
