// The import of a ZIP package of many small files: the demo level's files and 8,000 empty files
// in eight folders, against the same package with one empty file instead of the 8,000, imported
// in turns into a fresh user-data folder each (its removal not timed): BM_ManyFilesImportPaired,
// whose ratio is what the 8,000 files cost above the level itself and whose "per_file" counter is
// the seconds each of them adds (ours less the peer's, over 8,000). The import of its own in
// BM_ManyFilesImport.
//   bench_import_files --benchmark_filter='ManyFilesImport'
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_paired.h"
#include "end_records.h"
#include "level_import.h"

namespace {

namespace fs = std::filesystem;
namespace er = dvh_test::end_records;

constexpr int kFiles = 8000;
constexpr int kFolders = 8;

// The two archives, written once into a folder of their own below the temporary folder.
struct Archives {
  fs::path folder, many, one;
  Archives() {
    folder = fs::temp_directory_path() / ("dvh-bench-import-files-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto level = er::FilesOf(fs::path(DVH_LEVEL_PACKAGES) / "packages/loose_ready");
    auto files = level;
    char name[48];
    for (int i = 0; i < kFiles; ++i) {
      std::snprintf(name, sizeof name, "Pkg/part%d/%05d.txt", i / (kFiles / kFolders), i);
      files.emplace_back(name, "");
    }
    many = folder / "many.zip";
    er::Write(many, er::Stored(files));
    files = level;
    files.emplace_back("Pkg/part0/00000.txt", "");
    one = folder / "one.zip";
    er::Write(one, er::Stored(files));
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

// Imports `archive` into a user-data folder of its own; the seconds the import took, the folder's
// removal left out, and so its writing to disk: the file system is synced after it, or the
// records' fsync in the next import would wait for the removal of 8,000 files before them.
// `installed` is false once an import did not install.
double Import(const fs::path &archive, const fs::path &user, bool &installed) {
  const auto start = std::chrono::steady_clock::now();
  const dvh::ImportResult result =
      dvh::RunImport({archive, user, {}, false}, [](const std::string &, std::int64_t, std::int64_t) {},
                     [] { return false; });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  installed = installed && result.status == dvh::kImportInstalled;
  std::error_code ec;
  fs::remove_all(user, ec);
  const int folder = ::open(user.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::syncfs(folder);
    ::close(folder);
  }
  return seconds;
}

void BM_ManyFilesImportPaired(benchmark::State &state) {
  const Archives &a = TheArchives();
  bool installed = true;
  bench::Paired(
      state, [&] { return Import(a.many, a.folder / "user", installed); },
      [&] { return Import(a.one, a.folder / "user", installed); }, 0);
  state.counters["per_file"] = (state.counters["ours"] - state.counters["peer"]) / kFiles;
  if (!installed) state.SkipWithError("a package was not installed");
}

void BM_ManyFilesImport(benchmark::State &state) {
  const Archives &a = TheArchives();
  bool installed = true;
  for (auto _ : state) state.SetIterationTime(Import(a.many, a.folder / "user", installed));
  if (!installed) state.SkipWithError("the package was not installed");
}

// An import takes about half a second: a fixed count gives the median of the ratios something
// to stand on without a minimum time of many seconds.
BENCHMARK(BM_ManyFilesImportPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(BM_ManyFilesImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
