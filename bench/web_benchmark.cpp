// What one Prometheus scrape of kestra-web costs: /metrics of working folders
// with all 64 units listed each, from the latest snapshot to the text, and
// what taking that snapshot costs kestra-web's timer once a second; one
// folder, and the sixteen (1,024 units) of a fleet, whose scrape and
// snapshot should cost no more than sixteen of one.
#include <benchmark/benchmark.h>

#include "support/fakes.h"
#include "support/prepared_folder.h"
#include "servers/web/metrics.h"
#include "servers/web/site.h"

namespace {

using namespace kestra;

// Folders "0", "1", ... of 64 prepared units each, as many as the benchmark's argument.
std::vector<web::ServedFolder> PreparedFolders(const testing::TempDir& dir, std::int64_t count) {
  std::vector<std::string> paths;
  for (std::int64_t f = 0; f < count; ++f) {
    paths.push_back(testing::WritePreparedFolder(dir.path(), std::to_string(f), 64, static_cast<std::size_t>(f)));
  }
  std::vector<web::ServedFolder> folders;
  std::string error;
  web::MakeServedFolders(paths, folders, error);
  return folders;
}

void BM_MetricsScrape(benchmark::State& state) {
  testing::TempDir dir;
  const std::vector<web::ServedFolder> folders = PreparedFolders(dir, state.range(0));
  const testing::FakeClock clock(testing::kPreparedNow);
  const web::Site site(folders, clock, "");
  web::KeepMemoryBetweenReplies();  // as kestra-web does
  std::size_t bytes = 0;
  for (auto _ : state) {
    const web::HttpReply reply = site.Get("/metrics");
    bytes += reply.body.size();
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_MetricsScrape)->ArgName("folders")->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

// The timer's reading of the folders, their events and their roots' logs,
// as kestra-web takes it each second whether anyone asks or not.
void BM_FolderSnapshot(benchmark::State& state) {
  testing::TempDir dir;
  const std::vector<web::ServedFolder> folders = PreparedFolders(dir, state.range(0));
  std::shared_ptr<const web::FoldersSnapshot> snapshot;
  for (auto _ : state) {
    snapshot = web::ReadSnapshot(folders, web::kEventLines, snapshot.get());
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_FolderSnapshot)->ArgName("folders")->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

// The part of it that is the exposition text alone, the files already read.
void BM_MetricsText(benchmark::State& state) {
  testing::TempDir dir;
  const std::vector<web::ServedFolder> folders = PreparedFolders(dir, state.range(0));
  const std::vector<web::FolderReading> readings = web::ReadFolders(folders, 0);
  const double now = platform::DateTimeNumber(testing::kPreparedNow);
  web::MetricsExposition metrics(folders);
  web::KeepMemoryBetweenReplies();
  for (auto _ : state) benchmark::DoNotOptimize(metrics.Text(readings, now));
}
BENCHMARK(BM_MetricsText)->ArgName("folders")->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
