// The raw DEFLATE decoder and CRC-32 against zlib's inflate and libdeflate's decoder and CRC-32 on
// the same streams (text, binary, Huffman-coded near-random data and stored blocks), and a whole installation
// from a disc image against cp of the same bytes on the same disk, once per SHA-256 path (the installation
// verifies every file it writes). Run: bench_install [--benchmark_filter=...]; on a loaded machine, whose
// load changes within a run, interleaved repetitions compare fairly:
//   bench_install --benchmark_filter='InstallFromIso|Cp' --benchmark_repetitions=5
//                 --benchmark_enable_random_interleaving=true
//   bench_install --benchmark_filter='Inflate|Crc32' --benchmark_repetitions=5
//                 --benchmark_enable_random_interleaving=true
// and BM_InflatePaired decodes in turns with libdeflate or zlib, its "ratio" our time over the peer's
// (goal: at most 1.25, 0.8x libdeflate's speed, and at most 1 against zlib, on every corpus and path):
//   bench_install --benchmark_filter=InflatePaired
// The CRC-32's paired rows are bench_hash's BM_Crc32_Paired.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_paired.h"
#include "dvh_hash.h"
#include "dvh_hash_blocks.h"
#include "inflate_raw.h"
#include "install_disc.h"

namespace {

std::vector<uint8_t> Deflate(const std::vector<uint8_t> &data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef *>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The corpora, 8 MiB each before compression, from a fixed seed: text-like and binary-like data
// at level 6; random bytes of a 32-letter alphabet at level 1, Huffman-coded literals and short
// matches in turn, the hard case for a decoder; and random bytes, which zlib keeps in stored
// blocks (a copy).
enum Kind { kText, kBinary, kHuffman, kStored, kKinds };

std::vector<uint8_t> Sample(int kind) {
  std::mt19937 rng(kind);
  std::vector<uint8_t> v(8 << 20);
  static const char *words[] = {"the ",    "dinosaur ", "jungle ", "level ",
                                "script ", "texture ",  "sound ",  "\n"};
  size_t i = 0;
  while (i < v.size()) {
    if (kind == kText) {
      for (const char *w = words[rng() % 8]; *w && i < v.size(); ++w) v[i++] = static_cast<uint8_t>(*w);
    } else if (kind == kBinary) {
      // Structured binary: small integers and repeated records with noise.
      const uint32_t value = rng() % 1024;
      for (int k = 0; k < 4 && i < v.size(); ++k)
        v[i++] = static_cast<uint8_t>(k == 0 ? value : k == 1 ? value >> 8 : 0);
    } else if (kind == kHuffman) {
      v[i++] = static_cast<uint8_t>('0' + rng() % 32);
    } else {
      v[i++] = static_cast<uint8_t>(rng());
    }
  }
  return v;
}

// A corpus and its stream.
struct Corpus {
  std::vector<uint8_t> data, packed;
  explicit Corpus(int kind) : data(Sample(kind)), packed(Deflate(data, kind == kHuffman ? 1 : 6)) {}
};

const Corpus &CorpusOf(int kind) {
  static const Corpus corpora[kKinds] = {Corpus(kText), Corpus(kBinary), Corpus(kHuffman), Corpus(kStored)};
  return corpora[kind];
}

const char *KindName(int kind) {
  static const char *const names[kKinds] = {"text", "binary", "huffman", "stored"};
  return names[kind];
}

void BM_InflateRaw(benchmark::State &state) {
  const Corpus &corpus = CorpusOf(static_cast<int>(state.range(0)));
  const std::vector<uint8_t> &data = corpus.data, &packed = corpus.packed;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    out.reserve(data.size());
    if (!dvh::InflateRaw(packed.data(), packed.size(), out, data.size()))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

// The same on the decoder's path for every processor, where the default is another.
void BM_InflateRawPortable(benchmark::State &state) {
  if (!dvh::InflateUsePath("bmi2")) {
    state.SkipWithError("the portable path is the only one here, measured as BM_InflateRaw");
    return;
  }
  dvh::InflateUsePath("portable");
  BM_InflateRaw(state);
  dvh::InflateUsePath(nullptr);
}

void BM_ZlibInflate(benchmark::State &state) {
  const Corpus &corpus = CorpusOf(static_cast<int>(state.range(0)));
  const std::vector<uint8_t> &data = corpus.data, &packed = corpus.packed;
  std::vector<uint8_t> out(data.size());
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef *>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("decode failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

// libdeflate's whole-buffer decoder, the fastest common one, on the same streams.
void BM_LibdeflateInflate(benchmark::State &state) {
  const Corpus &corpus = CorpusOf(static_cast<int>(state.range(0)));
  const std::vector<uint8_t> &data = corpus.data, &packed = corpus.packed;
  std::vector<uint8_t> out(data.size());
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    if (libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), out.size(), nullptr) !=
        LIBDEFLATE_SUCCESS)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

// Ours (on the decoder's default path, 0, or the portable one, 1) and a peer (0 libdeflate, 1
// zlib's inflate) in turns (bench_paired.h): "ratio" is our time over the peer's.
void BM_InflatePaired(benchmark::State &state) {
  const int kind = static_cast<int>(state.range(0));
  const bool portable = state.range(1) != 0, zlib = state.range(2) != 0;
  if (portable && !dvh::InflateUsePath("bmi2")) {
    state.SkipWithError("the portable path is the only one here, measured on the default path");
    return;
  }
  const Corpus &corpus = CorpusOf(kind);
  const std::vector<uint8_t> &data = corpus.data, &packed = corpus.packed;
  std::vector<uint8_t> ours, peer(data.size());
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  bool ok = true;
  const auto libdeflate = [&] {
    ok = libdeflate_deflate_decompress(d, packed.data(), packed.size(), peer.data(), peer.size(), nullptr) ==
             LIBDEFLATE_SUCCESS &&
         ok;
    benchmark::DoNotOptimize(peer.data());
  };
  const auto inflate_zlib = [&] {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef *>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = peer.data();
    z.avail_out = static_cast<uInt>(peer.size());
    ok = inflate(&z, Z_FINISH) == Z_STREAM_END && ok;
    inflateEnd(&z);
    benchmark::DoNotOptimize(peer.data());
  };
  const auto run_ours = [&] {
    ours.clear();
    ours.reserve(data.size());
    ok = dvh::InflateRaw(packed.data(), packed.size(), ours, data.size()) && ok;
    benchmark::DoNotOptimize(ours.data());
  };
  dvh::InflateUsePath(portable ? "portable" : nullptr);
  if (zlib)
    bench::Paired(state, run_ours, inflate_zlib);
  else
    bench::Paired(state, run_ours, libdeflate);
  dvh::InflateUsePath(nullptr);
  libdeflate_free_decompressor(d);
  if (!ok || ours != data || peer != data) state.SkipWithError("decode failed");
  state.SetLabel(std::string(KindName(kind)) + (portable ? ", portable" : "") +
                 (zlib ? ", zlib" : ", libdeflate"));
}

// CRC-32 of the same data (what the installer checks a decoded file with) against libdeflate's.
void BM_Crc32(benchmark::State &state) {
  const std::vector<uint8_t> data = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(dvh_crc32(0, data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

void BM_LibdeflateCrc32(benchmark::State &state) {
  const std::vector<uint8_t> data = Sample(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_InflateRaw)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateRawPortable)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibInflate)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibdeflateInflate)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflatePaired)
    ->ArgNames({"kind", "portable", "zlib"})
    ->ArgsProduct({{kText, kBinary, kHuffman, kStored}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Crc32)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LibdeflateCrc32)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A synthetic edition of 80 files, 96 MiB in all (16 of 4 MiB and 64 of 512 KiB: an edition
// has many small files beside a few large ones), on a disc image in the system's temporary
// folder, built once.
struct Edition {
  std::filesystem::path dir, disc, iso;
  std::deque<std::string> texts;
  std::vector<dvh::InstallFile> rows;
  std::vector<dvh::Disc> discs;
  dvh_game_version_t version{"bench-1", "Bench \xC2\xB7 Build 1"};
  dvh::GameProfile profile;
  uint64_t bytes = 0;

  Edition() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dvh-install-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    disc = dir / "disc";
    iso = dir / "disc.iso";
    std::mt19937 rng(1);
    for (int i = 0; i < 80; ++i) {
      const std::string name = i == 0 ? "setup/kelvop6.exe" : "data/file" + std::to_string(i) + ".bin";
      std::vector<uint8_t> bytes(i < 16 ? 4 << 20 : 512 << 10);
      for (auto &b : bytes) b = static_cast<uint8_t>(rng());
      std::filesystem::create_directories((disc / name).parent_path());
      std::ofstream(disc / name, std::ios::binary)
          .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
      char hex[DVH_SHA256_HEX_SIZE];
      dvh_sha256_buffer_hex(bytes.data(), bytes.size(), hex);
      texts.push_back(name);
      const char *source = texts.back().c_str();
      texts.push_back(i == 0 ? "guest.img" : name);
      const char *target = texts.back().c_str();
      texts.push_back(hex);
      rows.push_back({0, source, target, bytes.size(), texts.back().c_str(), i == 0 ? 1u : 0u, 0, nullptr});
      this->bytes += bytes.size();
    }
    discs.push_back({"Bench disc", "BENCH"});
    profile.version = &version;
    // The marker that identifies the edition is one of the small files, as in the real tables.
    profile.marker = rows.back().source;
    profile.marker_sha256 = rows.back().sha256;
    profile.discs = discs;
    profile.install_table = rows;
    const std::string command =
        "genisoimage -quiet -J -V BENCH -o '" + iso.string() + "' '" + disc.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
  }
  ~Edition() { std::filesystem::remove_all(dir); }
};

Edition &TheEdition() {
  static Edition edition;
  return edition;
}

// The installation with the SHA-256 path named by the row (the fastest one for "fastest"); a path
// this processor lacks says so in its row.
void BM_InstallFromIso(benchmark::State &state, const char *path) {
  if (const char *lacks = path ? dvh_sha256_path_lacks(path) : nullptr) {
    const std::string why =
        std::string("the ") + path + " path needs " + lacks + ", which this processor lacks";
    state.SkipWithError(why.c_str());
    return;
  }
  dvh_sha256_use_path(path);
  Edition &e = TheEdition();
  dvh::InstallHooks hooks;
  hooks.reinstall = true;
  const std::filesystem::path root = e.dir / "game";
  for (auto _ : state) {
    const dvh::InstallResult r =
        dvh::InstallFromIso(e.iso, root, hooks, std::span<const dvh::GameProfile>(&e.profile, 1));
    if (r.status != dvh::InstallStatus::Installed) state.SkipWithError(r.message.c_str());
  }
  state.SetLabel(std::string("SHA-256 ") + dvh_sha256_path_name() + ", up to 8 workers");
  dvh_sha256_use_path(nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.bytes));
}

// Starts the program with its arguments in the folder, no shell between.
bool Spawn(const std::vector<std::string> &args, const std::filesystem::path &folder, pid_t &pid) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

// True when the process exits with 0.
bool Wait(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peer: the same files copied by cp alone, the old copy removed outside the timing. With one
// worker a single "cp -r" of the folder; with more (the installation copies with 8 workers), as
// many cp processes at once, each given every n-th file.
void BM_CpSameBytes(benchmark::State &state) {
  Edition &e = TheEdition();
  const size_t workers = static_cast<size_t>(state.range(0));
  const std::filesystem::path to = e.dir / "copy";
  std::vector<std::vector<std::string>> commands(workers);
  if (workers == 1) {
    commands[0] = {"cp", "-r", e.disc.string(), to.string()};
  } else {
    for (size_t w = 0; w < workers; ++w) commands[w] = {"cp", "--parents", "-t", to.string()};
    for (size_t i = 0; i < e.rows.size(); ++i) commands[i % workers].push_back(e.rows[i].source);
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(to);
    // The folders exist before the workers start, so that no two of them race to make one.
    if (workers > 1)
      for (const dvh::InstallFile &row : e.rows)
        std::filesystem::create_directories((to / row.source).parent_path());
    state.ResumeTiming();
    std::vector<pid_t> pids(workers);
    bool ok = true;
    for (size_t w = 0; w < workers; ++w) ok = Spawn(commands[w], e.disc, pids[w]) && ok;
    for (pid_t pid : pids) ok = Wait(pid) && ok;
    if (!ok) {
      state.SkipWithError("cp failed");
      break;
    }
  }
  state.SetLabel(std::to_string(workers) + (workers == 1 ? " worker" : " workers"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.bytes));
}

}  // namespace

int main(int argc, char **argv) {
  // Every buffer of a megabyte or more gets a mapping of its own, so every one starts at the same
  // place in its page. Left to itself the allocator raises this threshold after the first large
  // block is freed and puts later ones anywhere in its heap, and a copy between two buffers slows
  // by a tenth or not with how far apart their starts lie within a page: the stored corpus, all
  // copying, then compares where the two sides' buffers fell rather than the decoders.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  for (const char *path : {static_cast<const char *>(nullptr), "avx2", "ssse3", "portable"})
    benchmark::RegisterBenchmark((std::string("BM_InstallFromIso/") + (path ? path : "fastest")).c_str(),
                                 BM_InstallFromIso, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
  benchmark::RegisterBenchmark("BM_CpSameBytes", BM_CpSameBytes)
      ->ArgName("workers")
      ->Arg(1)
      ->Arg(8)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
