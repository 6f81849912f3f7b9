// The intake of each kind of datagram by an agent with 64 listed units, the
// trace off and on, and the cost of one trace entry by the length of the
// file it goes to, against reading and rewriting the file whole.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_agent.h"
#include "golden_replies.h"
#include "platform/text_lines.h"
#include "responses/datagram_trace.h"
#include "support/trace_entry.h"

namespace kestra::bench {
namespace {

// args: reply kind (index into ReplyKinds), trace (0 or 1). The sender is
// the last listed unit, the longest lookup.
void BM_Intake(benchmark::State& state) {
  const auto kinds = testing::ReplyKinds();
  const auto& reply = kinds.at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(std::string(reply.name) + (state.range(1) ? " trace on" : " trace off"));
  BenchAgent& bench = SharedAgent(state.range(1) == 1);
  const std::string sender = BenchAgent::UnitAddress(BenchAgent::kUnits - 1);
  for (auto _ : state) bench.agent->OnDatagram(reply.bytes, sender);
}
BENCHMARK(BM_Intake)->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {0, 1}});

// One entry (the three lines of a full poll reply) to a trace file that
// holds `lines` lines: args lines, and 1 for
// the remembered count (an append) or 0 for the whole read and rewrite.
// Each timed entry goes to a file of exactly that length: a batch of files
// is made ready, and made again, with the clock stopped.
void BM_TraceEntry(benchmark::State& state) {
  constexpr std::size_t kFiles = 16;
  const auto lines = static_cast<std::size_t>(state.range(0));
  const bool remembered = state.range(1) == 1;
  state.SetLabel(remembered ? "remembered count, append" : "whole read and rewrite");
  testing::TempDir dir;
  const platform::TextLines entry{"2024-05-01 09:05:07", responses::ByteLine(testing::kFullPollReply),
                                  "IVoltage:230    OVoltage:229    Load:35    BatLevel:100    INV:0    TEST:0"};
  const platform::TextLines twoLines{entry[0], entry[1]};
  // A file of `lines` lines, known to `trace` (its first entry is part of
  // it); for 0 lines no file: a new sender's first entry creates it.
  const std::string old = platform::JoinLines(platform::TextLines(lines >= 2 ? lines - 2 : 0, "old"));
  const auto prepare = [&](responses::TraceFiles& trace, const std::string& path) {
    if (lines < 2) {
      platform::DeleteFile(path);
      return;
    }
    testing::WriteFile(path, old);
    trace.Append(path, twoLines);
  };
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kFiles; ++i) paths.push_back(dir.path() + "127.0.2." + std::to_string(i) + ".txt");
  responses::TraceFiles trace;
  std::size_t next = kFiles;
  for (auto _ : state) {
    if (next == kFiles) {
      state.PauseTiming();
      for (const std::string& path : paths) prepare(trace, path);
      next = 0;
      state.ResumeTiming();
    }
    const std::string& path = paths[next++];
    if (remembered) {
      trace.Append(path, entry);
    } else {
      testing::AppendTraceEntry(path, entry);
    }
  }
}
// A fixed count: the files made ready between batches cost far more than the
// entries, and would stretch a run to minutes.
BENCHMARK(BM_TraceEntry)->ArgsProduct({{0, 2, 1500, 2999}, {0, 1}})->Iterations(128);

}  // namespace
}  // namespace kestra::bench

BENCHMARK_MAIN();
