// What one LIST VAR of kestra-upsd costs: the reply for a unit with every
// variable it serves, built from the snapshot the server answers from.
#include <benchmark/benchmark.h>

#include "upsd/command_handler.h"

namespace {

using namespace kestra;

// A unit on battery with every value the status record gives.
upsd::ServerSnapshot FullUnit() {
  upsd::ServedUps ups;
  ups.name = "Server_room";
  ups.description = "Server room (127.0.0.2, folder 2602, unit 0)";
  const std::pair<const char*, const char*> values[] = {
      {"battery.charge", "60"},        {"battery.date", "2028-05-01"},  {"battery.runtime", "2400"},
      {"battery.temperature", "27"},   {"device.type", "ups"},          {"driver.name", "kestra-upsd"},
      {"driver.version", "1.0.0"},     {"input.frequency", "50"},       {"input.voltage", "0"},
      {"output.frequency", "50"},      {"output.voltage", "229"},       {"ups.load", "35"},
      {"ups.status", "OB LB"},         {"ups.test.result", "In progress"},
  };
  for (const auto& [name, value] : values) ups.variables.push_back({name, value, "STRING:32", "A value"});
  ups.commands = {{"test.system.start", "Start a system test"}, {"calibrate.start", "Start runtime calibration"}};
  upsd::ServerSnapshot snapshot;
  snapshot.version = "kestra-upsd 1.0.0";
  snapshot.units = {ups};
  return snapshot;
}

void BM_ListVarOfAFullUnit(benchmark::State& state) {
  const upsd::ServerSnapshot snapshot = FullUnit();
  const std::vector<std::string> words = {"LIST", "VAR", "Server_room"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string reply = upsd::ReplyTo(words, snapshot);
    bytes += reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ListVarOfAFullUnit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
