// The launcher's window host: one SDL3 window, one SDL 2D renderer and the Dear ImGui context
// with its SDL3 and SDL_Renderer3 back ends. It opens the window (trying the renderer drivers
// in order, each proven by a test frame), places it, pumps events, paces frames, begins and ends
// the Dear ImGui frames, keeps one frame-time sample, makes the pictures' textures and lists the
// gamepads. Main thread only.
//
// Pacing: 60 frames a second for a second after any event, and while what is drawn asks for it
// (zel::NeedFrameWithin). At rest the host waits for input and draws only when an animation
// asks, at its rate; with the software renderer a frame whose only change is a named region
// (the Play button's pulse) draws that region alone, with a whole frame at least once a second.
// A minimised, hidden or covered window draws nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame_need.h"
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
  bool rest = true;                                // false: every frame whole at 60 a second
  // Asked at every event pump: a text naming why the run must close (a signal), or null.
  std::function<const char *()> outside_close;
};

inline constexpr std::int64_t kFrameInterval = 16666666;   // 60 frames a second
inline constexpr std::int64_t kSettle = 1000000000;        // 60 a second for this long after an event
inline constexpr std::int64_t kRestInterval = 1000000000;  // at rest, a whole frame at least this often

// The pacing's record (times in ns of one clock): what decides when the next frame is due and
// whether it is drawn whole.
struct Pacing {
  bool rest = true;  // false: 60 a second, always whole
  std::int64_t last_event_at = 0;
  std::int64_t last_whole_at = 0;  // 0: no whole frame drawn since the window was shown
  zel::FrameNeed last_need;        // what the last frame asked
  // Within the settling second after an event (or never resting).
  bool Active(std::int64_t now) const;
  // The time from one frame to the next: 60 a second while active, else the rate the last frame
  // asked for, between 60 a second and kRestInterval, and kRestInterval when it asked nothing.
  std::int64_t Interval(std::int64_t now) const;
  // Whether a frame asking `need` draws its region alone: at rest, when this and the last frame
  // asked only for regions, a whole frame was drawn less than kRestInterval ago and the renderer
  // keeps the last frame's pixels.
  bool RegionOnly(const zel::FrameNeed &need, std::int64_t now, bool keeps_pixels) const;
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
  // Renders, writes the frame as a PNG to `capture_path` when given, presents. A captured frame is
  // drawn whole, unless `as_shown`: then it is what the window shows, a region drawn at rest over
  // the last frame's pixels included. False only when the checked first present after Open failed
  // (`error` says why).
  bool EndFrame(ImVec4 clear, const char *capture_path, bool as_shown = false);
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
  bool Drawable() const;
  Pacing Pace() const;
  bool Active(std::int64_t now) const;
  std::int64_t IntervalAt(std::int64_t now) const;
  void WaitForEvent(std::int64_t ns);
  bool PartialFrame(const zel::FrameNeed &need, std::int64_t now, bool capture) const;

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
  bool deadline_set_ = false;
  bool rest_ = true;
  std::function<const char *()> outside_close_;
  std::int64_t last_frame_at_ = 0;  // when the last frame was due
  std::int64_t last_event_at_ = 0;
  std::int64_t last_whole_at_ = 0;  // when the last whole frame was drawn
  zel::FrameNeed need_;             // what the last frame asked of this one
  struct Sample {
    bool armed = false, sampling = false, logged = false;
    std::int64_t armed_at = 0, start = 0, cpu_start = -1, frames = 0, partial = 0;
    std::int64_t build = 0, submit = 0, present = 0, wait = 0, max_present = 0;
  } sample_;
  std::int64_t frame_start_ = 0;
};

// Narrows every command's clip rectangle of `draw` to min..max (Dear ImGui's coordinates).
void ClipDrawData(ImDrawData &draw, ImVec2 min, ImVec2 max);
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
