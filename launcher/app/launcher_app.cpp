/*
 * Decides, frame by frame, what the launcher does next and tells its caller to stay (0), start the
 * game (1) or close (2). Recheck is the base: it lists the editions, picks one and points the
 * registry at that edition's file, and it runs at construction, before Play and after an
 * installation. Frame first tidies settings and collects background work, then draws the shell,
 * and last acts on the built-in browser, the update banner and the shell's answer. Play takes
 * several frames: RequestPlay saves the settings and sets play_pending, and a later Frame returns
 * 1 once the starting text has been shown.
 */
#include "launcher_app.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "device_lists.h"
#include "dvh_game_version.h"
#include "dvh_settings.h"
#include "file_chooser.h"
#include "frame_need.h"
#include "launcher_text.h"
#include "lx_paths.h"

namespace dvh {
namespace {

constexpr const char *kRegistryFile = "vozeva-registry.txt";
constexpr const char *kWaitForInstall = "Wait for the installation to finish.";

std::filesystem::path TextPath(const char *text) {
  return PathFromUtf8(text ? text : "");
}

}  // namespace

bool Playable(const InstalledVersion *version) {
  return version && version->profile && version->state == GameState::Ready &&
         dvh_game_version_playable(version->profile->version) != 0;
}

bool SoftwareRecovery(const char *renderer) {
  return renderer && std::strcmp(renderer, "software") == 0;
}

// The registry path set here is a first guess in the plain saves folder. Recheck, run once the
// members exist, may move it to the chosen edition's folder and does the first read.
LauncherApp::LauncherApp(const dvh_launcher_config_t &cfg, LauncherSettings &store)
    : config(cfg),
      settings(store),
      game_root(TextPath(cfg.game_dir)),
      user_data(TextPath(cfg.user_data_root)),
      registry(TextPath(cfg.saves_dir) / kRegistryFile) {
  dvh_keymap_default(&keymap);
  fonts.size = 18;
  Recheck();
}

LauncherApp::~LauncherApp() {
  // The shell goes before the host closes, since its pages use textures of the host's renderer.
  launcher.reset();
  host.Close();
}

const InstalledVersion *LauncherApp::Selected() const {
  // The pointer leads into versions, so it must not be kept across a Recheck, which replaces that
  // vector.
  return selected >= 0 && static_cast<std::size_t>(selected) < versions.size() ? &versions[selected] : nullptr;
}

void LauncherApp::Recheck() {
  versions = FindInstalledVersions(game_root, profiles);
  const std::string wanted = settings.Get("game_version", "");
  const InstalledVersion *chosen = ChooseVersion(versions, wanted);
  if (chosen) {
    // The subtraction needs ChooseVersion to return an element of versions itself: a pointer to
    // the second entry gives 1.
    selected = static_cast<int>(chosen - versions.data());
    check = {chosen->state, chosen->profile, chosen->message};
  } else {
    selected = -1;
    // With nothing chosen, the first edition found supplies the state and message to show; with
    // none found, the default state is NotInstalled.
    check = versions.empty() ? EditionCheck{}
                             : EditionCheck{versions[0].state, versions[0].profile, versions[0].message};
  }
  // An empty setting stays empty, so an automatic choice is not pinned. A stored id that was not
  // the one chosen is replaced by the chosen id, or by empty text when there is none; a difference
  // in case alone is left.
  if (!wanted.empty()) {
    const char *id = chosen && chosen->profile && chosen->profile->version ? chosen->profile->version->id : "";
    if (!chosen || strcasecmp(id, wanted.c_str()) != 0) settings.Set("game_version", id);
  }
  // Stays the plain saves folder when no edition is chosen or no folder can be made for it.
  std::filesystem::path saves = TextPath(config.saves_dir);
  if (chosen && chosen->profile) {
    char folder[520];
    if (dvh_game_version_saves_dir(config.user_data_root ? config.user_data_root : "",
                                   config.saves_dir ? config.saves_dir : "", chosen->profile->version, folder,
                                   sizeof folder))
      saves = PathFromUtf8(folder);
  }
  const std::filesystem::path file = saves / kRegistryFile;
  // Read once for each file: at the start, and again when the choice moves it.
  if (file != registry.path_ || !registry_read) {
    registry = GameRegistry(file);
    // The flag belonged to the previous file's value, so it must not carry over to the new file.
    invert_mouse_changed = false;
    ReadGameRegistry();
  }
  if (versions.empty()) {
    Log("game files: %s", GameStateTitle(check.state));
    return;
  }
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const InstalledVersion &v = versions[i];
    const char *id = v.profile && v.profile->version ? v.profile->version->id : "unknown";
    Log("game version %s%s in %s: %s%s%s", id, static_cast<int>(i) == selected ? " (selected)" : "",
        Utf8(v.folder).c_str(), GameStateTitle(v.state), v.message.empty() ? "" : ": ", v.message.c_str());
  }
}

void LauncherApp::ReadGameRegistry() {
  const GameRegistry::Values values = registry.Read();
  // Set even when the read failed, so later Rechecks do not read and log the same file again until
  // the path changes.
  registry_read = true;
  registry_unread = values.why();
  if (!registry_unread.empty())
    Log("registry file %s cannot be read: %s; Invert mouse and the key map show their defaults",
        Utf8(registry.path_).c_str(), registry_unread.c_str());
  unsigned long value = 0;
  // A missing or differently typed value gives false, and any nonzero number counts as on.
  invert_mouse = values.GetDword("InvertMouse", value) && value != 0;
  std::vector<unsigned char> bytes;
  // A key map that is missing, not binary or refused by the parser gives way to the complete
  // default, whatever keymap held before.
  if (!values.GetBinary("KeyMap", bytes) || !dvh_keymap_parse(bytes.data(), bytes.size(), &keymap))
    dvh_keymap_default(&keymap);
}

std::string LauncherApp::EffectiveLanguage() const {
  const InstalledVersion *v = Selected();
  const dvh_game_version_t *edition = v && v->profile ? v->profile->version : nullptr;
  char key[32] = "language";
  // Without an edition, or without a key of its own for it, the key falls back to "language"; own
  // and global below then read the same setting.
  if (!edition || !dvh_language_key(edition->id, key, sizeof key)) std::snprintf(key, sizeof key, "language");
  if (!edition) return settings.Get("language", "");
  // Has is asked first so that a language that was not stored reaches dvh_language_for as empty
  // text, which keeps the edition's own choice apart from the global one.
  const std::string own = settings.Has(key) ? settings.Get(key, "") : "";
  const std::string global = settings.Has("language") ? settings.Get("language", "") : "";
  return dvh_language_for(edition->id, own.c_str(), global.c_str());
}

bool LauncherApp::UseBuiltInChooser() const {
  return UseBuiltInFileChooser(false, dvh_port_in_gamescope() != 0, FilePickerAvailable(),
                               FileChooserPreference());
}

bool LauncherApp::TaskRunning() const {
  return install_task.state == zel::Task::State::Running ||
         (custom_levels && custom_levels->task.state == zel::Task::State::Running);
}

void LauncherApp::NeedFrames() const {
  // Work on other threads moves what the pages show, and a pending Play or autoplay counts
  // frames and time.
  const bool moving = TaskRunning() || play_pending || (updater && updater->running()) ||
                      (launcher && launcher->autoplay_frames > 0);
  if (moving) zel::NeedFrameWithin(zel::kAnimationInterval);
  // The text cursor blinks at 0.8 s on, 0.4 s off.
  if (ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput) zel::NeedFrameWithin(0.2);
  // The status line is drawn whole until a little after it goes.
  const double left = launcher ? launcher->status_until - ImGui::GetTime() : -1;
  // Half a second before the status ends, this asks for a frame within the larger of 0.5 s and the
  // animation interval. Frames go on until 0.1 s past the end, so one is drawn without the text.
  if (launcher && !launcher->status.empty() && left > -0.1)
    zel::NeedFrameWithin(std::max(left, zel::kAnimationInterval));
}

void LauncherApp::SavePlacement(const std::optional<WindowPlacement> &p) {
  if (!p) return;
  if (!settings.SaveNow(PlacementValues(*p))) Log("could not save the launcher window placement");
}

void LauncherApp::DetectGraphics(const std::function<std::vector<dvh_gpu_t>(std::string *)> &list,
                                 const std::function<unsigned(int)> &mask) {
  graphics = GraphicsCards{};
  if (SoftwareRecovery(config.launcher_renderer)) {
    graphics.status = 1;
  } else {
    graphics.status = 2;
    graphics.gpus = list(&graphics.reason);
    // msaa has one entry per card and is indexed like gpus. labels skips empty ones, so its
    // positions may differ from both.
    graphics.msaa.assign(graphics.gpus.size(), 0);
    for (std::size_t i = 0; i < graphics.gpus.size(); ++i) {
      const dvh_gpu_t &gpu = graphics.gpus[i];
      if (gpu.label[0]) graphics.labels.push_back(gpu.label);
      // A card without a name is not asked for its mask and keeps 0.
      if (!gpu.name[0]) continue;
      // Bits 4, 16 and 256 stand for 2x, 4x and 8x, so a mask of 20 logs "2x 4x ".
      const unsigned m = graphics.msaa[i] = mask(static_cast<int>(i));
      Log("graphics card %zu \"%s\", MSAA %s%s%s", i, gpu.label, (m & 4) ? "2x " : "", (m & 16) ? "4x " : "",
          (m & 256) ? "8x" : "");
    }
  }
  const char *result = graphics.status == 0   ? "not_asked"
                       : graphics.status == 1 ? "skipped"
                       : graphics.labels.empty() ? "unavailable"
                                                 : "ok";
  Log("startup: gpu enumeration result=%s usable=%zu", result, graphics.labels.size());
  if (!graphics.reason.empty()) Log("startup: gpu enumeration reason=%s", graphics.reason.c_str());
  Log("%zu monitor(s)", monitors.size());
}

LauncherApp::Outcome LauncherApp::Frame() {
  SetLauncherLanguage(EffectiveLanguage());
  const std::string card = settings.Get("graphics_card", "");
  const int32_t i = dvh_gpu_resolve(graphics.gpus.data(), static_cast<int32_t>(graphics.gpus.size()), card.c_str());
  // When the stored text resolves to a card but is not its exact label, the label is stored
  // instead. A text that resolves to no card is left alone.
  if (i >= 0 && card != graphics.gpus[i].label) settings.Set("graphics_card", graphics.gpus[i].label);
  for (const dvh_cheat_info_t *cheat : LauncherCheats()) {
    const std::string value = settings.Get(cheat->key, "");
    // Written back only when it differs, so an already canonical value causes no Set on each
    // frame.
    const std::string canonical = CanonicalCheatValue(*cheat, value);
    if (canonical != value) settings.Set(cheat->key, canonical);
  }
  if (const std::optional<WindowPlacement> state = host.State()) {
    WindowPlacement normal = *state;
    // The tracker gets the placement with fullscreen cleared and the fullscreen state as separate
    // arguments, so the two are not mixed in one record.
    normal.fullscreen = false;
    SavePlacement(placement.Observe(normal, state->fullscreen, host.Fullscreen(), ImGui::GetTime()));
  }
  CollectInstall();
  if (custom_levels && launcher) custom_levels->Poll(*launcher);
  if (updater) updater->Poll();
  // Both conditions are needed: play_time is reset on the frame that first draws the text. Drawn
  // at 12.0 s, it lets the first frame from 12.4 s on return 1, however long that first frame took
  // to arrive.
  if (play_pending && play_shown && ImGui::GetTime() - play_time >= 0.4) return 1;
  if (play_pending) {
    // Input is dropped while Play is pending, so that a key or click cannot change a setting after
    // the save.
    ImGui::GetIO().ClearInputKeys();
    ImGui::GetIO().ClearInputMouse();
  }
  ImGui::BeginDisabled(play_pending);
  const int shell = launcher ? launcher->Frame() : zel::kFrameStay;
  ImGui::EndDisabled();
  if (browser.open) {
    if (std::optional<std::filesystem::path> path = browser.Draw(fonts.regular, fonts.size, launcher->config.theme)) {
      // Purposes are told apart by address, so the browser must be opened with these very objects
      // and not with copies.
      const BrowsePurpose *p = browser.purpose;
      if (p == &kBrowseLevelArchive || p == &kBrowseLinkFolder || p == &kBrowseRelocateFolder ||
          p == &kBrowseLevelFolder) {
        // The last arm can only be kBrowseLevelFolder, since the condition above admits just these
        // four.
        const LevelPick pick = p == &kBrowseLevelArchive  ? kPickArchive
                               : p == &kBrowseLinkFolder  ? kPickLink
                               : p == &kBrowseRelocateFolder ? kPickRelocate
                                                             : kPickFolder;
        if (custom_levels) custom_levels->Picked(Utf8(*path), pick);
      } else if (p == &kBrowseDisc) {
        StartInstall(Utf8(*path), reinstall);
      } else if (p == &kBrowseInstallFolder) {
        StartFolderInstall({*path}, reinstall);
      } else if (p == &kBrowseDiscFolder) {
        AddDiscFolder(*path);
      }
    }
  }
  if (shell == zel::kFrameStay && !play_pending && updater) {
    const int action = zel::update::DrawUpdateBanner(updater->snapshot(), launcher->config.theme, fonts);
    // A failed installation makes action 2 repeat the install, so it must pass the same checks as
    // action 3; after other failures action 2 is a plain retry.
    const bool failed_install = updater->snapshot().state == zel::update::UpdateState::Failed &&
                                updater->retry_kind() == zel::update::UpdateController::RetryKind::Install;
    if (action == 1) {
      updater->StartDownload();
    } else if (action == 3 || (action == 2 && failed_install)) {
      // The settings are saved before the installer starts, because success closes the window. If
      // the save fails, the installation is not begun.
      if (!InstallBlocked() && launcher->Save()) {
        SavePlacement(placement.Flush());
        if (action == 3 ? updater->BeginInstall() : updater->Retry()) {
          placement_saved_for_restart = true;
          return 2;
        }
      }
    } else if (action == 2) {
      updater->Retry();
    }
    // Nothing below applies here: the shell asked to stay and no Play is pending.
    return 0;
  }
  if (play_pending) {
    const char *text = Tr("Settings saved. Starting game...");
    ImFont *bold = fonts.bold ? fonts.bold : ImGui::GetFont();
    const float size = fonts.size * 1.5f;
    const ImVec2 extent = bold->CalcTextSizeA(size, FLT_MAX, 0, text);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // Half the space left over goes before the text: 400 wide in a viewport of 1280, it starts 440
    // from the left edge.
    const ImVec2 at(vp->Pos.x + (vp->Size.x - extent.x) * 0.5f, vp->Pos.y + (vp->Size.y - extent.y) * 0.5f);
    ImGui::GetForegroundDrawList()->AddText(bold, size, at, IM_COL32(140, 198, 63, 255), text);
    if (!play_shown) {
      play_shown = true;
      play_time = ImGui::GetTime();
    }
  }
  if (shell == zel::kFramePlay) {
    const dvh_custom_level_request_t none{};
    RequestPlay(none);
    return 0;
  }
  if (shell == zel::kFrameQuit) {
    // Quit is ignored while Play is under way or the browser is open, whatever raised it.
    if (play_pending || browser.open) return 0;
    // The shell also quits on Escape; only the footer's Quit closes the launcher.
    return ImGui::IsKeyPressed(ImGuiKey_Escape, false) ? 0 : 2;
  }
  return 0;
}

void LauncherApp::RequestPlay(const dvh_custom_level_request_t &start) {
  if (play_pending) return;
  // The disk is checked again at the moment of Play, so an edition removed or changed since the
  // last check is not started.
  Recheck();
  const bool playable = Playable(Selected());
  // Tested before playable, so during an installation the user is told to wait rather than to
  // install the files.
  if (TaskRunning()) {
    if (launcher) launcher->SetStatus(kWaitForInstall, 6);
    return;
  }
  if (!playable) {
    if (launcher)
      launcher->SetStatus(std::string(Tr(GameStateTitle(check.state))) + Tr(". Install the game files first."), 6);
    return;
  }
  // Play is not accepted unless the save succeeds, so the game does not start with settings other
  // than those shown.
  if (!launcher || !launcher->Save()) {
    Log("could not save the settings");
    return;
  }
  play_pending = true;
  play_shown = false;
  // Copied because the caller's request may be a local, as in Frame, while the game starts some
  // frames later.
  std::memcpy(&request, &start, sizeof request);
  play_time = ImGui::GetTime();
  launcher->SetStatus("", 0);
  if (settings.wrote())
    Log("settings saved to %s, starting the game", Utf8(settings.path_).c_str());
  else
    Log("settings unchanged in %s, starting the game", Utf8(settings.path_).c_str());
}

}  // namespace dvh
