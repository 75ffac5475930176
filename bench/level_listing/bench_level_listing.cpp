// Lists 50 installed packages, each a level on a 4 MiB world: first with every record gone (each
// package is read afresh, its files hashed, its world checked, its guide and records written),
// then with the records the first listing wrote (each package from its listing record).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "level_listing.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPackages = 50;

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A user-data root of 50 packages as an earlier version left them: level files, no records.
struct Store {
  fs::path root;
  fs::path game;

  Store() {
    std::string pattern = (fs::temp_directory_path() / "dvh-bench-listing-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    game = root / "game/versions/en-116/data";
    fs::create_directories(game);
    const fs::path data = DVH_LEVELDATA_FIXTURES;
    const std::string scene = Read(data / "scene_v22.scn"), world = Read(data / "guide_limit.grf"),
                      palette = Read(data / "base-130.pid");
    for (int i = 0; i < kPackages; ++i) {
      const fs::path package = root / "custom_levels" / ("level" + std::to_string(100 + i));
      Write(package / "level1.scn", scene);
      Write(package / "world1.grf", world);
      Write(package / "world1-130.pid", palette);
      Write(package / "world1-130.swp", std::string(4096, '\0'));
      Write(package / "readme.txt", "Level " + std::to_string(i) + "\n");
    }
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void DropRecords() const {
    for (const auto &entry : fs::directory_iterator(root / "custom_levels")) {
      std::error_code ec;
      for (const char *record : {"manifest.json", "runtime.map", ".runtime"}) fs::remove_all(entry.path() / record, ec);
    }
  }
  dvh::ListingStats List() const {
    dvh::ListingStats stats;
    const auto packages = dvh::ListLevelPackages(root, game, &stats, nullptr);
    if (packages.size() != kPackages) std::abort();
    return stats;
  }
};

const Store &TheStore() {
  static const Store store;
  return store;
}

void Report(benchmark::State &state, const dvh::ListingStats &stats) {
  state.counters["from_record"] = static_cast<double>(stats.from_record);
  state.counters["analysed"] = static_cast<double>(stats.analysed);
}

void BM_FirstListing(benchmark::State &state) {
  const Store &store = TheStore();
  dvh::ListingStats stats;
  for (auto _ : state) {
    state.PauseTiming();
    store.DropRecords();
    state.ResumeTiming();
    stats = store.List();
  }
  if (stats.analysed != kPackages) state.SkipWithError("a package was not read afresh");
  Report(state, stats);
}

void BM_SecondListing(benchmark::State &state) {
  const Store &store = TheStore();
  store.DropRecords();
  store.List();
  dvh::ListingStats stats;
  for (auto _ : state) stats = store.List();
  if (stats.from_record != kPackages) state.SkipWithError("a package was not taken from its record");
  Report(state, stats);
}

BENCHMARK(BM_FirstListing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondListing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
