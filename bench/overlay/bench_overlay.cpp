// The overlay painter's software draw of the canned menu, HUD-with-minimap and script frames at
// 1920x1080, against the same draw data through SDL's software renderer into a surface (the
// SDL_Renderer3 back end of Dear ImGui), measured in the same run. Not a test.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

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

void SdlRenderer(benchmark::State &state) {
  const dmp_frame_t f = frame_of(scene_of(state.range(0)));
  std::vector<uint32_t> px = overlay_scenes::game_picture(kW, kH);
  ImDrawData *data = settled(f, px);
  ImGuiContext *painter = ImGui::GetCurrentContext();
  // The same lists, their textures turned into SDL textures made once before timing.
  SDL_Surface *surface = SDL_CreateSurfaceFrom(kW, kH, SDL_PIXELFORMAT_XRGB8888, px.data(), kW * 4);
  SDL_Renderer *renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  if (!renderer) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  std::map<ImTextureData *, SDL_Texture *> textures;
  ImDrawData copy;
  copy.Valid = true;
  copy.DisplayPos = data->DisplayPos;
  copy.DisplaySize = data->DisplaySize;
  copy.FramebufferScale = data->FramebufferScale;
  std::vector<std::unique_ptr<ImDrawList>> lists;
  for (ImDrawList *list : data->CmdLists) {
    lists.emplace_back(list->CloneOutput());
    for (ImDrawCmd &cmd : lists.back()->CmdBuffer) {
      ImTextureData *t = imgui_software_texture_of(&cmd);
      if (!t || !t->Pixels) continue;
      SDL_Texture *&sdl = textures[t];
      if (!sdl) {
        sdl = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, t->Width, t->Height);
        SDL_SetTextureBlendMode(sdl, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(sdl, SDL_SCALEMODE_LINEAR);
        SDL_UpdateTexture(sdl, nullptr, t->Pixels, t->Width * 4);
      }
      cmd.TexRef = ImTextureRef(ImTextureID(uintptr_t(sdl)));
    }
    copy.AddDrawList(lists.back().get());
  }
  ImGuiContext *sdl_context = ImGui::CreateContext();
  ImGui::SetCurrentContext(sdl_context);
  ImGui_ImplSDLRenderer3_Init(renderer);
  for (auto _ : state) {
    ImGui_ImplSDLRenderer3_RenderDrawData(&copy, renderer);
    SDL_FlushRenderer(renderer);
    benchmark::DoNotOptimize(px.data());
  }
  ImGui_ImplSDLRenderer3_Shutdown();
  ImGui::DestroyContext(sdl_context);
  ImGui::SetCurrentContext(painter);
  for (auto &[t, sdl] : textures) SDL_DestroyTexture(sdl);
  SDL_DestroyRenderer(renderer);
  SDL_DestroySurface(surface);
  state.SetLabel(scene_of(state.range(0)));
}

BENCHMARK(DrawSoftware)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RasteriseOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SdlRenderer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
