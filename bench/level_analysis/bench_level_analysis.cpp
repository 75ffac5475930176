// Scans the 100-package corpus with one worker and with all of them.
#include <benchmark/benchmark.h>

#include "corpus.h"

namespace {

void ScanWith(benchmark::State &state, unsigned workers) {
  dvh::CorpusLimits limits;
  limits.workers = workers;
  dvh::PinTimeZone();  // as the command line does before its scan
  for (auto _ : state) {
    const dvh::CorpusReport report = dvh::ScanCorpus(DVH_BENCH_CORPUS, {}, limits, nullptr);
    if (report.packages.size() != 100) state.SkipWithError("the corpus does not hold 100 packages");
    benchmark::DoNotOptimize(report.packages.data());
  }
  state.counters["packages"] = 100;
}

void BM_CorpusOneWorker(benchmark::State &state) { ScanWith(state, 1); }
void BM_CorpusAllWorkers(benchmark::State &state) { ScanWith(state, 0); }
// Between the two, to see how the scan grows with its workers on a machine that others share.
void BM_CorpusWorkers(benchmark::State &state) { ScanWith(state, static_cast<unsigned>(state.range(0))); }

BENCHMARK(BM_CorpusOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CorpusAllWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CorpusWorkers)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
