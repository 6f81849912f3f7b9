/*
 * Builds the agent the benchmarks share, past its start-up, with its language file, manager
 * settings and station lists written into a fresh temporary folder.
 */
#include "bench/bench_agent.h"

#include <vector>

#include "support/agent_files.h"

namespace kestra::bench {

BenchAgent::BenchAgent(bool trace) {
  testing::WriteLanguageFile(dir.path() + "English.txt");
  testing::WriteFile(dir.path() + "KESTRAManager.ini", trace ? "[Main]\r\nDebugFlag=1\r\n" : "");
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < kUnits; ++i) addresses.push_back(UnitAddress(i));
  testing::WriteStationLists(DataDir(), addresses, addresses);
  core::ProcessContext process{{}, dir.path() + "kestra-agent", 1033};
  agent = std::make_unique<core::Agent>(clock, endpoint, errors, std::move(process));
  agent->SuppressFirstVisits();
  agent->OnTick();  // the start-up
}

BenchAgent& SharedAgent(bool trace) {
  // Both agents are built on the first call, whichever trace is asked for.
  static BenchAgent off(false);
  static BenchAgent on(true);
  return trace ? on : off;
}

}  // namespace kestra::bench
