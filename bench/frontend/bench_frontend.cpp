// Painting a 2560x1440 main-menu frame and loading screen (first paint and a bar's repaint), and resampling
// pictures against stb_image_resize.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

#include "bench_paired.h"
#include "fe_painter.h"
#include "ld_loading.h"
#include "lx_frontend.h"
#include "menu_scene.h"

namespace {

constexpr int32_t kW = 2560, kH = 1440;

std::vector<uint16_t> picture(int w, int h) {
  std::vector<uint16_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * size_t(w) + size_t(x)] =
          rgb565(0.5 + 0.5 * std::sin(x * 0.05), 0.5 + 0.5 * std::cos(y * 0.07), double((x ^ y) & 63) / 63);
  return px;
}

// The same picture as opaque 0xFFRRGGBB words.
std::vector<uint32_t> picture32(int w, int h) {
  const std::vector<uint16_t> src = picture(w, h);
  std::vector<uint32_t> out(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    const uint16_t v = src[i];
    out[i] = 0xFF000000u | uint32_t((v >> 11) * 255 / 31) << 16 | uint32_t(((v >> 5) & 63) * 255 / 63) << 8 |
             uint32_t((v & 31) * 255 / 31);
  }
  return out;
}

void BM_MenuFrameWarm(benchmark::State &state) {
  MainMenu m(kW, kH);
  fe_painter *p = fe_painter_create();
  std::vector<uint32_t> px(size_t(kW) * size_t(kH));
  const int32_t threads = int32_t(state.range(0));
  fe_paint(p, m.scene.get(), px.data(), kW, {0, 0, kW, kH}, threads);
  for (auto _ : state) {
    fe_paint(p, m.scene.get(), px.data(), kW, {0, 0, kW, kH}, threads);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
  fe_painter_destroy(p);
}
BENCHMARK(BM_MenuFrameWarm)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The display list alone, the part of a frame that runs on the calling thread only.
void BM_MenuBuild(benchmark::State &state) {
  MainMenu m(kW, kH);
  fe_painter *p = fe_painter_create();
  std::vector<uint32_t> px(size_t(kW) * size_t(kH));
  fe_paint(p, m.scene.get(), px.data(), kW, {0, 0, kW, kH}, 8);
  for (auto _ : state) {
    fa_cache_begin(p->pictures);
    benchmark::DoNotOptimize(fe::build(p, m.scene.get()));
  }
  fe_painter_destroy(p);
}
BENCHMARK(BM_MenuBuild)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The first frame of a new painter: every picture resampled, every line rendered and the
// background buffer painted.
void BM_MenuFrameCold(benchmark::State &state) {
  MainMenu m(kW, kH);
  std::vector<uint32_t> px(size_t(kW) * size_t(kH));
  const int32_t threads = int32_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    fe_painter *p = fe_painter_create();
    state.ResumeTiming();
    fe_paint(p, m.scene.get(), px.data(), kW, {0, 0, kW, kH}, threads);
    benchmark::DoNotOptimize(px.data());
    state.PauseTiming();
    fe_painter_destroy(p);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MenuFrameCold)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Resize {
  int sw, sh, dw, dh;
};
const Resize kResizes[] = {{640, 480, 1920, 1440}, {120, 42, 360, 126}};

void BM_Resample16(benchmark::State &state) {
  const Resize r = kResizes[state.range(0)];
  std::vector<uint16_t> src = picture(r.sw, r.sh);
  fa_picture pic{src.data(), r.sw, r.sh, r.sw, 0, 0, 1, nullptr, 0};
  for (auto _ : state) {
    fa_bitmap out{};
    fa_resample16(&pic, nullptr, r.dw, r.dh, 0, &out);
    benchmark::DoNotOptimize(out.pixels);
    fa_bitmap_free(&out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * r.dw * r.dh);
}
BENCHMARK(BM_Resample16)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Resample32(benchmark::State &state) {
  const Resize r = kResizes[state.range(0)];
  const std::vector<uint32_t> src = picture32(r.sw, r.sh);
  for (auto _ : state) {
    fa_bitmap out{};
    fa_resample32(src.data(), r.sw, r.sh, r.sw, nullptr, r.dw, r.dh, &out);
    benchmark::DoNotOptimize(out.pixels);
    fa_bitmap_free(&out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * r.dw * r.dh);
}
BENCHMARK(BM_Resample32)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer's input: the same picture as 8-bit RGB, three channels and no alpha, the layout
// our resampler works in.
std::vector<uint8_t> picture_rgb(int w, int h) {
  const std::vector<uint32_t> words = picture32(w, h);
  std::vector<uint8_t> rgb(words.size() * 3);
  for (size_t i = 0; i < words.size(); ++i)
    for (int k = 0; k < 3; ++k) rgb[i * 3 + size_t(k)] = uint8_t(words[i] >> (16 - 8 * k));
  return rgb;
}

void stb_resize(const std::vector<uint8_t> &src, const Resize &r, std::vector<uint8_t> &dst) {
  stbir_resize_uint8_generic(src.data(), r.sw, r.sh, r.sw * 3, dst.data(), r.dw, r.dh, r.dw * 3, 3,
                             STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
                             STBIR_COLORSPACE_LINEAR, nullptr);
}

// The peer: the same pictures through stb_image_resize with its Catmull-Rom filter.
void BM_StbResizeCatmullRom(benchmark::State &state) {
  const Resize r = kResizes[state.range(0)];
  const std::vector<uint8_t> src = picture_rgb(r.sw, r.sh);
  std::vector<uint8_t> dst(size_t(r.dw) * size_t(r.dh) * 3);
  for (auto _ : state) {
    stb_resize(src, r, dst);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * r.dw * r.dh);
}
BENCHMARK(BM_StbResizeCatmullRom)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Our resampler on 16-bit (0) or 32-bit (1) pictures and stb_image_resize in turns
// (bench_paired.h): "ratio" is our time over stb's.
void BM_ResamplePaired(benchmark::State &state) {
  const Resize r = kResizes[state.range(0)];
  const bool wide = state.range(1) != 0;
  const std::vector<uint16_t> src16 = picture(r.sw, r.sh);
  const std::vector<uint32_t> src32 = picture32(r.sw, r.sh);
  const std::vector<uint8_t> rgb = picture_rgb(r.sw, r.sh);
  std::vector<uint8_t> dst(size_t(r.dw) * size_t(r.dh) * 3);
  fa_picture pic{src16.data(), r.sw, r.sh, r.sw, 0, 0, 1, nullptr, 0};
  bool ok = true;
  bench::Paired(
      state,
      [&] {
        fa_bitmap out{};
        ok = (wide ? fa_resample32(src32.data(), r.sw, r.sh, r.sw, nullptr, r.dw, r.dh, &out)
                   : fa_resample16(&pic, nullptr, r.dw, r.dh, 0, &out)) != 0 &&
             ok;
        benchmark::DoNotOptimize(out.pixels);
        fa_bitmap_free(&out);
      },
      [&] {
        stb_resize(rgb, r, dst);
        benchmark::DoNotOptimize(dst.data());
      });
  if (!ok) state.SkipWithError("a resample failed");
  state.SetLabel(std::to_string(r.sw) + "x" + std::to_string(r.sh) + " to " + std::to_string(r.dw) + "x" +
                 std::to_string(r.dh) + (wide ? ", 32-bit" : ", 16-bit"));
}
BENCHMARK(BM_ResamplePaired)
    ->ArgNames({"size", "wide"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The composition of a layer and a 64-pixel pointer over a 640x480 RGB565 frame into a
// 2560x1440 output (a 1920x1440 view): the layer at the view's size or a 1440x1080 one resampled
// to it, on one thread or the painter's eight, through a path of row steps (null: the widest this
// processor runs).
class ComposeScene {
 public:
  ComposeScene(bool resampled, int32_t threads, const char *path)
      : lw_(resampled ? 1440 : 1920), lh_(resampled ? 1080 : 1440), frame_(640 * 480),
        layer_(size_t(lw_) * size_t(lh_)), pointer_(64 * 64, 0xC0C0C0C0u) {
    for (size_t i = 0; i < frame_.size(); ++i) frame_[i] = uint16_t(i * 2654435761u >> 16);
    for (size_t i = 0; i < layer_.size(); ++i) {
      const uint32_t a = uint32_t(i * 7) & 0xFF;
      layer_[i] = (a << 24) | ((a / 2) << 16) | ((a / 3) << 8) | (a / 4);
    }
    lx_frontend_reset();
    lx_frontend_compose_use_path(path);
    lx_frontend_compose_threads(threads);
    fe_host_layer(layer_.data(), lw_, lh_, nullptr);
    fe_host_pointer(pointer_.data(), 64, 1, 900, 700);
  }
  ~ComposeScene() {
    lx_frontend_compose_use_path(nullptr);
    lx_frontend_reset();
  }
  ComposeScene(const ComposeScene &) = delete;
  ComposeScene &operator=(const ComposeScene &) = delete;

  bool Compose() {
    const lx_frame_t in{frame_.data(), 640, 480, 640 * 2, 0, 0};
    lx_frame_t out{};
    const bool ok = lx_frontend_compose(&in, &out, 2560, 1440, 0) == 1;
    benchmark::DoNotOptimize(out.pixels);
    return ok;
  }

 private:
  int32_t lw_, lh_;
  std::vector<uint16_t> frame_;
  std::vector<uint32_t> layer_, pointer_;
};

// The peer: a memcpy of the output's bytes.
class OutputCopy {
 public:
  void operator()() {
    std::memcpy(dst_.data(), src_.data(), src_.size() * 4);
    benchmark::DoNotOptimize(dst_.data());
  }

 private:
  std::vector<uint32_t> src_ = std::vector<uint32_t>(size_t(2560) * 1440, 0xFF102030u);
  std::vector<uint32_t> dst_ = std::vector<uint32_t>(src_.size());
};

// Resampled or not, on one thread or eight, through each path (0 scalar, 1 sse2, 2 avx2: eight
// pixels at a time; one this processor lacks says so).
void BM_ComposeLayer(benchmark::State &state) {
  static const char *const paths[] = {"scalar", "sse2", "avx2"};
  const char *path = paths[state.range(2)];
  if (const char *lacks = lx_frontend_compose_path_lacks(path)) {
    state.SkipWithError((std::string("the ") + path + " path needs " + lacks).c_str());
    return;
  }
  ComposeScene scene(state.range(0) != 0, int32_t(state.range(1)), path);
  for (auto _ : state)
    if (!scene.Compose()) state.SkipWithError("composition refused");
  state.SetBytesProcessed(int64_t(state.iterations()) * 2560 * 1440 * 4);
  state.SetLabel(path);
}
BENCHMARK(BM_ComposeLayer)
    ->ArgNames({"resampled", "threads", "path"})
    ->ArgsProduct({{0, 1}, {1, 8}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_ComposeMemcpyPeer(benchmark::State &state) {
  OutputCopy copy;
  for (auto _ : state) copy();
  state.SetBytesProcessed(int64_t(state.iterations()) * 2560 * 1440 * 4);
}
BENCHMARK(BM_ComposeMemcpyPeer)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The widest path and the memcpy in turns (bench_paired.h): "ratio" is the composition's time
// over the memcpy's.
void BM_ComposePaired(benchmark::State &state) {
  ComposeScene scene(state.range(0) != 0, int32_t(state.range(1)), nullptr);
  OutputCopy copy;
  bool ok = true;
  bench::Paired(state, [&] { ok = scene.Compose() && ok; }, copy);
  if (!ok) state.SkipWithError("composition refused");
  state.SetLabel(lx_frontend_compose_path());
}
BENCHMARK(BM_ComposePaired)
    ->ArgNames({"resampled", "threads"})
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// A loading scene with the game's picture and two bars at 2560x1440.
ld_scene loading_scene(const std::vector<uint16_t> &px) {
  ld_scene s{};
  s.kind = LD_KIND_LOADING, s.width = kW, s.height = kH;
  s.picture = px.data(), s.picture_width = 640, s.picture_height = 480, s.stride = 640, s.hash = 1;
  s.bar_count = 2;
  s.bars[0] = {0.3f, 0xFF4100, 0xFFFFFF, "Loading world"};
  s.bars[1] = {0.6f, 0x3080FF, 0xFFFFFF, "Loading creatures"};
  return s;
}

// The first paint of a load: the picture prepared (cleaned, enlarged, its grids) and all painted.
void BM_LoadingFirstPaint(benchmark::State &state) {
  const std::vector<uint16_t> px = picture(640, 480);
  const ld_scene s = loading_scene(px);
  std::vector<uint32_t> layer(size_t(kW) * kH);
  fe_painter *p = fe_painter_create();
  for (auto _ : state) {
    fe_painter_trim(p);
    fe_paint_loading(p, &s, layer.data(), kW, {0, 0, kW, kH}, int32_t(state.range(0)));
    benchmark::DoNotOptimize(layer.data());
  }
  fe_painter_destroy(p);
}
BENCHMARK(BM_LoadingFirstPaint)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A progress update: one bar moved, only its gauge repainted.
void BM_LoadingBarMoved(benchmark::State &state) {
  const std::vector<uint16_t> px = picture(640, 480);
  ld_scene a = loading_scene(px), b = a;
  std::vector<uint32_t> layer(size_t(kW) * kH);
  fe_painter *p = fe_painter_create();
  fe_paint_loading(p, &a, layer.data(), kW, {0, 0, kW, kH}, 8);
  ld_layout l;
  ld_layout_scene(&l, &a);
  int i = 0;
  for (auto _ : state) {
    b.bars[1].fraction = (i++ & 1) ? 0.6f : 0.7f;
    fe_rect dirty;
    ld_scene_diff(&a, &b, &l, &dirty);
    fe_paint_loading(p, &b, layer.data(), kW, dirty, int32_t(state.range(0)));
    a = b;
    benchmark::DoNotOptimize(layer.data());
  }
  fe_painter_destroy(p);
}
BENCHMARK(BM_LoadingBarMoved)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
