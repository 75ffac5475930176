// The launcher's pictures and the helpers several pages share: picture loading, the header
// painter and its art source, the colour packer, the Custom Levels chooser and the
// translation entry points.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "desktop.h"
#include "header_art.h"
#include "launcher_app.h"
#include "launcher_text.h"
#include "lx_paths.h"
#include "png_file.h"
#include "translate.h"
#include "user_data.h"

namespace dvh {

// The picture is decoded into a local Image, so a missing or unreadable file leaves the caller's
// `image` exactly as it was. Callers can go on without the picture, since the failure is only
// logged.
bool LoadLauncherImage(const std::string &name, Image &image) {
  const char *base = SDL_GetBasePath();
  if (!base) return false;
  const std::filesystem::path file = PathFromUtf8(base) / "assets" / "launcher" / PathFromUtf8(name);
  std::string error;
  Image loaded;
  if (!zel::ReadPng(Utf8(file), loaded.pixels, loaded.width, loaded.height, error)) {
    Log("launcher image unavailable: %s (%s)", Utf8(file).c_str(), error.c_str());
    return false;
  }
  // The reader fills in only pixels, width and height; without this line the move below would
  // replace the caller's aspect with the default of a fresh Image.
  loaded.aspect = image.aspect;
  image = std::move(loaded);
  return true;
}

// Packs to 0xRRGGBB and drops alpha. Each channel is clamped and then rounded to nearest by the
// added half: 0.5 gives 127.5 + 0.5 = 128, or 0x80.
std::uint32_t Rgb(const ImVec4 &c) {
  auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return byte(c.x) << 16 | byte(c.y) << 8 | byte(c.z);
}

// The returned painter holds its own copies of the gradient, the art source and the aspect, so it
// can outlive this call. It paints in a fixed order: gradient, picture, then the fade that covers
// both.
zel::HeaderPainter LauncherHeader(std::function<ImTextureID(int, int)> art, float aspect) {
  zel::HeaderPainter base = zel::headers::Gradient(IM_COL32(12, 18, 26, 255), IM_COL32(44, 52, 18, 255),
                                                   IM_COL32(10, 34, 26, 255), IM_COL32(8, 10, 16, 255));
  return [base, art, aspect](const zel::HeaderContext &c) {
    base(c);
    const HeaderArtRect r = PlaceHeaderArt(c.min.y, c.max.x, c.max.y, aspect);
    const float fb = std::max(1.0f, ImGui::GetIO().DisplayFramebufferScale.x);
    // The art is requested in framebuffer pixels but placed in logical units. A rectangle 400
    // units wide at a scale of 1.5 asks for 600 pixels, so the texture matches the screen's
    // resolution.
    const int w = static_cast<int>((r.x1 - r.x0) * fb + 0.5f), h = static_cast<int>((r.y1 - r.y0) * fb + 0.5f);
    const ImTextureID texture = art ? art(w, h) : ImTextureID{};
    if (texture != ImTextureID{}) {
      c.draw_list->PushClipRect(c.min, c.max, true);
      for (const HeaderArtSlice &s : SplitHeaderArt(r))
        c.draw_list->AddImage(texture, ImVec2(s.x0, r.y0), ImVec2(s.x1, r.y1), ImVec2(s.u0, 0), ImVec2(s.u1, 1));
      c.draw_list->PopClipRect();
    }
    const ImVec4 bg = c.theme ? c.theme->background : ImVec4(0, 0, 0, 1);
    // Both ends of the fade share the background's colour and differ only in alpha, so the blend
    // brings in no other tint.
    const ImU32 clear = ImGui::GetColorU32(ImVec4(bg.x, bg.y, bg.z, 0)), full = ImGui::GetColorU32(ImVec4(bg.x, bg.y, bg.z, 1));
    // The fade covers the lowest 35 percent: a header from y = 0 to 200 starts fading at 130.
    const float fade_top = c.max.y - (c.max.y - c.min.y) * 0.35f;
    c.draw_list->AddRectFilledMultiColor(ImVec2(c.min.x, fade_top), c.max, clear, clear, full, full);
  };
}

// Keeps one scaled texture, made again only when the requested size changes.
ImTextureID LauncherApp::HeaderArt(int width, int height) {
  if (header_texture_size == std::make_pair(width, height)) return header_texture;
  // The size is stored before the texture is made, so a failure is remembered too: the same size
  // then returns the empty id without scaling again on every frame.
  header_texture_size = {width, height};
  if (header_texture != ImTextureID{}) host.DestroyTexture(header_texture);
  header_texture = ImTextureID{};
  const std::vector<std::uint8_t> scaled =
      header_art.pixels.empty()
          ? std::vector<std::uint8_t>{}
          : ScaleArtRgba(header_art.pixels.data(), header_art.width, header_art.height, width, height, 1.0f);
  if (!scaled.empty()) header_texture = host.CreateTexture(scaled.data(), width, height);
  return header_texture;
}

// Does nothing while a level task runs or the built-in browser is open, so a second choice cannot
// start over the first.
void LauncherApp::BrowseForLevel(LevelPick pick) {
  if ((custom_levels && custom_levels->task.state == zel::Task::State::Running) || browser.open) return;
  const BrowsePurpose *purpose = pick == kPickArchive    ? &kBrowseLevelArchive
                                 : pick == kPickFolder   ? &kBrowseLevelFolder
                                 : pick == kPickLink     ? &kBrowseLinkFolder
                                                               : &kBrowseRelocateFolder;
  if (UseBuiltInChooser()) {
    browser.Open(PortFolder(), *purpose);
    return;
  }
  if (!FilePickerAvailable()) {
    Log("no file picker: neither zenity nor kdialog is on the PATH");
    if (launcher) launcher->SetStatus("No file picker was found. Install zenity or kdialog to choose the level.", 10);
    return;
  }
  const std::string answer =
      pick == kPickArchive
          ? zel::BrowseForFile(Tr(purpose->title), {{Tr("Level packages (*.zip, *.7z, *.rar)"), "*.zip;*.7z;*.rar"}})
          : zel::BrowseForFolder(Tr(purpose->title));
  if (custom_levels) custom_levels->Picked(answer, pick);
}

const char *TranslateLauncherText(const char *text) {
  return Tr(text);
}

}  // namespace dvh

extern "C" const char *dvh_launcher_text(const char *text) {
  return dvh::Tr(text);
}
