// What one Prometheus scrape of kestra-web costs: /metrics of a working
// folder with all 64 units listed, from reading the files to the text.
#include <benchmark/benchmark.h>

#include "support/fakes.h"
#include "support/prepared_folder.h"
#include "web/metrics.h"
#include "web/site.h"

namespace {

using namespace kestra;

void BM_MetricsScrapeOf64Units(benchmark::State& state) {
  testing::TempDir dir;
  std::vector<web::ServedFolder> folders;
  std::string error;
  web::MakeServedFolders({testing::WritePreparedFolder(dir.path(), "0", 64)}, folders, error);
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
BENCHMARK(BM_MetricsScrapeOf64Units)->Unit(benchmark::kMicrosecond);

// The part of it that is the exposition text alone, the files already read.
void BM_MetricsTextOf64Units(benchmark::State& state) {
  testing::TempDir dir;
  std::vector<web::ServedFolder> folders;
  std::string error;
  web::MakeServedFolders({testing::WritePreparedFolder(dir.path(), "0", 64)}, folders, error);
  const std::vector<web::FolderReading> readings = web::ReadFolders(folders, 0);
  const double now = platform::DateTimeNumber(testing::kPreparedNow);
  web::MetricsExposition metrics(folders);
  web::KeepMemoryBetweenReplies();
  for (auto _ : state) benchmark::DoNotOptimize(metrics.Text(readings, now));
}
BENCHMARK(BM_MetricsTextOf64Units)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
