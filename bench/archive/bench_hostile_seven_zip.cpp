// 7z archives whose headers declare far more than they hold (100.6 million files in 60 KB or in
// 2 KB, 40 million in the 5 MB of header a 1.2 KB archive may decode, one vector of 8,192 files
// repeated through that room, a header of 1 TiB, two billion files of nothing), each opened in
// turns with an honest 7z of about its size (for the two that fill the room, the fullest honest
// header the 7z tool packs in that size, 1.5 MB in 1.35 KB): BM_Hostile7zPaired/<form>, whose "ratio" is the hostile answer's time over
// the honest listing's.
//   bench_hostile_seven_zip --benchmark_filter='Hostile7z'
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "bench_paired.h"

namespace {

namespace fs = std::filesystem;

dvh::ArchiveError Open(const fs::path &path) {
  dvh::ArchiveError error = dvh::ArchiveError::None;
  benchmark::DoNotOptimize(dvh::OpenArchive(path, dvh::ArchiveLimits{}, error));
  return error;
}

void BM_Hostile7zPaired(benchmark::State &state, const char *form, dvh::ArchiveError answer) {
  const fs::path folder = DVH_ARCHIVE_FIXTURES;
  const fs::path hostile = folder / form;
  const fs::path honest = folder / (std::string("honest_") + form);
  dvh::ArchiveError seen = dvh::ArchiveError::None, listed = dvh::ArchiveError::Damaged;
  bench::Paired(
      state, [&] { seen = Open(hostile); }, [&] { listed = Open(honest); }, 0);
  if (seen != answer || listed != dvh::ArchiveError::None)
    state.SkipWithError("the hostile form was not refused as it should be, or the honest one not listed");
  state.counters["hostile_bytes"] = static_cast<double>(fs::file_size(hostile));
  state.counters["honest_bytes"] = static_cast<double>(fs::file_size(honest));
}

BENCHMARK_CAPTURE(BM_Hostile7zPaired, many_names, "h7z_many_names.7z", dvh::ArchiveError::TooLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Hostile7zPaired, many_empty, "h7z_many_empty.7z", dvh::ArchiveError::TooLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Hostile7zPaired, many_empty_room, "h7z_many_empty_room.7z", dvh::ArchiveError::TooLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Hostile7zPaired, huge_header, "h7z_huge_header.7z", dvh::ArchiveError::TooLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Hostile7zPaired, repeated_room, "h7z_repeated_room.7z", dvh::ArchiveError::Damaged)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Hostile7zPaired, bare_count, "h7z_bare_count.7z", dvh::ArchiveError::TooLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Packages whose blocks cost far more to decode than the texts taken from them (40 blocks of 128
// MiB, five of 768 MiB behind a branch filter, one declaring a 4 GiB dictionary; and one filtered
// block of 768 MiB, which is read), each opened, its texts named and read in two passes as an
// import reads them, in turns with the 7z tool's archive of the same texts taken:
// BM_Blocks7zPaired/<form>.
//   bench_hostile_seven_zip --benchmark_filter='Blocks7z'
dvh::ArchiveError TakeTexts(const fs::path &path) {
  dvh::ArchiveError error = dvh::ArchiveError::None;
  auto reader = dvh::OpenArchive(path, dvh::ArchiveLimits{}, error);
  if (!reader) return error;
  std::vector<std::size_t> texts;
  for (std::size_t i = 0; i < reader->entries.size(); ++i)
    if (reader->entries[i].name.ends_with(".txt")) texts.push_back(i);
  if (const dvh::ArchiveError taken = reader->Take(texts); taken != dvh::ArchiveError::None) return taken;
  for (int pass = 0; pass < 2; ++pass)
    for (const std::size_t i : texts)
      if (const dvh::ArchiveError read = reader->Extract(i, [](const unsigned char *, std::size_t) { return true; });
          read != dvh::ArchiveError::None)
        return read;
  return dvh::ArchiveError::None;
}

void BM_Blocks7zPaired(benchmark::State &state, const char *form, dvh::ArchiveError answer) {
  const fs::path folder = DVH_ARCHIVE_FIXTURES;
  const fs::path hostile = folder / form;
  const fs::path honest = folder / (std::string("honest_") + form);
  dvh::ArchiveError seen = dvh::ArchiveError::None, read = dvh::ArchiveError::Damaged;
  bench::Paired(
      state, [&] { seen = TakeTexts(hostile); }, [&] { read = TakeTexts(honest); }, 0);
  if (seen != answer || read != dvh::ArchiveError::None)
    state.SkipWithError("the form was not answered as it should be, or its twin not read");
  state.counters["hostile_bytes"] = static_cast<double>(fs::file_size(hostile));
  state.counters["honest_bytes"] = static_cast<double>(fs::file_size(honest));
}

BENCHMARK_CAPTURE(BM_Blocks7zPaired, blocks_40, "h7z_blocks_40.7z", dvh::ArchiveError::TooLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Blocks7zPaired, filter_768m_x5, "h7z_filter_768m_x5.7z", dvh::ArchiveError::TooLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
// Its twin decodes 300 MiB a run: a few turns are enough.
BENCHMARK_CAPTURE(BM_Blocks7zPaired, dict_4g, "h7z_dict_4g.7z", dvh::ArchiveError::TooLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Blocks7zPaired, filter_768m, "h7z_filter_768m.7z", dvh::ArchiveError::None)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
