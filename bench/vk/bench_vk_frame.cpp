// One 640 x 480 frame of N textured, fogged, depth-tested triangles, one draw each, in runs of
// 10 draws that share their state (the runs alternate two textures and two blend modes): the
// Vulkan renderer records, submits and presents it headless (set VK_ICD_FILENAMES to lavapipe's
// manifest), against the same triangles rasterised by a plain CPU loop of the translation
// core's functions (barycentric weights, perspective texture coordinates, texture blend, fog,
// depth test), in the same run. The renderer's rows also report the CPU time of recording per
// draw on the recording thread ("record_us_per_draw") and the batches issued per frame. The
// driver rasterises on the CPU, so batches draw with pipelines compiled for their textures and
// sampler (second argument 0); argument 1 takes the device for a GPU, whose one pipeline per key
// takes every branch of the texture selection.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <random>
#include <vector>

#include "d3dt.h"
#include "dvh_vk_renderer.h"
#include "vk_test_hooks.h"

namespace {

// CPU time of the calling thread: the driver's own threads do not count.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr uint32_t k_width = 640, k_height = 480, k_texture = 64, k_run = 10;

struct Scene {
  std::vector<dvh_vk_vertex_t> vertices;  // three per triangle
  std::vector<uint32_t> textures[2];      // 0xAARRGGBB texels, k_texture squared
};

const Scene &scene(size_t triangles) {
  static Scene s;
  static size_t made = 0;
  if (made == triangles) return s;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(0, k_width - 1), y(0, k_height - 1), z(0.05f, 0.95f),
      offset(-30.0f, 30.0f), rhw(0.5f, 1.5f);
  s.vertices.clear();
  for (size_t i = 0; i < triangles; ++i) {
    const float cx = x(rng), cy = y(rng), depth = z(rng);
    // Clockwise on the screen, so every triangle is drawn with culling off or on.
    const float xs[3] = {cx, cx + 24 + offset(rng) * 0.3f, cx + offset(rng) * 0.3f};
    const float ys[3] = {cy, cy + offset(rng) * 0.3f, cy + 24 + offset(rng) * 0.3f};
    const float us[3] = {0, 1, 0}, vs[3] = {0, 0, 1};
    for (int k = 0; k < 3; ++k) {
      const uint32_t diffuse = 0xFF000000u | (rng() & 0x00FFFFFFu);
      const uint32_t fog = (rng() & 0xFFu) << 24;  // the specular alpha is the fog factor
      s.vertices.push_back({std::min(std::max(xs[k], 0.0f), float(k_width)),
                            std::min(std::max(ys[k], 0.0f), float(k_height)), depth, rhw(rng), diffuse, fog,
                            us[k], vs[k]});
    }
  }
  for (auto &t : s.textures) {
    t.resize(k_texture * k_texture);
    for (uint32_t &texel : t) texel = 0xFF000000u | (rng() & 0x00FFFFFFu);
  }
  made = triangles;
  return s;
}

dvh_vk_draw_state_t run_state(size_t run, uint64_t texture) {
  dvh_vk_draw_state_t s{};
  s.depth_enable = s.depth_write = 1;
  s.depth_func = 4;  // less-equal
  s.cull_mode = 1;
  s.fill_mode = 3;
  s.src_blend = 2;
  s.dst_blend = 1;
  s.alpha_func = 8;
  s.fog_enable = 1;
  s.fog_colour = 0x8090A0;
  s.textured = 1;
  s.texture = texture;
  s.texture_blend = run % 4 < 2 ? 2 : 4;  // modulate, modulate-alpha
  s.mag_filter = s.min_filter = 1;        // nearest, as the CPU loop samples
  return s;
}

void BM_VulkanFrame(benchmark::State &state) {
  const size_t triangles = size_t(state.range(0));
  const Scene &sc = scene(triangles);
  dvh_vk_renderer_test_hooks_t hooks{};
  hooks.after_context = [](dvh_vk_context_t *c, void *) {
    c->device_info.device_type = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
  };
  dvh_vk_renderer_set_test_hooks(state.range(1) ? &hooks : nullptr);
  dvh_vk_renderer_options_t o{};
  o.gpu_request = "";
  o.guest_width = o.internal_width = o.window_width = k_width;
  o.guest_height = o.internal_height = o.window_height = k_height;
  o.msaa = 1;
  char error[256] = "";
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, error, sizeof error);
  dvh_vk_renderer_set_test_hooks(nullptr);
  if (!r) {
    state.SkipWithError(error);
    return;
  }
  uint64_t ids[2];
  for (int i = 0; i < 2; ++i) {
    dvh_vk_texture_desc_t d{};
    d.width = d.height = k_texture;
    d.format = DVH_VK_TEX_XRGB8888;
    ids[i] = dvh_vk_renderer_create_texture(r, &d, sc.textures[i].data());
  }
  std::vector<dvh_vk_draw_state_t> states;
  for (size_t run = 0; run * k_run < triangles; ++run) states.push_back(run_state(run, ids[run % 2]));
  // One frame first, so the pipelines exist before anything is timed.
  if (dvh_vk_renderer_begin_frame(r)) {
    for (size_t i = 0; i < triangles; ++i)
      dvh_vk_renderer_draw(r, &states[i / k_run], 4, &sc.vertices[i * 3], 3, nullptr, nullptr, 0);
    dvh_vk_renderer_end_and_present(r);
  }
  double record_seconds = 0;
  dvh_vk_renderer_stats before{};
  dvh_vk_renderer_get_stats(r, &before);
  for (auto _ : state) {
    if (!dvh_vk_renderer_begin_frame(r)) {
      state.SkipWithError("begin_frame failed");
      break;
    }
    dvh_vk_renderer_clear(r, 1, 0xFF000000u, 1, 0, 0, 1.0f);
    const double start = thread_seconds();
    for (size_t i = 0; i < triangles; ++i)
      dvh_vk_renderer_draw(r, &states[i / k_run], 4, &sc.vertices[i * 3], 3, nullptr, nullptr, 0);
    record_seconds += thread_seconds() - start;
    dvh_vk_renderer_end_and_present(r);
  }
  dvh_vk_renderer_stats after{};
  dvh_vk_renderer_get_stats(r, &after);
  const double frames = double(state.iterations());
  state.counters["record_us_per_draw"] = frames ? record_seconds * 1e6 / (frames * double(triangles)) : 0;
  state.counters["batches_per_frame"] = frames ? double(after.batch_draws - before.batch_draws) / frames : 0;
  state.counters["drawn_per_frame"] =
      frames ? double(after.draws_recorded - before.draws_recorded) / frames : 0;
  dvh_vk_renderer_destroy(r);
}

// The same triangles, textures, blend modes and fog into a colour and a depth buffer.
void BM_CpuLoop(benchmark::State &state) {
  const size_t triangles = size_t(state.range(0));
  const Scene &sc = scene(triangles);
  std::vector<uint32_t> colour(k_width * k_height);
  std::vector<float> depth(k_width * k_height);
  for (auto _ : state) {
    std::fill(colour.begin(), colour.end(), 0xFF000000u);
    std::fill(depth.begin(), depth.end(), 1.0f);
    for (size_t i = 0; i < triangles; ++i) {
      const dvh_vk_vertex_t *v = &sc.vertices[i * 3];
      const uint32_t *texture = sc.textures[(i / k_run) % 2].data();
      const uint32_t mode = (i / k_run) % 4 < 2 ? 2 : 4;
      const float xs[3] = {v[0].x, v[1].x, v[2].x}, ys[3] = {v[0].y, v[1].y, v[2].y};
      const float us[3] = {v[0].tu, v[1].tu, v[2].tu}, vs[3] = {v[0].tv, v[1].tv, v[2].tv};
      const float rhws[3] = {v[0].rhw, v[1].rhw, v[2].rhw};
      const int x0 = int(std::min({xs[0], xs[1], xs[2]})), x1 = int(std::max({xs[0], xs[1], xs[2]}));
      const int y0 = int(std::min({ys[0], ys[1], ys[2]})), y1 = int(std::max({ys[0], ys[1], ys[2]}));
      for (int py = std::max(y0, 0); py <= std::min(y1, int(k_height) - 1); ++py) {
        for (int px = std::max(x0, 0); px <= std::min(x1, int(k_width) - 1); ++px) {
          float w[3];
          if (!d3dt_barycentric(xs, ys, w, float(px) + 0.5f, float(py) + 0.5f)) continue;
          const float z = w[0] * v[0].z + w[1] * v[1].z + w[2] * v[2].z;
          float &stored = depth[size_t(py) * k_width + px];
          if (!d3dt_depth_test(4, z, stored)) continue;
          stored = z;
          float u, t;
          d3dt_perspective_uv(us, vs, rhws, w, &u, &t);
          const uint32_t tx = std::min(uint32_t(std::max(u, 0.0f) * k_texture), k_texture - 1);
          const uint32_t ty = std::min(uint32_t(std::max(t, 0.0f) * k_texture), k_texture - 1);
          // The first vertex's colours, as flat shading gives them; enough to cost the blend.
          const uint32_t lit = d3dt_texture_blend(mode, texture[ty * k_texture + tx], v[0].diffuse, false);
          colour[size_t(py) * k_width + px] = d3dt_apply_fog(lit, 0x8090A0, v[0].specular >> 24);
        }
      }
    }
    benchmark::DoNotOptimize(colour.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_VulkanFrame)
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CpuLoop)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
