/*
 * Opens the launcher's window with a renderer that has proved it can present, and paces, draws and
 * closes it. Open hands Attempt to the renderer selection, which tries drivers through it, and
 * ReleaseWindow to undo an attempt. After that the caller repeats WaitForFrame, BeginFrame and
 * EndFrame until WaitForFrame returns false. Events and the need reported by the last frame decide
 * how long the loop rests and whether the next frame may redraw only a region. Close, also run by
 * the destructor, takes everything down in reverse order and withdraws the SDL hints set for
 * software rendering.
 */
#include "launcher_host.h"

#include <SDL3/SDL.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display_list.h"
#include "dvh_app_identity.h"
#include "imgui_impl_sdl3.h"
#include "imgui_internal.h"
#include "imgui_impl_sdlrenderer3.h"
#include "launcher_rules.h"
#include "png_file.h"
#include "x11_errors.h"

namespace dvh {
namespace {

constexpr std::int64_t kInterval = kFrameInterval;
// Compared with >, so a span ends at the first frame that comes 5,000,000,000 ns or more after its
// start.
constexpr std::int64_t kSampleSpan = 4999999999;
// The longest single wait: a close asked by a signal is seen within it.
constexpr std::int64_t kWaitSlice = 250000000;

// The whole process's CPU time: the renderer's worker threads count as much as the loop's.
std::int64_t ProcessCpuNs() {
  // A failed clock read gives -1, which NoteFrame keeps apart from a real time and logs as -1 per
  // cent.
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t Now() {
  return static_cast<std::int64_t>(SDL_GetTicksNS());
}

// Dear ImGui carries a texture as an integer id; here the id is the SDL_Texture pointer itself.
// AsId is the exact reverse, so an id has meaning only while that texture lives.
SDL_Texture *AsTexture(ImTextureID id) {
  return reinterpret_cast<SDL_Texture *>(static_cast<std::uintptr_t>(id));
}

ImTextureID AsId(SDL_Texture *texture) {
  return static_cast<ImTextureID>(reinterpret_cast<std::uintptr_t>(texture));
}

}  // namespace

// Narrows each command's rectangle to its overlap with the region and changes the draw data in
// place, so EndFrame saves the rectangles and puts them back. A command from x 10 to 50 against a
// region from 100 to 200 would come out as 100 to 50; the right edge is raised to 100, which
// leaves zero width.
void ClipDrawData(ImDrawData &draw, ImVec2 min, ImVec2 max) {
  for (ImDrawList *list : draw.CmdLists)
    for (ImDrawCmd &cmd : list->CmdBuffer) {
      ImVec4 &r = cmd.ClipRect;
      r = ImVec4(std::max(r.x, min.x), std::max(r.y, min.y), std::min(r.z, max.x), std::min(r.w, max.y));
      // An empty rectangle is skipped by the renderer back end.
      if (r.z < r.x) r.z = r.x;
      if (r.w < r.y) r.w = r.y;
    }
}

// Must be called straight after the failing SDL call, since a later one may replace the text. With
// no text the result reads like "texture: unknown error".
std::string SdlError(const char *context) {
  const char *text = SDL_GetError();
  return std::string(context) + ": " + (text && *text ? text : "unknown error");
}

// Makes a name fit for a key=value log line, where a space would split it: "OpenGL ES2" becomes
// "opengl_es2". The test goes byte by byte, so a UTF-8 letter of two bytes becomes two
// underscores.
std::string FoldRendererName(const std::string &name) {
  if (name.empty()) return "unknown";
  std::string out = name;
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      c = '_';
  }
  return out;
}

// Key repeats are ignored, or holding F11 would flip the window back and forth. With either Ctrl
// key down the press is not taken as a toggle.
bool TogglesFullscreen(const SDL_Event &event) {
  return event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_F11 && !event.key.repeat &&
         (event.key.mod & (SDL_KMOD_LCTRL | SDL_KMOD_RCTRL)) == 0;
}

// The box has no parent window, so it can be shown when the launcher's own window failed to open.
void ShowNativeError(const char *title, const char *message) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr);
}

LauncherHost::~LauncherHost() {
  Close();
}

std::string LauncherHost::FoldedRendererName() const {
  return FoldRendererName(renderer_name);
}

// Starts SDL video, or prepares it for the software renderer, which prefers X11 to Wayland. It may
// be called again for each attempt, and video that already runs on a suitable driver is left
// alone.
bool LauncherHost::StartVideo(bool software) {
  if (!software) {
    if (!video_started_) video_started_ = SDL_InitSubSystem(SDL_INIT_VIDEO);
    return video_started_;
  }
  // Keeps SDL from putting the window surface on the graphics card. The flag on the next line
  // tells Close that there are hints to withdraw.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  software_hints_ = true;
  if (video_started_) {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "wayland") != 0) return true;
    // SDL picks its video driver when the subsystem starts, so leaving Wayland takes a stop and a
    // new start with the hint set in between.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started_ = false;
  }
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
  video_started_ = SDL_InitSubSystem(SDL_INIT_VIDEO);
  if (!video_started_) {
    // X11 is a preference, not a condition: if it cannot start, the hint is dropped and SDL
    // chooses for itself. Should that lead to Wayland again, the surface hint is withdrawn as
    // well.
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    video_started_ = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (!video_started_) return false;
  }
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "wayland") == 0) SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  return true;
}

// Returns true with a window that is still hidden; Show makes it visible. On failure the error
// text is set and everything started so far is closed again.
bool LauncherHost::Open(const HostOptions &options) {
  error.clear();
  first_present_pending_ = true;
  pinned_modules_ = 0;
  dvh_app_identity_apply(nullptr);
  Log("startup: video");
  if (!StartVideo(options.renderer == "software")) {
    error = SdlError("SDL video");
    Log("startup: failed: %s", error.c_str());
    Close();
    return false;
  }
  // The launcher works without gamepads, so a failure here does not stop Open; the result is kept
  // only so that Close knows whether to stop the subsystem.
  gamepad_started_ = SDL_InitSubSystem(SDL_INIT_GAMEPAD);
  Log("%s", RendererRequestLine(options.renderer, false).c_str());
  // A failed Attempt leaves its window or renderer in the members, which is why the selection also
  // gets ReleaseWindow to clear them.
  const RendererSelection selection = SelectLauncherRenderer(
      options.renderer, false,
      [&](const std::string &driver) {
        Log("%s", RendererTryingLine(driver).c_str());
        RendererAttempt attempt{driver, Attempt(options, driver)};
        Log("%s", RendererAttemptLine(attempt).c_str());
        return attempt.failure;
      },
      [this] { ReleaseWindow(); }, [this] { return renderer_name; });
  Log("%s", RendererResultLine(selection).c_str());
  if (!selection.ok) {
    error = RendererFailureText(selection);
    Close();
    return false;
  }
  Log("renderer=%s fallback=%d pinned_modules=%d", FoldedRendererName().c_str(), selection.fallback ? 1 : 0,
      pinned_modules_);
  hidden_ = options.hidden;
  // An interval of 0 marks a hidden run: WaitForFrame then never sleeps and NoteFrame takes no
  // sample.
  frame_interval_ = hidden_ ? 0 : kInterval;
  rest_ = options.rest && !hidden_;
  outside_close_ = options.outside_close;
  deadline_set_ = false;
  // Zero for last_whole_at_ means that no whole frame has been drawn yet, so RegionOnly refuses a
  // partial one. The event time below starts at now to give the first frames the full rate.
  last_frame_at_ = last_whole_at_ = 0;
  last_event_at_ = Now();
  need_ = zel::FrameNeed{};
  sample_ = Sample{};
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) InstallX11ErrorHandlers();
  // OpenWindow has set placement from its plan. Maximizing comes before fullscreen, so both states
  // can apply.
  if (placement) {
    if (placement->maximized) SDL_MaximizeWindow(window_);
    if (placement->fullscreen) SDL_SetWindowFullscreen(window_, true);
  }
  return true;
}

bool LauncherHost::OpenWindow(const HostOptions &options, std::string &failure) {
  const std::vector<Display> displays = ListDisplays();
  if (displays.empty()) {
    failure = "no display found";
    return false;
  }
  std::vector<DisplayArea> areas;
  for (const Display &d : displays)
    areas.push_back({d.id, d.usable.x, d.usable.y, d.usable.width, d.usable.height, d.scale});
  // The callback lets the plan ask SDL which display holds a point, while the choice of size,
  // position and display stays in PlanWindow.
  const WindowPlan plan = PlanWindow(areas, options.width, options.height, options.min_width,
                                     options.min_height, options.placement, [](std::int32_t x, std::int32_t y) {
                                       const SDL_Point point{x, y};
                                       return static_cast<std::uint32_t>(SDL_GetDisplayForPoint(&point));
                                     });
  placement = plan.placement;
  // A centred window gets SDL's special position value, which carries the display's id in place of
  // a coordinate; otherwise the planned x and y are used as they are.
  const std::int32_t x = plan.centred ? static_cast<std::int32_t>(SDL_WINDOWPOS_CENTERED_DISPLAY(
                                            displays[plan.display].id))
                                      : plan.x;
  const std::int32_t y = plan.centred ? static_cast<std::int32_t>(SDL_WINDOWPOS_CENTERED_DISPLAY(
                                            displays[plan.display].id))
                                      : plan.y;
  SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, options.title.c_str());
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, x);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, y);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, plan.width);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, plan.height);
  SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, true);
  // Created hidden, so that drivers which fail in the probe do not flash windows on the screen.
  SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_HIDDEN_BOOLEAN, true);
  window_ = SDL_CreateWindowWithProperties(props);
  SDL_DestroyProperties(props);
  if (!window_) {
    failure = SdlError("window");
    return false;
  }
  SDL_SetWindowMinimumSize(window_, plan.min_width, plan.min_height);
  dvh_app_icon_apply(window_);
  Log("window %dx%d at %.2fx display scale", plan.width, plan.height, static_cast<double>(plan.scale));
  return true;
}

// Builds video, window, renderer, probe and Dear ImGui in that order; each needs the ones before
// it. An empty result means success, otherwise the failure names the stage that was reached.
std::optional<RendererFailure> LauncherHost::Attempt(const HostOptions &options, const std::string &driver) {
  if (!StartVideo(driver == "software")) return RendererFailure{RendererStage::Window, SdlError("SDL video")};
  std::string failure;
  if (!OpenWindow(options, failure)) return RendererFailure{RendererStage::Window, failure};
  // An empty driver name becomes null, which lets SDL choose. The name is therefore read back from
  // the renderer, as later checks for "software" depend on what was really created.
  renderer_ = SDL_CreateRenderer(window_, driver.empty() ? nullptr : driver.c_str());
  if (!renderer_) return RendererFailure{RendererStage::Create, SdlError("renderer")};
  const char *name = SDL_GetRendererName(renderer_);
  renderer_name = name ? name : "";
  // Probed before Dear ImGui is set up: a driver can create a renderer and still fail to upload,
  // draw or present.
  if (std::optional<std::string> probe = ProbeFirstFrame())
    return RendererFailure{RendererStage::FirstFrame, *probe};
  SetVsync();
  IMGUI_CHECKVERSION();
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  // Escape with nothing open keeps the focus: cleared, Tab would find no control to go on from
  // until an arrow key set one again.
  io.ConfigNavEscapeClearFocusItem = false;
  // Null file names keep Dear ImGui from writing its settings and log files to the working
  // directory.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  platform_backend_ = ImGui_ImplSDL3_InitForSDLRenderer(window_, renderer_);
  if (!platform_backend_) return RendererFailure{RendererStage::ImGuiBackend, "ImGui SDL backend"};
  renderer_backend_ = ImGui_ImplSDLRenderer3_Init(renderer_);
  if (!renderer_backend_) return RendererFailure{RendererStage::ImGuiBackend, "ImGui renderer backend"};
  return std::nullopt;
}

// Puts one white texture over the whole output and presents it, which exercises upload, blending,
// drawing and presenting. The pitch of 2048 is 512 pixels of 4 bytes. The error text is taken
// before the texture is destroyed, and that happens whether the probe passed or not.
std::optional<std::string> LauncherHost::ProbeFirstFrame() {
  std::vector<std::uint8_t> white(512 * 512 * 4, 255);
  SDL_Texture *texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 512, 512);
  if (!texture) return SdlError("texture");
  std::optional<std::string> failure;
  if (!SDL_UpdateTexture(texture, nullptr, white.data(), 2048)) {
    failure = SdlError("texture upload");
  } else if (!SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND) ||
             !SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) || !SDL_RenderClear(renderer_) ||
             !SDL_RenderTexture(renderer_, texture, nullptr, nullptr)) {
    failure = SdlError("draw");
  } else {
    const std::string present = CheckedPresent();
    if (!present.empty()) failure = present;
  }
  SDL_DestroyTexture(texture);
  return failure;
}

// Flushing first makes queued drawing errors show up as "draw" and not as "present". The error
// text is cleared before presenting because a text left behind counts as a failure even when the
// call returns true; an older one would give a false alarm. An empty string means success.
std::string LauncherHost::CheckedPresent() {
  if (!SDL_FlushRenderer(renderer_)) return SdlError("draw");
  SDL_ClearError();
  const bool presented = SDL_RenderPresent(renderer_);
  const char *text = SDL_GetError();
  if (!presented || (text && *text)) return SdlError("present");
  return "";
}

// Asks for vsync and believes it only when SDL reports 1 back. The software renderer presents
// through the window surface, so that surface's own setting must be on too. If either check fails
// vsync is switched off, and the pace comes from WaitForFrame alone.
void LauncherHost::SetVsync() {
  const bool set = SDL_SetRenderVSync(renderer_, 1);
  int effective = 0;
  if (set) {
    int reported = 0;
    if (SDL_GetRenderVSync(renderer_, &reported) && reported == 1) effective = 1;
    if (effective && renderer_name == "software") {
      int surface = 0;
      if (!SDL_GetWindowSurfaceVSync(window_, &surface) || surface == 0) effective = 0;
    }
    if (!effective) SDL_SetRenderVSync(renderer_, 0);
  }
  Log("frame pacing: renderer=%s requested_vsync=%d effective_vsync=%d target_hz=%d",
      FoldedRendererName().c_str(), 1, effective, 60);
}

void LauncherHost::Show() {
  if (!window_ || hidden_) return;
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
}

// Empties the event queue without waiting and returns false once the run should end. It does not
// clear quit_requested_ itself, so after a request later calls return false as well.
bool LauncherHost::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // Any event counts as activity and brings the loop back to the full rate for the settle time.
    last_event_at_ = Now();
    if (platform_backend_ && imgui_) ImGui_ImplSDL3_ProcessEvent(&event);
    if (event.type == SDL_EVENT_QUIT) {
      quit_requested_ = true;
    } else if (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
      // The window id is compared so that a close request for another window of the process does
      // not end the launcher.
      if (window_ && event.window.windowID == SDL_GetWindowID(window_)) quit_requested_ = true;
    } else if (TogglesFullscreen(event)) {
      if (window_) SDL_SetWindowFullscreen(window_, !Fullscreen());
    }
  }
  if (!quit_requested_ && outside_close_) {
    // A null answer means that nobody asked for the end; any other is the reason to log. It is
    // asked on each pump, and WaitForEvent limits how long a resting loop goes without one.
    if (const char *why = outside_close_()) {
      Log("closing: %s asked the run to end", why);
      quit_requested_ = true;
    }
  }
  if (X11ErrorSeen()) quit_requested_ = true;
  return !quit_requested_;
}

bool LauncherHost::Drawable() const {
  constexpr SDL_WindowFlags unseen = SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN | SDL_WINDOW_OCCLUDED;
  return window_ && (SDL_GetWindowFlags(window_) & unseen) == 0;
}

// Without rest the loop is active at all times; with it, only until kSettle has passed since the
// last event.
bool Pacing::Active(std::int64_t now) const {
  return !rest || now - last_event_at < kSettle;
}

// When resting, the last frame's need sets the pace. A negative value asks for nothing and gives
// the rest interval; 0.1 seconds becomes 100,000,000 ns and is then held between the frame and
// rest intervals.
std::int64_t Pacing::Interval(std::int64_t now) const {
  if (Active(now)) return kFrameInterval;
  if (last_need.within < 0) return kRestInterval;
  return std::clamp(static_cast<std::int64_t>(last_need.within * 1e9), kFrameInterval, kRestInterval);
}

// This frame and the last must both be region-only, because the last frame's region has to be
// painted over as well. A whole frame is still forced once the last one is kRestInterval old.
bool Pacing::RegionOnly(const zel::FrameNeed &need, std::int64_t now, bool keeps_pixels) const {
  return keeps_pixels && !Active(now) && need.within >= 0 && need.region_only && last_need.region_only &&
         last_whole_at != 0 && now - last_whole_at < kRestInterval;
}

bool LauncherHost::Active(std::int64_t now) const {
  return Pace().Active(now);
}

std::int64_t LauncherHost::IntervalAt(std::int64_t now) const {
  return Pace().Interval(now);
}

Pacing LauncherHost::Pace() const {
  // need_ is the need of the last frame drawn, so the pacing looks back and not at the frame being
  // built.
  return Pacing{rest_, last_event_at_, last_whole_at_, need_};
}

void LauncherHost::WaitForEvent(std::int64_t ns) {
  // Rounded up to whole milliseconds: 1 ns becomes 1 ms, where rounding down to 0 would make the
  // loop spin. The null pointer leaves the event in the queue for PumpEvents.
  SDL_WaitEventTimeout(nullptr, static_cast<Sint32>((std::min(ns, kWaitSlice) + 999999) / 1000000));
}

// Blocks until a frame is due and returns true, or returns false to end the run. Events are pumped
// on every turn, before anything else.
bool LauncherHost::WaitForFrame() {
  for (;;) {
    if (!PumpEvents()) return false;
    const std::int64_t now = Now();
    if (frame_interval_ == 0) return true;
    if (!Drawable()) {
      // Nothing is drawn unseen; a window shown again starts with a whole frame.
      deadline_set_ = sample_.armed = sample_.sampling = false;
      last_whole_at_ = 0;
      WaitForEvent(kWaitSlice);
      continue;
    }
    // The first frame, and the first after the window was unseen, is drawn at once and starts the
    // count.
    if (!deadline_set_) {
      last_frame_at_ = now;
      deadline_set_ = true;
      return true;
    }
    // Worked out anew on each turn, as an event that arrives during a rest shortens the interval.
    const std::int64_t due = last_frame_at_ + IntervalAt(now);
    // Counting from due keeps small delays from adding up; counting from now after a long stall
    // avoids a burst of frames to catch up.
    if (now >= due) {
      // On time, the next frame is due one interval after this one was; late, from now.
      last_frame_at_ = now - due < kInterval ? due : now;
      return true;
    }
    // At full rate a precise sleep is enough, as the next frame is near. At rest the wait is on
    // events, so that input is answered without delay.
    if (Active(now))
      SDL_DelayNS(static_cast<Uint64>(due - now));
    else
      WaitForEvent(due - now);
    if (sample_.sampling) sample_.wait += Now() - now;
  }
}

bool LauncherHost::PartialFrame(const zel::FrameNeed &need, std::int64_t now, bool capture) const {
  // Only the software renderer keeps the last frame's pixels in the window between presents.
  return Pace().RegionOnly(need, now, !capture && !first_present_pending_ && renderer_name == "software");
}

// Both back ends must begin their frame before ImGui::NewFrame, which uses the display size and
// input they supply.
void LauncherHost::BeginFrame() {
  frame_start_ = Now();
  // Input that reached Dear ImGui by another way than SDL's queue (a test's script) wakes the
  // loop as an event does; the back end's own events of this frame come after this look.
  if (imgui_ && !imgui_->InputEventsQueue.empty()) last_event_at_ = frame_start_;
  ImGui_ImplSDLRenderer3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  // Read in each frame because the window can move to a display with another scale. Without a
  // usable value the scale is 1.
  const float scale = window_ ? SDL_GetWindowDisplayScale(window_) : 0;
  ImGui::GetStyle().FontScaleDpi = scale > 0 ? scale : 1.0f;
  ImGui::NewFrame();
}

// Renders and presents the frame begun by BeginFrame. Only the first frame after Open can return
// false, with the reason in error; later ones return true.
bool LauncherHost::EndFrame(ImVec4 clear, const char *capture_path, bool as_shown) {
  const std::int64_t t0 = Now();
  ImGui::Render();
  ImDrawData *draw = ImGui::GetDrawData();
  const zel::FrameNeed need = zel::TakeFrameNeed();
  // A capture forces a whole frame unless as_shown asks for the window just as this frame would
  // leave it.
  const bool partial = PartialFrame(need, t0, capture_path != nullptr && !as_shown);
  std::vector<ImVec4> clips;
  SDL_SetRenderScale(renderer_, draw->FramebufferScale.x, draw->FramebufferScale.y);
  SDL_SetRenderDrawColorFloat(renderer_, clear.x, clear.y, clear.z, 1.0f);
  if (partial) {
    // The region of this frame's and the last frame's asks, a pixel wider for the edges' blend.
    const ImVec2 lo(std::floor(std::min(need.min.x, need_.min.x)) - 1,
                    std::floor(std::min(need.min.y, need_.min.y)) - 1);
    // For example, asks from x 10.4 to 20.2 now and 12 to 25.5 before give a region from 9 to 27.
    const ImVec2 hi(std::ceil(std::max(need.max.x, need_.max.x)) + 1,
                    std::ceil(std::max(need.max.y, need_.max.y)) + 1);
    // The draw data stays Dear ImGui's as it was made: the rectangles are narrowed for this render
    // alone.
    for (const ImDrawList *list : draw->CmdLists)
      for (const ImDrawCmd &cmd : list->CmdBuffer) clips.push_back(cmd.ClipRect);
    ClipDrawData(*draw, lo, hi);
    // There is no clear in a partial frame, so the region is painted with the clear colour to wipe
    // the old pixels under it. DisplayPos is taken off because draw data coordinates start there,
    // not at the window's corner.
    const SDL_FRect area{lo.x - draw->DisplayPos.x, lo.y - draw->DisplayPos.y, hi.x - lo.x, hi.y - lo.y};
    SDL_RenderFillRect(renderer_, &area);
  } else {
    SDL_RenderClear(renderer_);
    last_whole_at_ = t0;
  }
  // Replaced only after the region was worked out, since that needs the last frame's ask.
  need_ = need;
  ImGui_ImplSDLRenderer3_RenderDrawData(draw, renderer_);
  // Walks the commands in the order in which they were saved. After a whole frame clips is empty
  // and nothing is changed.
  std::size_t at = 0;
  for (ImDrawList *list : draw->CmdLists)
    for (ImDrawCmd &cmd : list->CmdBuffer)
      if (at < clips.size()) cmd.ClipRect = clips[at++];
  // The pixels are read before the present, because the back buffer's content cannot be relied on
  // after it.
  if (capture_path) {
    if (SDL_Surface *shot = SDL_RenderReadPixels(renderer_, nullptr)) {
      if (SDL_Surface *rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32)) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rgba->w) * rgba->h * 4);
        // Copied row by row, as a surface row may be padded: at 101 pixels the data is 404 bytes,
        // while pitch can be more.
        for (int y = 0; y < rgba->h; ++y)
          std::memcpy(&pixels[static_cast<std::size_t>(y) * rgba->w * 4],
                      static_cast<const std::uint8_t *>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch,
                      static_cast<std::size_t>(rgba->w) * 4);
        zel::WritePng(capture_path, pixels.data(), rgba->w, rgba->h);
        SDL_DestroySurface(rgba);
      }
      SDL_DestroySurface(shot);
    }
  }
  const std::int64_t t1 = Now();
  // The first real frame gets the checked present, and its textures are looked at as well: one
  // marked as ready but without an id means that the font atlas never reached the renderer.
  if (first_present_pending_) {
    first_present_pending_ = false;
    error = CheckedPresent();
    for (ImTextureData *tex : ImGui::GetPlatformIO().Textures)
      if (error.empty() && tex->Status == ImTextureStatus_OK && tex->GetTexID() == ImTextureID_Invalid)
        error = SdlError("font texture");
    return error.empty();
  }
  SDL_RenderPresent(renderer_);
  const std::int64_t t2 = Now();
  // The three times are building the interface, submitting the drawing, and presenting it.
  NoteFrame(t2, {t0 - frame_start_, t1 - t0, t2 - t1});
  if (partial && sample_.sampling) ++sample_.partial;
  return true;
}

// Logs one performance line per Open. The first call arms it, the first span passes unmeasured,
// the second is measured, and then logged stops further work. An unseen window disarms it in
// WaitForFrame, so a sample does not span a pause.
void LauncherHost::NoteFrame(std::int64_t now, const FrameTimes &times) {
  if (frame_interval_ == 0) return;
  const std::int64_t cpu = ProcessCpuNs();
  Sample &s = sample_;
  if (s.logged) return;
  if (!s.armed) {
    s.armed = true;
    s.armed_at = now;
    return;
  }
  if (!s.sampling) {
    if (now - s.armed_at > kSampleSpan) {
      s.sampling = true;
      s.start = now;
      s.cpu_start = cpu;
      s.frames = s.partial = s.build = s.submit = s.present = s.wait = s.max_present = 0;
    }
    // The frame that opens the sample is not counted: its time lies before the start.
    return;
  }
  ++s.frames;
  s.build += times.build;
  s.submit += times.submit;
  s.present += times.present;
  s.max_present = std::max(s.max_present, times.present);
  const std::int64_t elapsed = now - s.start;
  if (elapsed <= kSampleSpan) return;
  // 300 frames in 5 seconds give 60.0. The CPU share works alike: 2.5 seconds of CPU time over 5
  // seconds give 50.
  const double hz = 1e9 * static_cast<double>(s.frames) / static_cast<double>(elapsed);
  // Per cent of one core, so a renderer's worker threads can take it past 100.
  int cpu_pct = -1;
  if (cpu >= 0 && s.cpu_start >= 0)
    cpu_pct = static_cast<int>(std::max<std::int64_t>((cpu - s.cpu_start) * 100 / elapsed, 0));
  auto per_frame = [&](std::int64_t total) {
    return s.frames ? static_cast<double>(total) / static_cast<double>(s.frames) / 1e6 : 0.0;
  };
  s.logged = true;
  char line[256];
  std::snprintf(line, sizeof line,
                "loop sample: renderer=%s frames=%lld hz=%.1f build_ms=%.1f submit_ms=%.1f present_ms=%.1f "
                "wait_ms=%.1f max_present_ms=%.1f region_frames=%lld process_cpu_pct=%d",
                FoldedRendererName().c_str(), static_cast<long long>(s.frames), hz, per_frame(s.build),
                per_frame(s.submit), per_frame(s.present), per_frame(s.wait),
                static_cast<double>(s.max_present) / 1e6, static_cast<long long>(s.partial), cpu_pct);
  Log("%s", line);
}

// Expects tightly packed rows of 4 bytes per pixel. The host owns the texture until DestroyTexture
// or ReleaseWindow. Bad arguments or an SDL failure give an empty id, so callers must test for it.
ImTextureID LauncherHost::CreateTexture(const std::uint8_t *rgba, std::int32_t width, std::int32_t height) {
  if (!renderer_ || !rgba || width <= 0 || height <= 0) return ImTextureID{};
  SDL_Texture *texture =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!texture) return ImTextureID{};
  if (!SDL_UpdateTexture(texture, nullptr, rgba, width * 4)) {
    SDL_DestroyTexture(texture);
    return ImTextureID{};
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  textures_.push_back(texture);
  return AsId(texture);
}

// Only textures made by CreateTexture are found in the list; an empty or already destroyed id is
// ignored.
void LauncherHost::DestroyTexture(ImTextureID id) {
  auto it = std::find(textures_.begin(), textures_.end(), AsTexture(id));
  if (it == textures_.end()) return;
  SDL_DestroyTexture(*it);
  textures_.erase(it);
}

std::vector<ConnectedGamepad> LauncherHost::Gamepads() const {
  std::vector<ConnectedGamepad> pads;
  // Whoever started the gamepad subsystem, its pads are listed.
  if (!SDL_WasInit(SDL_INIT_GAMEPAD)) return pads;
  int count = 0;
  SDL_JoystickID *ids = SDL_GetGamepads(&count);
  if (!ids) return pads;
  for (int i = 0; i < count; ++i) {
    const char *name = SDL_GetGamepadNameForID(ids[i]);
    pads.push_back({name ? name : "Unnamed controller", static_cast<std::int32_t>(SDL_GetGamepadTypeForID(ids[i])),
                    SDL_GetGamepadVendorForID(ids[i]), SDL_GetGamepadProductForID(ids[i])});
  }
  // SDL allocates the id array for the caller, who has to free it.
  SDL_free(ids);
  return pads;
}

bool LauncherHost::Minimized() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

bool LauncherHost::Fullscreen() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Gives the window as edges, not as a size, together with its maximized and minimized flags;
// without a window there is no state.
std::optional<WindowPlacement> LauncherHost::State() const {
  if (!window_) return std::nullopt;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  const SDL_WindowFlags flags = SDL_GetWindowFlags(window_);
  return WindowPlacement{x, y, FarEdge(x, w), FarEdge(y, h), (flags & SDL_WINDOW_MAXIMIZED) != 0,
                         (flags & SDL_WINDOW_MINIMIZED) != 0};
}

// Takes down whatever an attempt got as far as building, so each part is tested first. Textures go
// before their renderer, back ends before the Dear ImGui context, and the renderer before its
// window. Pointers and flags are reset, which makes a second call do nothing.
void LauncherHost::ReleaseWindow() {
  for (SDL_Texture *texture : textures_) SDL_DestroyTexture(texture);
  textures_.clear();
  // The back ends' shutdown works on the current context, so this host's own is selected first.
  if (imgui_) ImGui::SetCurrentContext(imgui_);
  if (renderer_backend_) ImGui_ImplSDLRenderer3_Shutdown();
  if (platform_backend_) ImGui_ImplSDL3_Shutdown();
  renderer_backend_ = platform_backend_ = false;
  if (imgui_) ImGui::DestroyContext(imgui_);
  imgui_ = nullptr;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  renderer_name.clear();
}

void LauncherHost::Close() {
  // The window and renderer must go while the video subsystem is still running.
  ReleaseWindow();
  // Only what this host started is shut down; a whole SDL_Quit would also restart SDL's clock,
  // which the program's log lines are stamped with.
  if (gamepad_started_) SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = gamepad_started_ = false;
  // The software attempt's hints would otherwise hold for the game's own window.
  if (software_hints_) {
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    software_hints_ = false;
  }
}

}  // namespace dvh
