// What one LIST VAR of kestra-upsd costs: the reply for a unit with every
// variable it serves, from the snapshot the server answers from (the
// prepared folder's vendor card: on battery, battery low, in a self-test).
#include <sstream>

#include <benchmark/benchmark.h>

#include "support/fakes.h"
#include "support/prepared_folder.h"
#include "servers/upsd/folder_units.h"
#include "servers/upsd/served_units.h"

namespace {

using namespace kestra;

void BM_ListVarOfAFullUnit(benchmark::State& state) {
  testing::TempDir dir;
  const testing::FakeClock clock(testing::kPreparedNow);
  std::ostringstream log;
  servers::ServerLog serverLog("kestra-upsd", clock, log);
  upsd::FolderUnits units({testing::WritePreparedFolder(dir.path(), "0")}, clock, "1.0.0", serverLog);
  units.Refresh();
  upsd::ServerState kept;
  upsd::ServedUnits served({}, serverLog);  // names the units, as the server does
  served.Update(units.Snapshot(), kept);
  const upsd::ServedUps& card = served.named().units.at(1);
  const std::vector<std::string> words = {"LIST", "VAR", card.name};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string reply = upsd::ReplyTo(words, served.named());
    bytes += reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["variables"] = static_cast<double>(card.variables.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ListVarOfAFullUnit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
