// Level-data readers on generated data, with stb_image decoding the same picture bytes in the
// same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include "dvh_groff.h"
#include "dvh_picture.h"
#include "picture_files.h"

using namespace picture_files;

namespace {

// The world file is read once, on the first call, and the same buffer is handed out from then on.
// A file that cannot be opened gives an empty buffer here, not an error.
const Bytes &world_bytes() {
  static const Bytes bytes = [] {
    std::ifstream in(DVH_BENCH_WORLD, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// Times the whole life of a world: open, describe, list the textures, free the list, close. Only
// the report is allocated outside the loop and reused.
void BM_WorldOpenDescribeTextures(benchmark::State &state) {
  const Bytes &bytes = world_bytes();
  auto report = std::make_unique<dvh_groff_report_t>();
  uint32_t textures = 0;
  for (auto _ : state) {
    dvh_groff *w = dvh_groff_open("bench.grf", bytes.data(), bytes.size(), nullptr, 0);
    if (!w || !dvh_groff_describe(w, report.get())) {
      state.SkipWithError("the bench world did not open");
      break;
    }
    dvh_groff_texture_list list;
    dvh_groff_textures(w, nullptr, &list);
    // Copied out because the list is freed within the iteration, while the counter is set after
    // the loop.
    textures = list.count;
    dvh_groff_textures_free(&list);
    dvh_groff_close(w);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["textures"] = textures;
  state.counters["objects"] = report->objects;
}
BENCHMARK(BM_WorldOpenDescribeTextures)->Unit(benchmark::kMillisecond)->UseRealTime();

// Has to stay a multiple of 4, since dxt() divides it into 4x4 blocks. The item counts of every
// picture row assume this size too.
constexpr uint32_t k_side = 2048;

// A slanting gradient with a different slope for each channel, cut to its low 8 bits. For x = 10,
// y = 4, c = 1 it is (10 * 4 + 4 * 7) >> 3 = 68 >> 3 = 8.
uint8_t texel(uint32_t x, uint32_t y, int c) {
  return uint8_t((x * (3 + c) + y * (5 + 2 * c)) >> 3);
}

// A 24-bit BMP, 2048x2048.
const Bytes &bmp24() {
  static const Bytes b = [] {
    Bytes rows;
    // A row is 2048 * 3 = 6144 bytes, already a multiple of 4, so the BMP rows need no padding
    // bytes. Another side could need them.
    rows.reserve(size_t(k_side) * k_side * 3);
    for (uint32_t y = 0; y < k_side; ++y)
      for (uint32_t x = 0; x < k_side; ++x)
        for (int c = 0; c < 3; ++c) rows.push_back(texel(x, y, c));
    return bmp(40, k_side, k_side, 24, 0, {}, rows);
  }();
  return b;
}

const Bytes &tga_raw() {
  static const Bytes b = [] {
    Bytes data;
    data.reserve(size_t(k_side) * k_side * 4);
    for (uint32_t y = 0; y < k_side; ++y)
      for (uint32_t x = 0; x < k_side; ++x)
        for (int c = 0; c < 4; ++c) data.push_back(texel(x, y, c));
    return tga(2, k_side, k_side, 32, 8, data);
  }();
  return b;
}

// Runs of 1 to 16 equal pixels alternating with raw packets, as painted textures have them.
const Bytes &tga_rle() {
  static const Bytes b = [] {
    Bytes data;
    uint64_t count = uint64_t(k_side) * k_side, done = 0;
    for (uint32_t i = 0; done < count; ++i) {
      // Lengths go 1, 2, ... 16 and round again, 136 pixels a cycle, with no regard to row ends:
      // the first row ends inside a run of 4. The minimum clips the last packet so the total is
      // exact: 30840 cycles leave 64 pixels, ten packets take 55, and the eleventh is cut from 11
      // to 9.
      uint32_t run = std::min<uint64_t>(1 + i % 16, count - done);
      if (i % 2) {
        // The high bit marks a run and the low seven hold the length less one, so a run of 4 is
        // 0x83 followed by one pixel.
        data.push_back(uint8_t(0x80 | (run - 1)));
        data.insert(data.end(), {texel(i, 0, 0), texel(i, 0, 1), texel(i, 0, 2)});
      } else {
        data.push_back(uint8_t(run - 1));
        for (uint32_t k = 0; k < run; ++k)
          data.insert(data.end(), {texel(i, k, 0), texel(i, k, 1), texel(i, k, 2)});
      }
      done += run;
    }
    return tga(10, k_side, k_side, 24, 0, data);
  }();
  return b;
}

const Bytes &dxt(bool five) {
  static Bytes files[2];
  // One slot for each format, filled on its first use; an empty slot means not made yet.
  Bytes &b = files[five];
  if (b.empty()) {
    b = dds(k_side, k_side, five ? "DXT5" : "DXT1");
    uint64_t blocks = uint64_t(k_side / 4) * (k_side / 4);
    // The multiplication is done in 64 bits, then the shift, then the cut to a byte: i = 1 gives
    // 324027, stored as 187. Any bytes make a valid DXT block, so scrambled ones will do. DXT1
    // gets 262144 blocks of 8 bytes, DXT5 as many of 16.
    for (uint64_t i = 0; i < blocks * (five ? 16 : 8); ++i) b.push_back(uint8_t(i * 2654435761u >> 13));
  }
  return b;
}

void ours(benchmark::State &state, const Bytes &file) {
  for (auto _ : state) {
    dvh_picture p;
    if (!dvh_picture_decode(file.data(), file.size(), &p)) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(p.pixels);
    dvh_picture_free(&p);
  }
  // Items are pixels and bytes are those of the encoded file, so formats that pack differently
  // compare by items, not by bytes.
  state.SetItemsProcessed(int64_t(state.iterations()) * k_side * k_side);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void stb(benchmark::State &state, const Bytes &file) {
  for (auto _ : state) {
    int w, h, n;
    // The 4 asks for four channels out whatever the file holds, so 24-bit files are widened within
    // the timed part.
    stbi_uc *p = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
    if (!p) {
      state.SkipWithError("stb_image failed");
      break;
    }
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * k_side * k_side);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_Bmp24_Ours(benchmark::State &s) {
  // The picture is generated while the argument is evaluated, before the timed loop starts.
  ours(s, bmp24());
}
void BM_Bmp24_StbImage(benchmark::State &s) {
  stb(s, bmp24());
}
void BM_TgaRaw32_Ours(benchmark::State &s) {
  ours(s, tga_raw());
}
void BM_TgaRaw32_StbImage(benchmark::State &s) {
  stb(s, tga_raw());
}
void BM_TgaRle24_Ours(benchmark::State &s) {
  ours(s, tga_rle());
}
void BM_TgaRle24_StbImage(benchmark::State &s) {
  stb(s, tga_rle());
}
// The DXT rows have no peer, as stb_image does not read DDS files.
void BM_Dxt1_Ours(benchmark::State &s) {
  ours(s, dxt(false));
}
void BM_Dxt5_Ours(benchmark::State &s) {
  ours(s, dxt(true));
}
BENCHMARK(BM_Bmp24_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bmp24_StbImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TgaRaw32_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TgaRaw32_StbImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TgaRle24_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TgaRle24_StbImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dxt1_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dxt5_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// Mip completion of a 2048x2048 level 0 (the chain below it is a third more pixels).
void BM_MipCompletion(benchmark::State &state) {
  dvh_picture source;
  dvh_picture_decode(tga_raw().data(), tga_raw().size(), &source);
  for (auto _ : state) {
    state.PauseTiming();
    // The struct copy still points at the source's pixels, so it gets a buffer of its own. Without
    // that, the free below would release what the next iteration copies from. The copying is kept
    // out of the time.
    dvh_picture p = source;
    p.pixels = static_cast<uint8_t *>(malloc(source.bytes));
    memcpy(p.pixels, source.pixels, source.bytes);
    state.ResumeTiming();
    dvh_picture_complete(&p, 0);
    benchmark::DoNotOptimize(p.pixels);
    dvh_picture_free(&p);
  }
  // Counts level 0 pixels only, not those of the chain made from them.
  state.SetItemsProcessed(int64_t(state.iterations()) * k_side * k_side);
  dvh_picture_free(&source);
}
BENCHMARK(BM_MipCompletion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
