/*
 * Starts SDL and ImGui, builds a launcher from the demo's pages and an in-memory settings store,
 * and drives it frame by frame until it quits, returns a code or has drawn the requested number of
 * frames. The launcher's hooks call back into a texture cache that renders icons and header art on
 * first use and uploads them to the SDL renderer. Each pass handles events, lets the launcher
 * build its frame, draws it, may copy the pixels out, and then presents. Teardown order matters:
 * launcher, then textures, then the ImGui backends, and the renderer and window last.
 */
#include "demo_host.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "demo_pages.h"
#include "files.h"
#include "header_art.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "launcher.h"
#include "page_icons.h"
#include "png_file.h"
#include "settings_store.h"

namespace zel_demo {
namespace {

// The demo's page order mapped onto the launcher's page icons.
constexpr dvh::PageId kIconOf[] = {dvh::PageId::Play, dvh::PageId::Display, dvh::PageId::Controls,
                                   dvh::PageId::Gameplay, dvh::PageId::About};

// Any name other than the two tested, the empty one included, gives Midnight.
zel::Theme ThemeNamed(const std::string &name) {
  if (name == "ocean") return zel::Theme::Ocean();
  if (name == "ember") return zel::Theme::Ember();
  return zel::Theme::Midnight();
}

// A made-up wide picture for the header art: hills in front of a glow, drawn here so the
// demo needs no picture files.
std::vector<std::uint8_t> MakeHeaderPicture(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows are packed four bytes a pixel, so at width 640 the pixel x=2, y=1 starts at byte (640
      // + 2) * 4 = 2568.
      std::uint8_t *p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      const float fx = static_cast<float>(x) / w;
      // The two waves keep the ridge between 0.29 and 0.81 of the height. fy grows downward, so a
      // pixel with fy above the ridge value is hill.
      const float ridge = 0.55f + 0.18f * std::sin(fx * 9.0f) + 0.08f * std::sin(fx * 23.0f + 1);
      const float fy = static_cast<float>(y) / h;
      // Full strength is reached at fx = 0.4; at fx = 0.2 the alpha is halved.
      const float fade = std::fmin(1.0f, fx * 2.5f);  // fades in from the left
      if (fy > ridge) {
        p[0] = 20, p[1] = 40, p[2] = 60;
        p[3] = static_cast<std::uint8_t>(255 * fade);
      } else {
        // The glow is centred at (0.7, 0.5) and reaches zero about 0.45 away, since 1 / 2.2 is
        // 0.4545. Beyond that the sky is fully transparent and the layer below shows through.
        const float glow = std::fmax(0.0f, 1.0f - std::hypot(fx - 0.7f, fy - 0.5f) * 2.2f);
        p[0] = 255, p[1] = 190, p[2] = 90;
        p[3] = static_cast<std::uint8_t>(200 * glow * fade);
      }
    }
  }
  return px;
}

// Owns its textures but not the renderer, and must be destroyed first: SDL_DestroyRenderer frees
// the renderer's textures too, which would leave the destructor with dangling pointers.
struct Textures {
  SDL_Renderer *renderer = nullptr;
  std::map<std::pair<int, int>, SDL_Texture *> icons;
  SDL_Texture *art = nullptr;
  int art_w = 0, art_h = 0;
  std::vector<std::uint8_t> picture;
  int picture_w = 640, picture_h = 200;

  ~Textures() {
    for (auto &[key, tex] : icons)
      if (tex) SDL_DestroyTexture(tex);
    if (art) SDL_DestroyTexture(art);
  }

  // Takes tightly packed RGBA rows and gives the caller a texture to own, or null when the pixels
  // are empty or SDL cannot create it.
  SDL_Texture *Upload(const std::vector<std::uint8_t> &rgba, int w, int h) {
    if (rgba.empty()) return nullptr;
    SDL_Texture *tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!tex) return nullptr;
    SDL_UpdateTexture(tex, nullptr, rgba.data(), w * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    return tex;
  }

  // A failed icon is cached as null as well, so its message is printed once for each page and size
  // instead of every frame.
  ImTextureID Icon(int page, int size) {
    auto key = std::make_pair(page, size);
    auto it = icons.find(key);
    if (it == icons.end()) {
      SDL_Texture *tex = nullptr;
      if (page >= 0 && page < static_cast<int>(std::size(kIconOf)))
        tex = Upload(dvh::RenderPageIcon(kIconOf[page], size), size, size);
      if (!tex) std::fprintf(stderr, "demo: no icon for page %d at %d px\n", page, size);
      it = icons.emplace(key, tex).first;
    }
    return reinterpret_cast<ImTextureID>(it->second);
  }

  // The art at exactly the drawn pixel size, remade when that size changes.
  SDL_Texture *Art(int w, int h) {
    if (w < 1 || h < 1) return nullptr;
    // After a failed upload art is null, so this test fails and the next call tries again even at
    // the same size.
    if (art && art_w == w && art_h == h) return art;
    if (art) SDL_DestroyTexture(art);
    // The source picture is painted once and kept, so a size change costs only a rescale and an
    // upload.
    if (picture.empty()) picture = MakeHeaderPicture(picture_w, picture_h);
    art = Upload(dvh::ScaleArtRgba(picture.data(), picture_w, picture_h, w, h, 1.0f), w, h);
    art_w = w, art_h = h;
    return art;
  }
};

}  // namespace

DemoResult RunDemo(const DemoOptions &o) {
  DemoResult result;
  // SDL reads this hint while the video subsystem starts, so it has to be set before SDL_Init.
  if (!o.video_driver.empty()) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, o.video_driver.c_str());
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    result.code = -1;
    result.error = std::string("demo: video start failed: ") + SDL_GetError();
    return result;
  }
  result.driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  SDL_Window *window = SDL_CreateWindow("Launcher framework demo", o.width, o.height, 0);
  SDL_Renderer *renderer = nullptr;
  if (window) renderer = SDL_CreateRenderer(window, o.renderer.empty() ? nullptr : o.renderer.c_str());
  // The software fallback applies only when no renderer was named; a named one that fails is
  // reported as an error.
  if (window && !renderer && o.renderer.empty()) renderer = SDL_CreateRenderer(window, "software");
  if (!window || !renderer) {
    result.code = -1;
    // The message is copied before the cleanup below, whose SDL calls could replace it.
    result.error = std::string("demo: window failed: ") + SDL_GetError();
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return result;
  }
  result.renderer_name = SDL_GetRendererName(renderer) ? SDL_GetRendererName(renderer) : "";

  IMGUI_CHECKVERSION();
  ImGuiContext *context = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the demo leaves no files behind
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  ImGui::GetStyle().FontScaleMain = o.font_scale;
  ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
  ImGui_ImplSDLRenderer3_Init(renderer);

  {
    zel::MemorySettings store;
    for (const auto &[key, value] : o.settings) store.Set(key, value);
    // Declared before the launcher because the hooks hold it by reference, and closed in by this
    // block so that its textures go before the renderer does.
    Textures textures;
    textures.renderer = renderer;
    // The header: a starry sky with the art at its right end.
    zel::HeaderPainter art = [&textures](const zel::HeaderContext &c) {
      const float aspect = static_cast<float>(textures.picture_w) / textures.picture_h;
      const dvh::HeaderArtRect r = dvh::PlaceHeaderArt(c.min.y, c.max.x, c.max.y, aspect);
      // Truncation can turn a sliver of a rectangle into 0 pixels; Art then returns null and the
      // header is drawn without the picture.
      SDL_Texture *tex = textures.Art(static_cast<int>(r.x1 - r.x0), static_cast<int>(r.y1 - r.y0));
      if (!tex) return;
      for (const dvh::HeaderArtSlice &s : dvh::SplitHeaderArt(r))
        c.draw_list->AddImage(reinterpret_cast<ImTextureID>(tex), ImVec2(s.x0, r.y0), ImVec2(s.x1, r.y1),
                              ImVec2(s.u0, 0), ImVec2(s.u1, 1));
    };
    DemoHooks hooks;
    hooks.icon = [&textures](int page, int size) { return textures.Icon(page, size); };
    hooks.header =
        zel::headers::Layers({zel::headers::Space({ImVec4(0.35f, 0.55f, 0.95f, 1), 90, false}), art});
    zel::LauncherConfig config = BuildDemoConfig(store, ThemeNamed(o.theme), hooks);
    config.fonts = zel::LoadSystemFonts(18.0f);
    config.initial_page = o.page;
    auto launcher = std::make_unique<zel::Launcher>(std::move(config));
    // config was moved from above, so the theme is read back from the launcher.
    const zel::Theme theme = launcher->config.theme;
    if (o.prompt) launcher->ShowPrompt(DemoPrompt(store));

    bool running = true;
    int frame = 0;
    while (running) {
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        ImGui_ImplSDL3_ProcessEvent(&event);
        if (event.type == SDL_EVENT_QUIT) running = false;
        if (event.type == SDL_EVENT_DROP_FILE && event.drop.data) launcher->DropFile(event.drop.data);
      }
      if (!running) break;
      ImGui_ImplSDLRenderer3_NewFrame();
      // This call sets DeltaTime from the real clock, so the fixed step below must come after it
      // and before ImGui::NewFrame.
      ImGui_ImplSDL3_NewFrame();
      // A counted run (a picture, a test) steps ImGui's clock one 60 Hz frame a frame, so what it
      // shows after N frames (a modal's dimming fades in over a sixth of a second) does not hang
      // on how fast this machine draws them.
      if (o.frames > 0) ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
      ImGui::NewFrame();
      if (frame == 0 && !o.status.empty()) launcher->SetStatus(o.status, 60);
      const int code = launcher->Frame();
      ImGui::Render();
      SDL_SetRenderDrawColorFloat(renderer, theme.background.x, theme.background.y, theme.background.z, 1.0f);
      SDL_RenderClear(renderer);
      ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
      ++frame;
      // Without a screenshot frame the last counted one is taken. With both at 0 nothing is
      // captured, because frame is already 1 at the first test.
      const int shot_at = o.screenshot_frame > 0 ? o.screenshot_frame : o.frames;
      if (frame == shot_at && (!o.screenshot.empty() || o.pixels)) {
        // Read before SDL_RenderPresent, after which the back buffer's contents are no longer
        // defined.
        SDL_Surface *shot = SDL_RenderReadPixels(renderer, nullptr);
        SDL_Surface *rgba = shot ? SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32) : nullptr;
        if (rgba) {
          std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rgba->w) * rgba->h * 4);
          // Copied row by row because the surface's pitch may be larger than width * 4.
          for (int y = 0; y < rgba->h; ++y)
            std::memcpy(&pixels[static_cast<std::size_t>(y) * rgba->w * 4],
                        static_cast<const std::uint8_t *>(rgba->pixels) + y * rgba->pitch,
                        static_cast<std::size_t>(rgba->w) * 4);
          if (!o.screenshot.empty() && !zel::WritePng(o.screenshot, pixels.data(), rgba->w, rgba->h))
            result.error = "demo: could not write the screenshot " + o.screenshot;
          if (o.pixels_width) *o.pixels_width = rgba->w;
          if (o.pixels_height) *o.pixels_height = rgba->h;
          // Moved last, since WritePng reads the same buffer; the pixels are handed over even when
          // the file could not be written.
          if (o.pixels) *o.pixels = std::move(pixels);
        } else {
          result.error = std::string("demo: screenshot failed: ") + SDL_GetError();
        }
        if (rgba) SDL_DestroySurface(rgba);
        if (shot) SDL_DestroySurface(shot);
      }
      SDL_RenderPresent(renderer);
      // Tested after presenting, so the frame that ends the run is still shown, counted and open
      // to capture.
      if (code != zel::kFrameStay) {
        result.code = code;
        running = false;
      }
      if (o.frames > 0 && frame >= o.frames) running = false;
      if (o.frames == 0) SDL_Delay(8);
    }
    result.frames_run = frame;
    // Destroyed while the store and the textures its hooks use are still alive.
    launcher.reset();
  }
  ImGui_ImplSDLRenderer3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext(context);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return result;
}

}  // namespace zel_demo
