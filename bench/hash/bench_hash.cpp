// Throughput of the host's SHA-256 and CRC-32 next to OpenSSL's SHA-256 (EVP) and zlib's crc32
// over the same 64 MiB buffer. Each pair runs in one process, so the ratios compare like with
// like; the "Portable" and "Table" rows pin the processor-independent paths. To set the portable
// SHA-256 against OpenSSL's plain integer code, hide the SIMD and SHA extensions from OpenSSL:
//   OPENSSL_ia32cap="~0x1000020000000000:0" bench_hash --benchmark_filter=Sha256
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dvh_hash.h"
#include "dvh_hash_blocks.h"

namespace {

const std::vector<uint8_t> &data() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> b(64u << 20);
    std::mt19937_64 rng(42);
    for (size_t i = 0; i + 8 <= b.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(&b[i], &v, 8);
    }
    return b;
  }();
  return buffer;
}

void finish(benchmark::State &state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data().size()));
}

void BM_Sha256_Dvh(benchmark::State &state) {
  dvh_sha256_force_portable(0);
  char hex[DVH_SHA256_HEX_SIZE];
  for (auto _ : state) {
    dvh_sha256_buffer_hex(data().data(), data().size(), hex);
    benchmark::DoNotOptimize(hex);
  }
  state.SetLabel(dvh_sha256_have_shani() ? "SHA extensions" : "portable");
  finish(state);
}

void BM_Sha256_DvhPortable(benchmark::State &state) {
  dvh_sha256_force_portable(1);
  char hex[DVH_SHA256_HEX_SIZE];
  for (auto _ : state) {
    dvh_sha256_buffer_hex(data().data(), data().size(), hex);
    benchmark::DoNotOptimize(hex);
  }
  dvh_sha256_force_portable(0);
  finish(state);
}

void BM_Sha256_OpenSsl(benchmark::State &state) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(data().data(), data().size(), digest, &size, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  finish(state);
}

void BM_Crc32_Dvh(benchmark::State &state) {
  dvh_crc32_force_table(0);
  for (auto _ : state) benchmark::DoNotOptimize(dvh_crc32(0, data().data(), data().size()));
  state.SetLabel(dvh_crc32_have_clmul() ? "carry-less multiply" : "slicing-by-16");
  finish(state);
}

void BM_Crc32_DvhTable(benchmark::State &state) {
  dvh_crc32_force_table(1);
  for (auto _ : state) benchmark::DoNotOptimize(dvh_crc32(0, data().data(), data().size()));
  dvh_crc32_force_table(0);
  finish(state);
}

void BM_Crc32_Zlib(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32_z(0, data().data(), static_cast<z_size_t>(data().size())));
  finish(state);
}

}  // namespace

BENCHMARK(BM_Sha256_Dvh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_DvhPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Dvh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_DvhTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Zlib)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
