// An agent for benchmarks: past its start-up in a fresh temporary folder,
// with a fake clock and endpoint and 64 listed units (127.0.1.1 to 127.0.1.64).
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "core/agent.h"
#include "platform/error_log.h"
#include "support/fakes.h"

namespace kestra::bench {

class BenchAgent {
 public:
  static constexpr std::size_t kUnits = 64;

  explicit BenchAgent(bool trace);

  static std::string UnitAddress(std::size_t i) { return "127.0.1." + std::to_string(i + 1); }
  std::string DataDir() const { return dir.path() + "0/"; }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeEndpoint endpoint;
  std::ostringstream errorText;
  platform::ErrorLog errors{clock, errorText};
  std::unique_ptr<core::Agent> agent;
};

// One agent for every run of the benchmarks of a program, per trace setting:
// making one (64 unit folders) costs more than a brief run.
BenchAgent& SharedAgent(bool trace);

}  // namespace kestra::bench
