// Each hostile ZIP and RAR form whose cost is bounded before a library or the RAR reader parses
// it, answered (refused) in turns with the whole read of an honest package of the same size (the
// demo level's files and one stored file that makes up the size, opened and every entry
// extracted): the ratio is what the hostile form costs over what a package of its size may.
//   BM_ZipEndRecordsPaired   2,979 end records of no directory declaring 65,535 entries, 8 real
//   BM_ZipExtraFieldsPaired  8 entries of 16,383 extra fields under 8 end records
//   BM_RarHeadersPaired      14 million 7-byte RAR 5 headers that list nothing (98 MB)
// and the update staging's answer to the two ZIP forms against its extraction of the honest one:
//   BM_StagingZipEndRecordsPaired, BM_StagingZipExtraFieldsPaired
// Each ZIP form of make_zip_forms.py against its twin by Python's zipfile, the reader's whole
// read, the staging's and RunImport's (into a fresh user-data folder each, its removal timed), a
// fixed number of turns each (a refusal's microseconds would have the twin run for minutes):
//   BM_ZipNamesOfOneHashPaired     8,192 names of some 990 bytes of one libzip hash value
//   BM_ZipNameOverLimitPaired      a name of 1,025 bytes against one of 1,024
//   BM_ZipSharedDataPaired         three entries on one 16 MiB stream against three of their own
//   BM_StagingNamesOfOneHashPaired, BM_StagingSharedDataPaired (4,096 names at the update's limit)
//   BM_ImportNamesOfOneHashPaired, BM_ImportNameOverLimitPaired, BM_ImportSharedDataPaired
//   bench_hostile_zip_rar --benchmark_filter=Paired
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>

#include "archive_reader.h"
#include "bench_paired.h"
#include "hostile_zip_rar.h"
#include "level_import.h"
#include "update_staging.h"

namespace {

namespace fs = std::filesystem;
namespace hz = dvh_test::hostile;

std::string Noise(std::size_t size) {
  std::mt19937_64 random(7);
  std::string bytes(size, '\0');
  for (char &c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The demo level's files and "Pkg/padding.pad", sized so that `write` of them is `size` bytes long
// (stored archives: the padding adds its own length and nothing else).
std::string SameSize(std::uint64_t size, const std::function<std::string(const hz::Files &)> &write) {
  hz::Files files = dvh_test::end_records::FilesOf(fs::path(DVH_LEVEL_PACKAGES) / "packages/loose_ready");
  files.emplace_back("Pkg/padding.pad", "");
  const std::uint64_t base = write(files).size();
  files.back().second = Noise(size > base ? static_cast<std::size_t>(size - base) : 0);
  return write(files);
}

// Each form and its honest counterpart, written once into a folder of their own below the
// temporary folder.
struct Forms {
  fs::path folder;
  struct Pair {
    fs::path hostile, honest;
  } end_records, extra_fields, rar_headers;

  Forms() {
    folder = fs::temp_directory_path() / ("dvh-bench-hostile-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const hz::Files demo = dvh_test::end_records::FilesOf(fs::path(DVH_LEVEL_PACKAGES) / "packages/loose_ready");
    const auto zip = [](const hz::Files &files) { return dvh_test::end_records::Archive(files, 0, 1); };
    const auto rar = [](const hz::Files &files) { return hz::Rar5SkippedHeaders(0, files); };
    end_records = Write("records", hz::ZipEmptyEndRecords(demo, 4000, 2979, 65535, 8), zip, ".zip");
    extra_fields = Write("fields", hz::ZipExtraFields(demo, 8, 16383, 16383, 8), zip, ".zip");
    rar_headers = Write("headers", hz::Rar5SkippedHeaders(14000000), rar, ".rar");
  }
  ~Forms() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  Pair Write(const std::string &name, const std::string &hostile,
             const std::function<std::string(const hz::Files &)> &write, const char *extension) const {
    Pair pair{folder / (name + "-hostile" + extension), folder / (name + "-honest" + extension)};
    dvh_test::end_records::Write(pair.hostile, hostile);
    dvh_test::end_records::Write(pair.honest, SameSize(hostile.size(), write));
    return pair;
  }
};

const Forms &TheForms() {
  static const Forms forms;
  return forms;
}

// The reader's whole answer: the open, and every entry extracted when it opened.
dvh::ArchiveError Read(const fs::path &path) {
  dvh::ArchiveError error = dvh::ArchiveError::None;
  auto reader = dvh::OpenArchive(path, dvh::ArchiveLimits{}, error);
  if (reader == nullptr) return error;
  for (std::size_t i = 0; i < reader->entries.size(); ++i) {
    std::uint64_t bytes = 0;
    const dvh::ArchiveError got = reader->Extract(i, [&](const unsigned char *, std::size_t n) {
      bytes += n;
      return true;
    });
    if (got != dvh::ArchiveError::None) return got;
    benchmark::DoNotOptimize(bytes);
  }
  return dvh::ArchiveError::None;
}

void ReaderRow(benchmark::State &state, const Forms::Pair &pair) {
  dvh::ArchiveError hostile = dvh::ArchiveError::None, honest = dvh::ArchiveError::Damaged;
  bench::Paired(
      state, [&] { hostile = Read(pair.hostile); }, [&] { honest = Read(pair.honest); }, 0);
  if (hostile == dvh::ArchiveError::None || honest != dvh::ArchiveError::None)
    state.SkipWithError("the hostile form was read, or the honest one not");
}

// The staging's whole answer, into a fresh staging folder each time.
bool Stage(const fs::path &archive, const fs::path &staging) {
  std::error_code ec;
  fs::remove_all(staging, ec);
  std::string error;
  return zel::update::ExtractZip(archive, staging, zel::update::ZipLimits{}, error);
}

void StagingRow(benchmark::State &state, const Forms::Pair &pair) {
  const fs::path staging = TheForms().folder / "staging";
  bool hostile = true, honest = false;
  bench::Paired(
      state, [&] { hostile = Stage(pair.hostile, staging); }, [&] { honest = Stage(pair.honest, staging); }, 0);
  if (hostile || !honest) state.SkipWithError("the hostile form was staged, or the honest one not");
}

const fs::path kZipForms = fs::path(DVH_LEVEL_PACKAGES) / "zip_forms";

// A form of make_zip_forms.py and its twin.
Forms::Pair ZipForm(const char *form, const char *twin) {
  return {kZipForms / form, kZipForms / twin};
}

// The reader's read of a form against its twin's; `read` tells whether the form is read too.
void FormRow(benchmark::State &state, const Forms::Pair &pair, bool read) {
  dvh::ArchiveError form = dvh::ArchiveError::None, twin = dvh::ArchiveError::Damaged;
  bench::Paired(
      state, [&] { form = Read(pair.hostile); }, [&] { twin = Read(pair.honest); }, 0);
  if ((form == dvh::ArchiveError::None) != read || twin != dvh::ArchiveError::None)
    state.SkipWithError("the form was not answered as it should be, or the twin not read");
}

// The staging of a form against its twin's.
void StagingFormRow(benchmark::State &state, const Forms::Pair &pair, bool staged) {
  const fs::path staging = TheForms().folder / "staging";
  bool form = !staged, twin = false;
  bench::Paired(
      state, [&] { form = Stage(pair.hostile, staging); }, [&] { twin = Stage(pair.honest, staging); }, 0);
  if (form != staged || !twin) state.SkipWithError("the form was not answered as it should be, or the twin not staged");
}

// RunImport of `archive` into a fresh user-data folder, removed again.
dvh::ImportStatus Import(const fs::path &archive) {
  const fs::path user = TheForms().folder / "user";
  std::error_code ec;
  fs::remove_all(user, ec);
  const dvh::ImportResult result = dvh::RunImport(
      {archive, user, {}, false}, [](const std::string &, std::int64_t, std::int64_t) {}, [] { return false; });
  fs::remove_all(user, ec);
  return result.status;
}

void ImportFormRow(benchmark::State &state, const Forms::Pair &pair, dvh::ImportStatus want) {
  dvh::ImportStatus form = dvh::kImportInstalled, twin = dvh::kImportDamaged;
  bench::Paired(
      state, [&] { form = Import(pair.hostile); }, [&] { twin = Import(pair.honest); }, 0);
  if (form != want || twin != dvh::kImportInstalled)
    state.SkipWithError("the form was not answered as it should be, or the twin not installed");
}

void BM_ZipNamesOfOneHashPaired(benchmark::State &state) {
  FormRow(state, ZipForm("names_colliding.zip", "names_distinct.zip"), true);
}
void BM_ZipNameOverLimitPaired(benchmark::State &state) {
  FormRow(state, ZipForm("name_over_limit.zip", "name_at_limit.zip"), false);
}
void BM_ZipSharedDataPaired(benchmark::State &state) {
  FormRow(state, ZipForm("overlap.zip", "overlap_twin.zip"), false);
}
void BM_StagingNamesOfOneHashPaired(benchmark::State &state) {
  StagingFormRow(state, ZipForm("names_colliding_4096.zip", "names_distinct_4096.zip"), true);
}
void BM_StagingSharedDataPaired(benchmark::State &state) {
  StagingFormRow(state, ZipForm("overlap.zip", "overlap_twin.zip"), false);
}
void BM_ImportNamesOfOneHashPaired(benchmark::State &state) {
  ImportFormRow(state, ZipForm("names_colliding.zip", "names_distinct.zip"), dvh::kImportInstalled);
}
void BM_ImportNameOverLimitPaired(benchmark::State &state) {
  ImportFormRow(state, ZipForm("name_over_limit.zip", "name_at_limit.zip"), dvh::kImportDamaged);
}
void BM_ImportSharedDataPaired(benchmark::State &state) {
  ImportFormRow(state, ZipForm("overlap.zip", "overlap_twin.zip"), dvh::kImportDamaged);
}

void BM_ZipEndRecordsPaired(benchmark::State &state) { ReaderRow(state, TheForms().end_records); }
void BM_ZipExtraFieldsPaired(benchmark::State &state) { ReaderRow(state, TheForms().extra_fields); }
void BM_RarHeadersPaired(benchmark::State &state) { ReaderRow(state, TheForms().rar_headers); }
void BM_StagingZipEndRecordsPaired(benchmark::State &state) { StagingRow(state, TheForms().end_records); }
void BM_StagingZipExtraFieldsPaired(benchmark::State &state) { StagingRow(state, TheForms().extra_fields); }

BENCHMARK(BM_ZipEndRecordsPaired)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ZipExtraFieldsPaired)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RarHeadersPaired)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StagingZipEndRecordsPaired)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StagingZipExtraFieldsPaired)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ZipNamesOfOneHashPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ZipNameOverLimitPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_ZipSharedDataPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_StagingNamesOfOneHashPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_StagingSharedDataPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ImportNamesOfOneHashPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_ImportNameOverLimitPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ImportSharedDataPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
