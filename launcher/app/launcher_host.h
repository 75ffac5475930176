// The launcher's window host: one SDL3 window, one SDL 2D renderer and the Dear ImGui context
// with its SDL3 and SDL_Renderer3 back ends. It opens the window (trying the renderer drivers
// in order, each proven by a test frame), places it, pumps events, paces frames to 60 a second,
// begins and ends the Dear ImGui frames, keeps one frame-time sample, makes the pictures'
// textures and lists the gamepads. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imgui.h"
#include "renderer_selection.h"
#include "window_placement.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace dvh {

struct HostOptions {
  std::string title;
  std::int32_t width = 1280, height = 720;         // logical units, times the display's scale
  std::int32_t min_width = 900, min_height = 560;  // the same
  std::optional<WindowPlacement> placement;        // the saved placement, when at least 320 x 240
  bool hidden = false;                             // no showing, no pacing, no sample
  std::string renderer = "auto";                   // "auto" or "software"
};

// The times of one drawn frame, in nanoseconds.
struct FrameTimes {
  std::int64_t build = 0, submit = 0, present = 0;
};

struct ConnectedGamepad {
  std::string name;
  std::int32_t type = 0;
  std::uint16_t vendor = 0, product = 0;
};

class LauncherHost {
 public:
  LauncherHost() = default;
  ~LauncherHost();
  LauncherHost(const LauncherHost &) = delete;
  LauncherHost &operator=(const LauncherHost &) = delete;

  // Opens the window (still hidden) with its renderer and Dear ImGui; false with `error`, and
  // nothing left behind.
  bool Open(const HostOptions &options);
  // Shows and raises the window (not for a hidden host).
  void Show();
  // Always null on this platform.
  void *NativeWindow() const { return nullptr; }
  // Pumps events and waits until the next frame is due; false once quit or close was asked.
  bool WaitForFrame();
  // Handles the pending events; false once quit or close was asked.
  bool PumpEvents();
  void BeginFrame();
  // Renders, writes the frame as a PNG to `capture_path` when given, presents. False only when
  // the checked first present after Open failed (`error` says why).
  bool EndFrame(ImVec4 clear, const char *capture_path);
  // A texture of width x height RGBA pixels (rows packed); 0 on failure.
  ImTextureID CreateTexture(const std::uint8_t *rgba, std::int32_t width, std::int32_t height);
  // Destroys a texture made here; other ids are ignored.
  void DestroyTexture(ImTextureID id);
  std::vector<ConnectedGamepad> Gamepads() const;
  bool Minimized() const;
  bool Fullscreen() const;
  // The window's rectangle and maximized flag; `fullscreen` carries whether it is minimized.
  std::optional<WindowPlacement> State() const;
  // Destroys the textures, the Dear ImGui back ends and context, the renderer and the window.
  void ReleaseWindow();
  // ReleaseWindow, then shuts down the SDL subsystems this host started.
  void Close();

  // The saved placement the window was made with; empty for the default size.
  std::optional<WindowPlacement> placement;
  std::string error;          // why Open or the first EndFrame failed
  std::string renderer_name;  // SDL's name of the renderer in use

 private:
  bool StartVideo(bool software);
  bool OpenWindow(const HostOptions &options, std::string &failure);
  std::optional<RendererFailure> Attempt(const HostOptions &options, const std::string &driver);
  std::optional<std::string> ProbeFirstFrame();
  void SetVsync();
  std::string CheckedPresent();
  void NoteFrame(std::int64_t now, const FrameTimes &times);
  std::string FoldedRendererName() const;

  SDL_Window *window_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
  ImGuiContext *imgui_ = nullptr;
  std::vector<SDL_Texture *> textures_;
  bool platform_backend_ = false, renderer_backend_ = false;
  bool first_present_pending_ = false;
  std::int32_t pinned_modules_ = 0;
  bool video_started_ = false, gamepad_started_ = false;
  bool software_hints_ = false;  // the software attempt set SDL's driver and acceleration hints
  bool hidden_ = false, quit_requested_ = false;
  std::int64_t frame_interval_ = 16666666;
  std::int64_t next_deadline_ = 0;
  bool deadline_set_ = false;
  struct Sample {
    bool armed = false, sampling = false, logged = false;
    std::int64_t armed_at = 0, start = 0, cpu_start = -1, frames = 0;
    std::int64_t build = 0, submit = 0, present = 0, wait = 0, max_present = 0;
  } sample_;
  std::int64_t frame_start_ = 0;
};

// Whether an event toggles full screen: F11 pressed, not a key repeat, neither Ctrl key held.
bool TogglesFullscreen(const SDL_Event &event);
// A modal error box with no parent window.
void ShowNativeError(const char *title, const char *message);
// "<context>: <SDL's error text>", or "<context>: unknown error".
std::string SdlError(const char *context);
// The renderer name for log lines: a-z, 0-9 and '_' kept, A-Z lowered, others '_'; "" gives
// "unknown".
std::string FoldRendererName(const std::string &name);

}  // namespace dvh
