// Lists 50 installed packages, first with every record gone (each package is read afresh, its
// files hashed, its world checked, its guide and records written), then with the records the first
// listing wrote (each package from its listing record), over two corpora: ordinary packages, whose
// worlds are the test fixtures' worlds in turn, and the limit corpus, each package's world the
// 66,049-block limit world. BM_ListingPaired times the first listing of the ordinary corpus and
// the second in turns, its "ratio" the first's time over the second's; BM_LimitGuide builds the
// limit world's level guide alone (goal: at most 100 ms on one core). Run:
//   bench_level_listing --benchmark_filter='ListingPaired|LimitGuide'
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench_paired.h"
#include "dvh_groff.h"
#include "level_guide.h"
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

// The ordinary corpus's worlds, taken in turn: every one opens and has something to guide.
const char *const kOrdinaryWorlds[] = {"guide_yard.grf",
                                       "base.grf",
                                       "actions.grf",
                                       "curved.grf",
                                       "guide_water.grf",
                                       "guide_boxes.grf",
                                       "guide_wide.grf",
                                       "guide_water_tests.grf",
                                       "guide_vehicles_3.0.grf",
                                       "guide_obj_hints_2_and_5.grf"};
constexpr const char *kLimitWorld = "guide_limit.grf";

enum Corpus { kOrdinary, kLimit };

const char *CorpusName(int corpus) {
  return corpus == kOrdinary ? "ordinary worlds" : "limit worlds";
}

// A user-data root of 50 packages as an earlier version left them: level files, no records.
struct Store {
  fs::path root;
  fs::path game;

  explicit Store(int corpus) {
    std::string pattern = (fs::temp_directory_path() / "dvh-bench-listing-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    game = root / "game/versions/en-116/data";
    fs::create_directories(game);
    const fs::path data = DVH_LEVELDATA_FIXTURES;
    const std::string scene = Read(data / "scene_v22.scn"), palette = Read(data / "base-130.pid");
    for (int i = 0; i < kPackages; ++i) {
      const char *world = corpus == kLimit ? kLimitWorld : kOrdinaryWorlds[i % std::size(kOrdinaryWorlds)];
      const fs::path package = root / "custom_levels" / ("level" + std::to_string(100 + i));
      Write(package / "level1.scn", scene);
      Write(package / "world1.grf", Read(data / world));
      Write(package / "world1-130.pid", palette);
      Write(package / "world1-130.swp", std::string(4096, '\0'));
      Write(package / "readme.txt", "Level " + std::to_string(i) + "\n");
    }
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;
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

// Each corpus's root, made when a row first asks for it (the limit corpus takes 200 MiB), and a
// second root of it for the paired row.
const Store &TheStore(int corpus, bool second = false) {
  static std::unique_ptr<Store> stores[2][2];
  std::unique_ptr<Store> &store = stores[corpus == kLimit][second];
  if (!store) store = std::make_unique<Store>(corpus);
  return *store;
}

void Report(benchmark::State &state, const dvh::ListingStats &stats) {
  state.counters["from_record"] = static_cast<double>(stats.from_record);
  state.counters["analysed"] = static_cast<double>(stats.analysed);
  state.SetLabel(CorpusName(static_cast<int>(state.range(0))));
}

void BM_FirstListing(benchmark::State &state) {
  const Store &store = TheStore(static_cast<int>(state.range(0)));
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
  const Store &store = TheStore(static_cast<int>(state.range(0)));
  store.DropRecords();
  store.List();
  dvh::ListingStats stats;
  for (auto _ : state) stats = store.List();
  if (stats.from_record != kPackages) state.SkipWithError("a package was not taken from its record");
  Report(state, stats);
}

// The first listing (its records dropped before each run, not timed apart: dropping them is a
// few removals beside a whole read) and the second in turns, on one corpus each in its own root.
void BM_ListingPaired(benchmark::State &state) {
  const int corpus = static_cast<int>(state.range(0));
  const Store &first = TheStore(corpus), &second = TheStore(corpus, true);
  second.DropRecords();
  second.List();
  dvh::ListingStats a, b;
  bench::Paired(
      state,
      [&] {
        first.DropRecords();
        a = first.List();
      },
      [&] { b = second.List(); }, 0);
  if (a.analysed != kPackages || b.from_record != kPackages)
    state.SkipWithError("a package took the other road");
  state.SetLabel(CorpusName(corpus));
}

// The level guide of the limit world, its world opened once.
void BM_LimitGuide(benchmark::State &state) {
  const std::string bytes = Read(fs::path(DVH_LEVELDATA_FIXTURES) / kLimitWorld);
  char error[128] = "";
  std::unique_ptr<dvh_groff, void (*)(dvh_groff *)> world(
      dvh_groff_open(kLimitWorld, bytes.data(), bytes.size(), error, sizeof error), dvh_groff_close);
  if (!world) {
    state.SkipWithError(error);
    return;
  }
  std::int32_t objects = 0;
  for (auto _ : state) {
    const dvh::LevelGuide guide = dvh::BuildLevelGuide(world.get());
    objects = guide.object_count;
    benchmark::DoNotOptimize(guide.landmarks.data());
  }
  state.counters["objects"] = objects;
}

BENCHMARK(BM_FirstListing)
    ->ArgName("corpus")
    ->Arg(kOrdinary)
    ->Arg(kLimit)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SecondListing)
    ->ArgName("corpus")
    ->Arg(kOrdinary)
    ->Arg(kLimit)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ListingPaired)
    ->ArgName("corpus")
    ->Arg(kOrdinary)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_LimitGuide)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
