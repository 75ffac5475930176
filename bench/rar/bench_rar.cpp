// Decoding throughput of the RAR coders from memory (no file or spool I/O),
// and BLAKE2sp hashing. Bytes per second count unpacked bytes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "rar_bits.h"
#include "rar_blake2.h"
#include "rar_unpack.h"

namespace {

// A file that cannot be opened gives an empty vector. For a ".size" file that makes std::stoull in
// Decode throw.
std::vector<std::uint8_t> Load(const std::string &name) {
  std::ifstream in(std::string(DVH_RAR_BENCH_DATA) + "/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each sample is a pair: "<name>.bin" holds the packed data and "<name>.size" its unpacked length
// as decimal text. One unpacker, with a window of 4 MiB, serves all iterations.
void Decode(benchmark::State &state, dvh::rar::Method method, const char *name) {
  const std::string base = name;
  dvh::rar::MemoryInput input(Load(base + ".bin"));
  const auto size_text = Load(base + ".size");
  const std::uint64_t size = std::stoull(std::string(size_text.begin(), size_text.end()));
  dvh::rar::Unpacker unpacker;
  unpacker.window_size = 4 << 20;
  std::uint64_t got = 0;
  // Only counts what arrives and drops the bytes, so storing the output is not part of the time.
  std::function<bool(const std::uint8_t *, std::size_t)> sink = [&](const std::uint8_t *, std::size_t n) {
    got += n;
    return true;
  };
  for (auto _ : state) {
    // The sink adds to this count, so it starts from zero for each pass, as the source does from
    // byte 0.
    got = 0;
    dvh::rar::BitSource source(input, 0, input.bytes.size());
    dvh::rar::Output output(size, &sink);
    auto result = unpacker.Unpack(method, false, source, output);
    // Output of the wrong length fails the row even when no error is reported.
    if (result != dvh::ArchiveError::None || got != size) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BM_Rar50(benchmark::State &state) {
  Decode(state, dvh::rar::Method::Rar50, "rar50");
}
void BM_Rar29(benchmark::State &state) {
  Decode(state, dvh::rar::Method::Rar29, "rar29");
}
void BM_Rar20(benchmark::State &state) {
  Decode(state, dvh::rar::Method::Rar20, "rar20");
}

void BM_Blake2sp(benchmark::State &state) {
  std::vector<std::uint8_t> data(1 << 20);
  // Low byte of i * 31, a pattern that repeats every 256 bytes: i = 9 gives 279, stored as 23.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 31);
  for (auto _ : state) {
    // A new hasher for each pass, so its setup and Finish are timed along with the 1 MiB update.
    dvh::rar::Blake2sp h;
    h.Update(data.data(), data.size());
    benchmark::DoNotOptimize(h.Finish());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}

BENCHMARK(BM_Rar50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rar29)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rar20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blake2sp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
