// Throughput of the host's SHA-256 and CRC-32 next to OpenSSL's SHA-256 (EVP) and zlib's and libdeflate's
// crc32 over the same 64 MiB buffer, filled before any timing starts. Each pair runs in one process, so the
// ratios compare like with like. Every SHA-256 path has a row by name ("Sha256/avx2"); one this processor
// cannot run says so in its row; the "Lanes" rows hash the same bytes as eight messages at once, as the
// installer does with the files it copies. OpenSSL picks its own code from the processor; to compare the
// paths for processors without the SHA extensions, hide those from OpenSSL (it then uses its AVX2 code; with
// AVX and AVX2 hidden too, its SSSE3 code):
//   OPENSSL_ia32cap=":~0x20000000" bench_hash --benchmark_filter=Sha256
//   OPENSSL_ia32cap="~0x1000000000000000:~0x20000020" bench_hash
//   --benchmark_filter='Sha256_(Dvh/ssse3|OpenSsl)'
// The archive tool's rows run the built tool on a ZIP made at the start (with zip).
// On a loaded machine the load changes within a run; interleaved repetitions compare fairly:
//   --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// BM_Crc32_Paired times each CRC-32 path and libdeflate's in turns at 8 and 64 MiB, its "ratio" our
// time over libdeflate's.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_paired.h"
#include "dvh_hash.h"
#include "dvh_hash_blocks.h"

namespace {

std::vector<uint8_t> s_data;

void fill() {
  s_data.resize(64u << 20);
  std::mt19937_64 rng(42);
  for (size_t i = 0; i + 8 <= s_data.size(); i += 8) {
    const uint64_t v = rng();
    std::memcpy(&s_data[i], &v, 8);
  }
}

void finish(benchmark::State &state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s_data.size()));
}

// Selects the named SHA-256 path; false, with the row skipped and saying why, where this
// processor lacks it.
bool use_path(benchmark::State &state, const char *path) {
  if (const char *lacks = dvh_sha256_path_lacks(path)) {
    const std::string why =
        std::string("the ") + path + " path needs " + lacks + ", which this processor lacks";
    state.SkipWithError(why.c_str());
    return false;
  }
  dvh_sha256_use_path(path);
  return true;
}

void BM_Sha256_Dvh(benchmark::State &state, const char *path) {
  if (!use_path(state, path)) return;
  char hex[DVH_SHA256_HEX_SIZE];
  for (auto _ : state) {
    dvh_sha256_buffer_hex(s_data.data(), s_data.size(), hex);
    benchmark::DoNotOptimize(hex);
  }
  dvh_sha256_use_path(nullptr);
  finish(state);
}

// The same 64 MiB as eight messages of 8 MiB hashed together (eight lanes on the AVX2 path).
void BM_Sha256_DvhLanes(benchmark::State &state, const char *path) {
  if (!use_path(state, path)) return;
  const size_t part = s_data.size() / 8;
  dvh_sha256_t ctx[8];
  dvh_sha256_t *ctxs[8];
  const void *parts[8];
  for (int i = 0; i < 8; ++i) {
    ctxs[i] = &ctx[i];
    parts[i] = s_data.data() + i * part;
  }
  for (auto _ : state) {
    char hex[DVH_SHA256_HEX_SIZE];
    for (dvh_sha256_t &c : ctx) dvh_sha256_init(&c);
    dvh_sha256_update_lanes(ctxs, parts, 8, part);
    for (dvh_sha256_t &c : ctx) dvh_sha256_hex(&c, hex);
    benchmark::DoNotOptimize(hex);
  }
  dvh_sha256_use_path(nullptr);
  finish(state);
}

void BM_Sha256_DvhFastest(benchmark::State &state) {
  dvh_sha256_use_path(nullptr);
  char hex[DVH_SHA256_HEX_SIZE];
  for (auto _ : state) {
    dvh_sha256_buffer_hex(s_data.data(), s_data.size(), hex);
    benchmark::DoNotOptimize(hex);
  }
  state.SetLabel(dvh_sha256_path_name());
  finish(state);
}

void BM_Sha256_OpenSsl(benchmark::State &state) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(s_data.data(), s_data.size(), digest, &size, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  const char *caps = std::getenv("OPENSSL_ia32cap");
  state.SetLabel(caps ? std::string("OPENSSL_ia32cap=") + caps : std::string("all processor features"));
  finish(state);
}

// CRC-32 through the named path ("fastest": the one chosen for this processor); one this
// processor lacks says so in its row.
void BM_Crc32_Dvh(benchmark::State &state, const char *path) {
  if (const char *lacks = path ? dvh_crc32_path_lacks(path) : nullptr) {
    state.SkipWithError((std::string("the ") + path + " path needs " + lacks).c_str());
    return;
  }
  dvh_crc32_use_path(path);
  for (auto _ : state) benchmark::DoNotOptimize(dvh_crc32(0, s_data.data(), s_data.size()));
  state.SetLabel(dvh_crc32_path_name());
  dvh_crc32_use_path(nullptr);
  finish(state);
}

void BM_Crc32_Libdeflate(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, s_data.data(), s_data.size()));
  finish(state);
}

void BM_Crc32_Zlib(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32_z(0, s_data.data(), static_cast<z_size_t>(s_data.size())));
  finish(state);
}

// CRC-32 through the named path and libdeflate's in turns (bench_paired.h) over the first 8 or all
// 64 MiB of the buffer: "ratio" is our time over libdeflate's.
void BM_Crc32_Paired(benchmark::State &state, const char *path) {
  if (const char *lacks = path ? dvh_crc32_path_lacks(path) : nullptr) {
    state.SkipWithError((std::string("the ") + path + " path needs " + lacks).c_str());
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  dvh_crc32_use_path(path);
  bench::Paired(
      state, [&] { benchmark::DoNotOptimize(dvh_crc32(0, s_data.data(), size)); },
      [&] { benchmark::DoNotOptimize(libdeflate_crc32(0, s_data.data(), size)); });
  state.SetLabel(std::string(dvh_crc32_path_name()) + ", " + std::to_string(state.range(0)) + " MiB");
  dvh_crc32_use_path(nullptr);
}

// The archive tool's test, which extracts the entry and takes its CRC-32, against its cat of the
// same entry: a ZIP of one 64 MiB text entry (deflated), made once in a temporary folder.
struct ToolPackage {
  std::filesystem::path dir, zip;
  ToolPackage() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dvh-hash-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    zip = dir / "package.zip";
    static const char *words[] = {"the ",    "dinosaur ", "jungle ", "level ",
                                  "script ", "texture ",  "sound ",  "\n"};
    std::mt19937 rng(3);
    std::string text;
    while (text.size() < (64u << 20)) text += words[rng() % 8];
    std::ofstream(dir / "entry.txt", std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    const std::string command = "cd '" + dir.string() + "' && zip -q -6 package.zip entry.txt";
    if (std::system(command.c_str()) != 0) std::abort();
  }
  ~ToolPackage() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_ArchiveTool(benchmark::State &state, const char *command) {
  static ToolPackage package;
  const std::string line = std::string(DVH_ARCHIVE_TOOL) + " " + command + " '" + package.zip.string() + "'" +
                           (std::strcmp(command, "cat") == 0 ? " 0" : "") + " > /dev/null";
  for (auto _ : state)
    if (std::system(line.c_str()) != 0) state.SkipWithError("the archive tool failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64 << 20));
}

}  // namespace

int main(int argc, char **argv) {
  fill();
  for (const char *path : {"portable", "ssse3", "avx2", "shani"})
    benchmark::RegisterBenchmark((std::string("BM_Sha256_Dvh/") + path).c_str(), BM_Sha256_Dvh, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  for (const char *path : {"avx2", "shani"})
    benchmark::RegisterBenchmark((std::string("BM_Sha256_DvhLanes/") + path).c_str(), BM_Sha256_DvhLanes,
                                 path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::RegisterBenchmark("BM_Sha256_DvhFastest", BM_Sha256_DvhFastest)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_Sha256_OpenSsl", BM_Sha256_OpenSsl)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (const char *path : {static_cast<const char *>(nullptr), "table", "clmul", "vpclmul"})
    benchmark::RegisterBenchmark((std::string("BM_Crc32_Dvh/") + (path ? path : "fastest")).c_str(),
                                 BM_Crc32_Dvh, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

  for (const char *path : {static_cast<const char *>(nullptr), "table", "clmul", "vpclmul"})
    benchmark::RegisterBenchmark((std::string("BM_Crc32_Paired/") + (path ? path : "fastest")).c_str(),
                                 BM_Crc32_Paired, path)
        ->ArgName("MiB")
        ->Arg(8)
        ->Arg(64)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  benchmark::RegisterBenchmark("BM_Crc32_Libdeflate", BM_Crc32_Libdeflate)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_Crc32_Zlib", BM_Crc32_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const char *command : {"test", "cat"})
    benchmark::RegisterBenchmark((std::string("BM_ArchiveTool/") + command).c_str(), BM_ArchiveTool, command)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
