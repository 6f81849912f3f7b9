// Decode speed of the response side: the full decode of the reply a UPS-MIB
// agent gives to the full status poll, and of a VEX status report. When the
// Net-SNMP development files are present, the same reply parsed into a PDU by
// Net-SNMP's snmp_parse runs beside it for comparison.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "golden_replies.h"
#include "responses/classification.h"
#include "responses/scan_window.h"
#include "responses/vex_report.h"

#ifdef KESTRA_WITH_NETSNMP
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#endif

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// Counts heap allocations so that the benchmarks can show the decode makes
// none. The library's operator delete frees with free(), which fits malloc.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

namespace kestra::responses {
namespace {

void ReportAllocations(benchmark::State& state, std::size_t before) {
  const std::size_t made = allocations.load() - before;
  state.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
}

// The full decode of the reply to the full status poll: the window and the
// UPS-MIB and enterprise rules at every position.
void BM_FullDecodeOfFullPollReply(benchmark::State& state) {
  const std::span<const std::uint8_t> reply(testing::kFullPollReply);
  status::UpsStatusRecord record;
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    UpsMibCallValues values;
    FullDecode(MakeScanWindow(reply), reply.size(), record, values);
    benchmark::DoNotOptimize(record);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_FullDecodeOfFullPollReply);

// Everything the intake does with that reply from a listed unit, without the
// lookup, the clock and the files: classification, run-time scan, full decode.
void BM_IntakeOfFullPollReply(benchmark::State& state) {
  const std::span<const std::uint8_t> reply(testing::kFullPollReply);
  status::UpsStatusRecord record;
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(EndsWithIdentityTag(reply) || EndsWithAgentTag(reply) || IsShortSequence(reply));
    const ScanWindow window = MakeScanWindow(reply);
    RunTimeScan(window, reply.size(), record);
    if (IsExactLongForm(reply)) {
      UpsMibCallValues values;
      FullDecode(window, reply.size(), record, values);
    }
    benchmark::DoNotOptimize(record);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_IntakeOfFullPollReply);

void BM_VexReportDecode(benchmark::State& state) {
  const std::span<const std::uint8_t> report(testing::kVexStatusReport);
  status::UpsStatusRecord record;
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    if (IsVexFrame(report) && IsVexStatusReport(report)) DecodeVexReport(report, record);
    benchmark::DoNotOptimize(record);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_VexReportDecode);

#ifdef KESTRA_WITH_NETSNMP
void BM_NetSnmpParseOfFullPollReply(benchmark::State& state) {
  netsnmp_session session;
  snmp_sess_init(&session);
  session.version = SNMP_VERSION_1;
  std::vector<std::uint8_t> bytes(std::begin(testing::kFullPollReply), std::end(testing::kFullPollReply));
  for (auto _ : state) {
    netsnmp_pdu* pdu = snmp_pdu_create(0);
    const int result = snmp_parse(nullptr, &session, pdu, bytes.data(), bytes.size());
    if (result != SNMPERR_SUCCESS) state.SkipWithError("snmp_parse failed");
    snmp_free_pdu(pdu);
  }
}
BENCHMARK(BM_NetSnmpParseOfFullPollReply);
#endif

}  // namespace
}  // namespace kestra::responses

BENCHMARK_MAIN();
