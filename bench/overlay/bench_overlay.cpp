// The overlay painter's software draw of the canned menu, HUD-with-minimap and script frames at
// 1920x1080. DrawSoftware builds each frame and rasterises it; RasteriseOnly rasterises a built
// frame's draw data, the same work as its peer, SDL's software renderer into a surface (the
// SDL_Renderer3 back end of Dear ImGui), and RasteriseOnlyPaired times the two in turns, its
// "ratio" the rasteriser's time over SDL's:
//   bench_overlay --benchmark_filter=RasteriseOnlyPaired
// Not a test.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_paired.h"
#include "imgui.h"
#include "imgui_impl_sdlrenderer3.h"
#include "lx_text.h"
#include "overlay_scenes.h"
#include "painter.h"
#include "painter_internal.h"
#include "soft_raster.h"

namespace {

constexpr int kW = 1920, kH = 1080;

const char *scene_of(int64_t i) {
  static const char *const names[] = {"cheats", "minimap", "script"};
  return names[i];
}

dmp_frame_t frame_of(const char *name) {
  dmp_set_fallback_font_memory(lx_font_data, lx_font_size);
  dmp_frame_t f;
  overlay_scenes::fill(name, kW, kH, &f);
  return f;
}

void DrawSoftware(benchmark::State &state) {
  const dmp_frame_t f = frame_of(scene_of(state.range(0)));
  std::vector<uint32_t> px = overlay_scenes::game_picture(kW, kH);
  for (int i = 0; i < 3; ++i) dmp_draw_software(px.data(), kW, kH, kW, &f);
  for (auto _ : state) {
    dmp_draw_software(px.data(), kW, kH, kW, &f);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetLabel(scene_of(state.range(0)));
}

// The draw data of a settled frame, for the rasteriser alone and for SDL.
ImDrawData *settled(const dmp_frame_t &f, std::vector<uint32_t> &px) {
  for (int i = 0; i < 3; ++i) dmp_draw_software(px.data(), kW, kH, kW, &f);
  return dmp::build_frame(kW, kH, px.data(), &f);
}

void RasteriseOnly(benchmark::State &state) {
  const dmp_frame_t f = frame_of(scene_of(state.range(0)));
  std::vector<uint32_t> px = overlay_scenes::game_picture(kW, kH);
  ImDrawData *data = settled(f, px);
  for (auto _ : state) {
    imgui_software_render(data, px.data(), kW, kH, kW);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetLabel(scene_of(state.range(0)));
}

// The same lists through SDL's software renderer into a surface over the same pixels, their
// textures turned into SDL textures made once, before any timing, and drawn with an ImGui context
// of its own.
class SdlPeer {
 public:
  SdlPeer(ImDrawData *data, std::vector<uint32_t> &px) : painter_(ImGui::GetCurrentContext()) {
    surface_ = SDL_CreateSurfaceFrom(kW, kH, SDL_PIXELFORMAT_XRGB8888, px.data(), kW * 4);
    renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
    if (!renderer_) {
      error_ = SDL_GetError();
      return;
    }
    copy_.Valid = true;
    copy_.DisplayPos = data->DisplayPos;
    copy_.DisplaySize = data->DisplaySize;
    copy_.FramebufferScale = data->FramebufferScale;
    for (ImDrawList *list : data->CmdLists) {
      lists_.emplace_back(list->CloneOutput());
      for (ImDrawCmd &cmd : lists_.back()->CmdBuffer) {
        ImTextureData *t = imgui_software_texture_of(&cmd);
        if (!t || !t->Pixels) continue;
        SDL_Texture *&sdl = textures_[t];
        if (!sdl) {
          sdl = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, t->Width,
                                  t->Height);
          SDL_SetTextureBlendMode(sdl, SDL_BLENDMODE_BLEND);
          SDL_SetTextureScaleMode(sdl, SDL_SCALEMODE_LINEAR);
          SDL_UpdateTexture(sdl, nullptr, t->Pixels, t->Width * 4);
        }
        cmd.TexRef = ImTextureRef(ImTextureID(uintptr_t(sdl)));
      }
      copy_.AddDrawList(lists_.back().get());
    }
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGui_ImplSDLRenderer3_Init(renderer_);
    ImGui::SetCurrentContext(painter_);
  }
  ~SdlPeer() {
    if (context_) {
      ImGui::SetCurrentContext(context_);
      ImGui_ImplSDLRenderer3_Shutdown();
      ImGui::DestroyContext(context_);
      ImGui::SetCurrentContext(painter_);
    }
    for (auto &[t, sdl] : textures_) SDL_DestroyTexture(sdl);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_DestroySurface(surface_);
  }
  SdlPeer(const SdlPeer &) = delete;
  SdlPeer &operator=(const SdlPeer &) = delete;

  // Why SDL could not be set up; null when it was.
  const char *error() const { return renderer_ ? nullptr : error_.c_str(); }

  void Draw() {
    ImGui::SetCurrentContext(context_);
    ImGui_ImplSDLRenderer3_RenderDrawData(&copy_, renderer_);
    SDL_FlushRenderer(renderer_);
    ImGui::SetCurrentContext(painter_);
  }

 private:
  ImGuiContext *painter_;
  ImGuiContext *context_ = nullptr;
  SDL_Surface *surface_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
  std::string error_;
  std::map<ImTextureData *, SDL_Texture *> textures_;
  ImDrawData copy_;
  std::vector<std::unique_ptr<ImDrawList>> lists_;
};

void SdlRenderer(benchmark::State &state) {
  const dmp_frame_t f = frame_of(scene_of(state.range(0)));
  std::vector<uint32_t> px = overlay_scenes::game_picture(kW, kH);
  SdlPeer sdl(settled(f, px), px);
  if (sdl.error()) {
    state.SkipWithError(sdl.error());
    return;
  }
  for (auto _ : state) {
    sdl.Draw();
    benchmark::DoNotOptimize(px.data());
  }
  state.SetLabel(scene_of(state.range(0)));
}

// The rasteriser and SDL on the same draw data in turns (bench_paired.h): "ratio" is the
// rasteriser's time over SDL's (goal: at most 1/0.7, 0.7x SDL's speed, on every frame).
void RasteriseOnlyPaired(benchmark::State &state) {
  const dmp_frame_t f = frame_of(scene_of(state.range(0)));
  std::vector<uint32_t> px = overlay_scenes::game_picture(kW, kH);
  ImDrawData *data = settled(f, px);
  SdlPeer sdl(data, px);
  if (sdl.error()) {
    state.SkipWithError(sdl.error());
    return;
  }
  bench::Paired(
      state,
      [&] {
        imgui_software_render(data, px.data(), kW, kH, kW);
        benchmark::DoNotOptimize(px.data());
      },
      [&] {
        sdl.Draw();
        benchmark::DoNotOptimize(px.data());
      });
  state.SetLabel(scene_of(state.range(0)));
}

BENCHMARK(DrawSoftware)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RasteriseOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SdlRenderer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RasteriseOnlyPaired)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
