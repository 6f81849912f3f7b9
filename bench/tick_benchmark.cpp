// A whole tick of an agent with 64 listed units, in a temporary folder with a
// fake endpoint, against the same system calls made directly.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "bench/bench_agent.h"

namespace kestra::bench {
namespace {

void BM_Tick(benchmark::State& state) {
  BenchAgent& bench = SharedAgent(false);
  while (bench.agent->TickCount < 200) bench.agent->OnTick();  // past the first visits' events
  for (auto _ : state) {
    bench.agent->OnTick();
    bench.endpoint.sent.clear();
  }
}
BENCHMARK(BM_Tick);

// The system calls of such a tick, made directly: the mailbox looked for (it
// is missing), then DisData.Dat checked, opened, locked, written whole and
// closed. The request goes to the fake endpoint, so no send in either.
void BM_TickSystemCalls(benchmark::State& state) {
  const BenchAgent& bench = SharedAgent(false);
  const std::string mailbox = bench.DataDir() + "Cmdbuffer.Dat";
  const std::string table = bench.DataDir() + "DisData.Dat";
  const std::array<char, 5120> image{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(::open(mailbox.c_str(), O_RDWR | O_CLOEXEC));
    struct stat info {};
    benchmark::DoNotOptimize(::stat(table.c_str(), &info));
    const int fd = ::open(table.c_str(), O_RDWR | O_CLOEXEC);
    ::flock(fd, LOCK_EX | LOCK_NB);
    benchmark::DoNotOptimize(::pwrite(fd, image.data(), image.size(), 0));
    ::close(fd);
  }
}
BENCHMARK(BM_TickSystemCalls);

}  // namespace
}  // namespace kestra::bench

BENCHMARK_MAIN();
