// The launcher's one entry: the show decision, the window with its software retry, the frame
// loop and the wind-down that hands the start request back.
#include <cstring>
#include <exception>

#include "desktop.h"
#include "device_lists.h"
#include "launcher_app.h"
#include "launcher_text.h"
#include "translate.h"
#include "user_data.h"

namespace dvh {
namespace {

constexpr const char *kTitle = "Quillane Voze: Dravenholt Zuduriraza";

// Must run before the host closes, because it hands over the native window. `start` lives on this
// stack and its request pointer leads into `app`, so neither may be used once their owners are
// gone.
void StartHook(const dvh_launcher_config_t &config, LauncherApp &app) {
  if (!config.play) return;
  const zel::Theme theme = LauncherTheme();
  dvh_launcher_start_t start{};
  start.native_window = app.host.NativeWindow();
  start.custom_level = app.request.scene[0] != '\0';
  start.request = &app.request;
  start.background = Rgb(theme.background);
  start.text = Rgb(theme.text);
  start.text_muted = Rgb(theme.text_muted);
  start.accent = Rgb(theme.accent);
  config.play(&start);
}

// The could-not-open message: the reason, and how to start anyway.
std::string CannotOpenText(const dvh_launcher_config_t &config, const std::string &reason, bool ready) {
  std::string message = std::string(Tr("The launcher window could not be opened.")) + "\n\n" + reason + "\n\n" +
                        Tr("The game was not started.");
  if (!SoftwareRecovery(config.launcher_renderer))
    message += "\n" + TrFormat("To open the launcher with software rendering, start the program with: %s",
                               "--launcher --launcher-renderer software");
  // Offered only when the game is ready: otherwise LauncherWanted ignores the skip option and the
  // launcher would try to open again.
  if (ready)
    message += "\n" + TrFormat("To start the game without the launcher, start the program with: %s", "--skip-launcher");
  if (config.log_file) message += std::string("\n\n") + config.log_file;
  return message;
}

// Drops the updater's controller: cancelled, and abandoned when its task does not stop at once.
void StopUpdater(LauncherApp &app) {
  // Cancel comes before the running test, so a task that stops at once is destroyed normally.
  // Otherwise release gives up ownership without running the destructor, and the controller stays
  // alive for the task still using it.
  if (!app.updater) return;
  app.updater->Cancel();
  if (app.updater->running())
    (void)app.updater.release();  // the launcher never waits for it
  else
    app.updater.reset();
}

// Returns 0 when the launcher was skipped or the user started the game, 1 when it was closed
// without starting, and 2 when no window could be opened. The log sink is set first so that every
// later step can report.
int Run(const dvh_launcher_config_t &config, const LauncherRunHooks &hooks) {
  SetLauncherLog(config.log);
  LauncherSettings store(PathFromUtf8(config.settings_file ? config.settings_file : ""));
  std::vector<InstalledVersion> installed = FindInstalledVersions(PathFromUtf8(config.game_dir ? config.game_dir : ""),
                                                                  KnownProfiles());
  const InstalledVersion *chosen = ChooseVersion(installed, store.Get("game_version", ""));
  const bool ready = Playable(chosen);
  Log("game version: %s", chosen && chosen->profile && chosen->profile->version ? chosen->profile->version->label
                          : installed.empty()                                  ? "none installed"
                                                                               : "none ready");
  const bool show = store.GetBool("show_launcher", true);
  const bool asked = zel::ShiftHeld() || config.show != 0;
  const bool skip = config.skip != 0;
  if (!LauncherWanted(ready, show, asked, skip)) {
    Log("skipped (show_launcher %s%s)", show ? "on" : "off", skip ? ", skip requested" : "");
    return 0;
  }
  if (store.read_error().empty())
    Log("settings file %s", Utf8(store.path_).c_str());
  else
    Log("settings file %s cannot be read: %s; the defaults are shown", Utf8(store.path_).c_str(),
        store.read_error().c_str());
  Log("opening: %s%s%s", ready ? "game ready" : "game files not ready", show ? ", show_launcher on" : "",
      asked ? ", Shift held or --launcher" : "");
  Log("startup: game renderer setting=%s", store.Get("renderer", "").c_str());

  LauncherApp app(config, store);
  app.run_hooks = hooks;
  SetLauncherLanguage(app.EffectiveLanguage());
  HostOptions options;
  options.title = kTitle;
  const WindowPlacement saved = ReadPlacement(store);
  // A placement not worth saving leaves the option empty, and the host then uses its default size.
  if (PlacementWorthSaving(saved)) options.placement = saved;
  // A null and an empty setting both mean "auto", which is also what permits the software retry
  // below.
  options.renderer = config.launcher_renderer && *config.launcher_renderer ? config.launcher_renderer : "auto";
  options.rest = !hooks.flat_out;
  if (config.close_asked) options.outside_close = config.close_asked;

  // 0 keeps the frame loop going, 1 starts the game and 2 closes without it. DrawFirstFrame and
  // Frame can both set it.
  LauncherApp::Outcome outcome = 0;
  bool opened = app.host.Open(options);
  if (!opened) app.startup_error = app.host.error;
  if (opened) {
    app.monitors = ListMonitors();
    Log("startup: gpu enumeration starting");
    app.DetectGraphics(hooks.list_gpus ? hooks.list_gpus : ListGpus, hooks.msaa_mask ? hooks.msaa_mask : GpuMsaaMask);
    if (LoadLauncherImage("header-art.png", app.header_art) && app.header_art.height > 0)
      app.header_art.aspect = static_cast<float>(app.header_art.width) / static_cast<float>(app.header_art.height);
    // The translators are installed before the pages are built and the first frame is drawn, so
    // their texts can already be translated.
    zel::SetTranslator(TranslateLauncherText);
    zel::SetMessageTranslator(static_cast<std::string (*)(const std::string &)>(&TrMessage));
    app.incident_page = std::make_unique<IncidentPage>(app.IncidentPlaces());
    app.incident_page->reports.Refresh(false);
    app.custom_levels = std::make_unique<CustomLevelsPage>(app.user_data, app.MakeCustomLevelsHooks());
    app.updater = std::make_unique<zel::update::UpdateController>(MakeUpdateConfig(PortFolder()));
    app.updater->StartCheck(false);
    if (!app.DrawFirstFrame(outcome)) {
      // Software is tried a second time only if the choice was automatic and another renderer was
      // in use; repeating software after software would gain nothing.
      const bool retry = options.renderer == "auto" && app.host.renderer_name != "software";
      // The app's renderer state is dropped while the host still has its renderer; Close then
      // destroys the renderer and the window. The later wind-downs keep the same order.
      app.DropRendererState();
      app.host.Close();
      opened = false;
      if (retry) {
        Log("startup: fallback to software after the first frame");
        options.renderer = "software";
        if (!app.host.Open(options)) {
          app.startup_error += "\n" + app.host.error;
        } else {
          // Saved because the second DrawFirstFrame can put its own reason in startup_error. If
          // both attempts fail, the message shows the first reason, then the second on a new line.
          const std::string first = app.startup_error;
          if (app.DrawFirstFrame(outcome)) {
            opened = true;
          } else {
            app.startup_error = first + "\n" + app.startup_error;
            app.DropRendererState();
            app.host.Close();
          }
        }
      }
    }
  }
  if (!opened) {
    // The update check may already have been started before the first frame failed, so it must be
    // stopped on this path too.
    StopUpdater(app);
    Log("could not open its window; the game was not started");
    const std::string message = CannotOpenText(config, app.startup_error, ready);
    // Without a display the box cannot show: the log keeps the reason and the hints.
    LogLines(message);
    (hooks.show_error ? hooks.show_error : ShowNativeError)(kTitle, message.c_str());
    return 2;
  }

  app.host.Show();
  Log("shown");
  int frame = 0;
  // The outcome may already be set by the first frame; the loop is then passed over and the
  // wind-down begins directly.
  while (outcome == 0) {
    if (!app.host.WaitForFrame()) {
      outcome = 2;
      break;
    }
    ++frame;
    if (hooks.each_frame) hooks.each_frame(app, frame);
    app.host.BeginFrame();
    outcome = app.Frame();
    // Comes after the pages are built and before EndFrame, which weighs what the frame asked for
    // when choosing between a whole frame and a region.
    app.NeedFrames();
    const std::string capture = hooks.capture_path ? hooks.capture_path(frame) : std::string();
    app.host.EndFrame(LauncherTheme().background, capture.empty() ? nullptr : capture.c_str(), hooks.shots_as_shown);
  }
  // Called while the window still exists, since the host is closed only further down.
  if (outcome == 1) StartHook(config, app);
  // An exit without the game: the jobs waited for below leave their large temporaries to the
  // next start's sweeps rather than remove them first.
  if (outcome != 1 && app.custom_levels) app.custom_levels->task.closing = true;
  if (app.install_task.state == zel::Task::State::Running) app.install_task.cancel = true;
  // Destroyed only after `closing` is set above, because the page's task reads its way of ending
  // from that flag.
  app.custom_levels.reset();
  // Saved while the host is still open, unless a restart has already stored the placement.
  if (!app.placement_saved_for_restart) app.SavePlacement(app.placement.Flush());
  StopUpdater(app);
  app.DropRendererState();
  app.host.Close();
  // The request is copied out because `app` ends with this function. Without a start the caller's
  // structure is zeroed, so no old request can be mistaken for a new one.
  if (config.request_out) {
    if (outcome == 1)
      std::memcpy(config.request_out, &app.request, sizeof app.request);
    else
      std::memset(config.request_out, 0, sizeof *config.request_out);
  }
  Log(outcome == 1 ? "closed, starting the game" : "closed");
  return outcome == 1 ? 0 : 1;
}

}  // namespace

// A local static is built on first use, so the hooks can be set or read at any point of program
// start without depending on initialisation order.
static LauncherRunHooks &ProgramRunHooks() {
  static LauncherRunHooks hooks;
  return hooks;
}

void SetProgramRunHooks(const LauncherRunHooks &hooks) {
  ProgramRunHooks() = hooks;
}

// Turns a standard exception from any stage into a log line and the code 2, so that it does not
// travel through the C entry point into the caller.
int RunLauncher(const dvh_launcher_config_t &config, const LauncherRunHooks &hooks) {
  try {
    return Run(config, hooks);
  } catch (const std::exception &e) {
    Log("could not open its window; the game was not started (%s)", e.what());
    return 2;
  }
}

}  // namespace dvh

// Uses the hooks stored by SetProgramRunHooks, so they must be set before this call; without them
// a default LauncherRunHooks applies. A null config returns 2, the same code as a window that
// could not be opened.
extern "C" int dvh_launcher_run(const dvh_launcher_config_t *config) {
  if (!config) return 2;
  return dvh::RunLauncher(*config, dvh::ProgramRunHooks());
}
