#include "support/agent_fixture.h"

#include <filesystem>

#include "events/message_catalogue.h"
#include "platform/text_lines.h"

namespace kestra::testing {

AgentFixture::AgentFixture() { WriteLanguageFile(); }

void AgentFixture::WriteLanguageFile(const std::string& name) {
  std::string text;
  for (std::string_view key : events::kMessageKeys) {
    text += std::string(key) + "=" + std::string(key) + " text\r\n";
  }
  WriteFile(dir.path() + name + ".txt", text);
}

core::Agent& AgentFixture::MakeAgent(std::vector<std::string> arguments) {
  core::ProcessContext process{std::move(arguments), dir.path() + "kestra-agent", 1033, &notices};
  agent = std::make_unique<core::Agent>(clock, endpoint, errors, std::move(process));
  agent->Start();
  return *agent;
}

void AgentFixture::WriteLists(const std::vector<std::string>& addresses,
                              const std::vector<std::string>& names, const std::string& port) {
  std::filesystem::create_directories(DataDir(port));
  WriteFile(DataDir(port) + "IPList.txt", platform::JoinLines(addresses));
  WriteFile(DataDir(port) + "UPSNameList.txt", platform::JoinLines(names));
}

void AgentFixture::Tick(int n) {
  for (int i = 0; i < n; ++i) agent->OnTick();
}

std::size_t AgentFixture::ReportsContaining(const std::string& text) const {
  std::istringstream lines(errorText.str());
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) count += line.find(text) != std::string::npos;
  return count;
}

}  // namespace kestra::testing
