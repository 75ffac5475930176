// Texture upload work: the fast row conversion against the reference one (RGB565, ARGB1555 and
// ARGB4444 to BGRA over a 256 x 256 picture, with and without a colour key) and the fast mip
// chain against the reference filter (256 x 256 opaque, cut-out and blended pictures). Each pair
// runs in one process, and every pair's outputs are compared before it is timed, so a fast row
// that differs is reported as an error rather than as a speed. The fast paths are SSE2, which
// every x86-64 processor has: there is no other path to choose on this machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "d3dt_texture.h"

namespace {

constexpr uint32_t k_size = 256;

const std::vector<uint16_t> &source16() {
  static const std::vector<uint16_t> texels = [] {
    std::vector<uint16_t> t(k_size * k_size);
    std::mt19937 rng(1);
    for (uint16_t &v : t) v = static_cast<uint16_t>(rng());
    // A keyed picture has stretches of its key colour, as cut-out textures do.
    for (size_t i = 0; i < t.size(); i += 7) t[i] = 0xF81F;
    return t;
  }();
  return texels;
}

using ConvertRow = void (*)(uint32_t, const void *, uint32_t *, uint32_t, bool, uint32_t, uint32_t);

void convert_picture(ConvertRow fn, uint32_t format, bool keyed, std::vector<uint32_t> &out) {
  const std::vector<uint16_t> &src = source16();
  for (uint32_t y = 0; y < k_size; ++y) {
    fn(format, &src[y * k_size], &out[y * k_size], k_size, keyed, 0xF81F, 0xF81F);
  }
}

void BM_Convert(benchmark::State &state, ConvertRow fn, uint32_t format, bool keyed) {
  std::vector<uint32_t> out(k_size * k_size), check(k_size * k_size);
  convert_picture(fn, format, keyed, out);
  convert_picture(d3dt_convert_row_reference, format, keyed, check);
  if (out != check) state.SkipWithError("fast and reference conversions differ");
  for (auto _ : state) {
    convert_picture(fn, format, keyed, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_size * k_size);
}

// Level 0 of a picture of one alpha kind.
std::vector<uint32_t> picture(uint32_t kind) {
  std::vector<uint32_t> t(k_size * k_size);
  std::mt19937 rng(2 + kind);
  for (uint32_t y = 0; y < k_size; ++y) {
    for (uint32_t x = 0; x < k_size; ++x) {
      uint32_t a = 255;
      if (kind == D3DT_ALPHA_CUTOUT) a = ((x / 16 + y / 16) % 3 == 0 || rng() % 50 == 0) ? 0 : 255;
      if (kind == D3DT_ALPHA_BLENDED) a = (x + y + rng() % 32) & 0xFF;
      t[y * k_size + x] = a << 24 | (rng() & 0xFFFFFF);
    }
  }
  return t;
}

void reference_chain(std::vector<uint32_t> &chain, uint32_t levels, uint32_t kind) {
  uint32_t *level = chain.data();
  for (uint32_t k = 1; k < levels; ++k) {
    uint32_t w, h;
    d3dt_mip_size(k_size, k_size, k - 1, &w, &h);
    d3dt_mip_downsample_reference(level, w, h, kind, level + w * h);
    level += w * h;
  }
}

void BM_Mips(benchmark::State &state, bool fast, uint32_t kind) {
  const uint32_t levels = d3dt_mip_count(k_size, k_size);
  const std::vector<uint32_t> level0 = picture(kind);
  std::vector<uint32_t> chain(d3dt_mip_chain_texels(k_size, k_size, levels)), check(chain.size());
  std::copy(level0.begin(), level0.end(), chain.begin());
  std::copy(level0.begin(), level0.end(), check.begin());
  d3dt_build_mips(chain.data(), k_size, k_size, levels, kind);
  reference_chain(check, levels, kind);
  if (chain != check) state.SkipWithError("fast and reference mip chains differ");
  for (auto _ : state) {
    if (fast) {
      d3dt_build_mips(chain.data(), k_size, k_size, levels, kind);
    } else {
      reference_chain(chain, levels, kind);
    }
    benchmark::DoNotOptimize(chain.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_size * k_size);
}

const int k_registered = [] {
  const struct {
    const char *name;
    uint32_t format;
  } formats[] = {
      {"RGB565", D3DT_FMT_RGB565}, {"ARGB1555", D3DT_FMT_ARGB1555}, {"ARGB4444", D3DT_FMT_ARGB4444}};
  for (const auto &f : formats) {
    for (const bool keyed : {false, true}) {
      const std::string suffix = std::string(f.name) + (keyed ? "/keyed" : "/unkeyed");
      benchmark::RegisterBenchmark(("Convert/reference/" + suffix).c_str(), BM_Convert,
                                   d3dt_convert_row_reference, f.format, keyed)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("Convert/fast/" + suffix).c_str(), BM_Convert, d3dt_convert_row, f.format,
                                   keyed)
          ->UseRealTime();
    }
  }
  const struct {
    const char *name;
    uint32_t kind;
  } kinds[] = {{"opaque", D3DT_ALPHA_OPAQUE}, {"cutout", D3DT_ALPHA_CUTOUT}, {"blended", D3DT_ALPHA_BLENDED}};
  for (const auto &k : kinds) {
    benchmark::RegisterBenchmark((std::string("Mips/reference/") + k.name).c_str(), BM_Mips, false, k.kind)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("Mips/fast/") + k.name).c_str(), BM_Mips, true, k.kind)
        ->UseRealTime();
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
