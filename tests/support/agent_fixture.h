// An agent in a temporary folder with a fake clock and endpoint: ExeDir is
// the folder itself, so the data root defaults to it and DataDir is "<tmp>/0/".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/agent.h"
#include "platform/error_log.h"
#include "platform/files.h"
#include "support/fakes.h"

namespace kestra::testing {

class AgentFixture : public ::testing::Test {
 protected:
  AgentFixture();

  // Writes English.txt (all keys "<key> text") beside the fake program file.
  void WriteLanguageFile(const std::string& name = "English");
  // Creates the agent with these command-line arguments and runs Start.
  core::Agent& MakeAgent(std::vector<std::string> arguments = {});
  // Writes IPList.txt (and UPSNameList.txt with the given names) into <tmp>/<port>/.
  void WriteLists(const std::vector<std::string>& addresses, const std::vector<std::string>& names,
                  const std::string& port = "0");
  // Runs n ticks.
  void Tick(int n = 1);
  // How many lines reported on stderr contain `text`.
  std::size_t ReportsContaining(const std::string& text) const;

  std::string DataDir(const std::string& port = "0") const { return dir.path() + port + platform::kPathSeparator; }

  TempDir dir;
  FakeClock clock;
  FakeEndpoint endpoint;
  std::ostringstream errorText;
  platform::ErrorLog errors{clock, errorText};
  std::ostringstream noticeText;  // the start-up and reload lines
  platform::ErrorLog notices{clock, noticeText};
  std::unique_ptr<core::Agent> agent;
};

}  // namespace kestra::testing
