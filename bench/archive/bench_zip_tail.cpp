// The hostile tail of end records (the demo level's four files, 4,000 empty files and 2,979
// copies of the end record; 77 s before the tail was looked at) against the same package with
// one end record, opened in turns by the package reader: BM_EndRecordTailPaired. Its time of its
// own, which the goal of a second is about, in BM_EndRecordTail.
//   bench_zip_tail --benchmark_filter='EndRecordTail'
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive_reader.h"
#include "bench_paired.h"
#include "end_records.h"

namespace {

namespace fs = std::filesystem;
namespace er = dvh_test::end_records;

// The two archives, written once into a folder of their own below the temporary folder.
struct Archives {
  fs::path folder, hostile, ordinary;
  Archives() {
    folder = fs::temp_directory_path() / ("dvh-bench-zip-tail-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto files = er::FilesOf(fs::path(DVH_LEVEL_PACKAGES) / "packages/loose_ready");
    hostile = folder / "hostile.zip";
    ordinary = folder / "ordinary.zip";
    er::Write(hostile, er::Archive(files, 4000, 2979));
    er::Write(ordinary, er::Archive(files, 4000, 1));
  }
  ~Archives() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const Archives &TheArchives() {
  static const Archives archives;
  return archives;
}

dvh::ArchiveError Open(const fs::path &path) {
  dvh::ArchiveError error = dvh::ArchiveError::None;
  benchmark::DoNotOptimize(dvh::OpenArchive(path, dvh::ArchiveLimits{}, error));
  return error;
}

void BM_EndRecordTailPaired(benchmark::State &state) {
  const Archives &a = TheArchives();
  dvh::ArchiveError hostile = dvh::ArchiveError::None, ordinary = dvh::ArchiveError::Damaged;
  bench::Paired(
      state, [&] { hostile = Open(a.hostile); }, [&] { ordinary = Open(a.ordinary); }, 0);
  if (hostile != dvh::ArchiveError::Damaged || ordinary != dvh::ArchiveError::None)
    state.SkipWithError("the hostile tail was not refused, or the ordinary one not opened");
}

void BM_EndRecordTail(benchmark::State &state) {
  const Archives &a = TheArchives();
  for (auto _ : state)
    if (Open(a.hostile) != dvh::ArchiveError::Damaged) state.SkipWithError("the hostile tail was not refused");
}

BENCHMARK(BM_EndRecordTailPaired)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EndRecordTail)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
