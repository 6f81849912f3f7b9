/*
 * Builds an agent over the fixture's temporary folder, fake clock and fake endpoint, with reported
 * errors and notices captured in string streams that tests then search line by line.
 */
#include "support/agent_fixture.h"

#include "support/agent_files.h"

namespace kestra::testing {

// English.txt exists before any test body runs, so MakeAgent finds a language file without extra
// setup.
AgentFixture::AgentFixture() { WriteLanguageFile(); }

void AgentFixture::WriteLanguageFile(const std::string& name) {
  testing::WriteLanguageFile(dir.path() + name + ".txt");
}

// The program path lies inside the temporary folder, which makes that folder the agent's ExeDir.
// Calling this again replaces the previous agent and destroys it.
core::Agent& AgentFixture::MakeAgent(std::vector<std::string> arguments) {
  core::ProcessContext process{std::move(arguments), dir.path() + "kestra-agent", 1033, &notices};
  agent = std::make_unique<core::Agent>(clock, endpoint, errors, std::move(process));
  agent->SuppressFirstVisits();
  return *agent;
}

void AgentFixture::WriteLists(const std::vector<std::string>& addresses,
                              const std::vector<std::string>& names, const std::string& port) {
  WriteStationLists(DataDir(port), addresses, names);
}

void AgentFixture::Tick(int n) {
  // MakeAgent must have run first, because agent stays null until then.
  for (int i = 0; i < n; ++i) agent->OnTick();
}

std::size_t AgentFixture::ReportsContaining(const std::string& text) const {
  return LinesContaining(errorText.str(), text);
}

}  // namespace kestra::testing
