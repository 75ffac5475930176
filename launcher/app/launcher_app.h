// The launcher application: one object, made by the launcher run on the main thread, that owns
// what the launcher window shows and does. It knows the installed editions and which one Play
// starts, owns the window host, the shell with its pages, the hosted pages, the updater, the
// installation task and the built-in browser, keeps a few settings canonical each frame,
// follows the window's placement and carries out Play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "custom_levels_page.h"
#include "disc_browser.h"
#include "dvh_bindings.h"
#include "dvh_display.h"
#include "dvh_present.h"
#include "dvh_launcher.h"
#include "game_profile.h"
#include "game_registry.h"
#include "incident_page.h"
#include "install_outcome.h"
#include "launcher.h"
#include "launcher_host.h"
#include "launcher_rules.h"
#include "launcher_settings.h"
#include "launcher_text.h"
#include "path_text.h"
#include "task.h"
#include "theme.h"
#include "ui.h"
#include "update_banner.h"
#include "update_config.h"
#include "update_controller.h"
#include "update_setup.h"
#include "window_placement.h"

namespace dvh {

// A decoded picture: RGBA rows from the top, packed.
struct Image {
  std::vector<std::uint8_t> pixels;
  std::int32_t width = 0, height = 0;
  float aspect = 80.0f / 9.0f;  // width / height once loaded
};

// The graphics cards listed once at start.
struct GraphicsCards {
  int status = 0;  // 0 not asked, 1 skipped, 2 asked
  std::string reason;
  std::vector<dvh_gpu_t> gpus;
  std::vector<std::string> labels;  // the non-empty labels, in list order
  std::vector<unsigned> msaa;       // one mask per entry of gpus
};

// Which installed edition Play starts, as last checked.
struct EditionCheck {
  GameState state = GameState::NotInstalled;
  const GameProfile *profile = nullptr;
  std::string detail;
};

class LauncherApp;

// The run's replaceable pieces: the card lister, the mask function and the first frame's
// present check. Empty members take the real ones.
struct LauncherRunHooks {
  std::function<std::vector<dvh_gpu_t>(std::string *)> list_gpus;
  std::function<unsigned(int)> msaa_mask;
  // Consulted at each first frame with the renderer's name; a text fails that frame with it.
  std::function<std::optional<std::string>(const std::string &)> first_frame_fault;
  // Where each shown frame is written as a PNG while set (empty: none).
  std::function<std::string(int frame)> capture_path;
  // Those frames as the window shows them: at rest, a region drawn over the last frame's pixels.
  bool shots_as_shown = false;
  // Shows the could-not-open message (empty: the desktop's error box).
  std::function<void(const char *title, const char *message)> show_error;
  // Called before each shown frame begins, with the frame's number from 1.
  std::function<void(LauncherApp &, int frame)> each_frame;
  // Every frame drawn whole at 60 a second, never resting (what the rest is measured against).
  bool flat_out = false;
};

// The hooks dvh_launcher_run runs with: none, unless a program of the tests (the stand-in) set
// its own before main.
void SetProgramRunHooks(const LauncherRunHooks &hooks);

class LauncherApp {
 public:
  // 0 stay, 1 start the game, 2 close the window.
  using Outcome = int;

  LauncherApp(const dvh_launcher_config_t &config, LauncherSettings &settings);
  ~LauncherApp();
  LauncherApp(const LauncherApp &) = delete;
  LauncherApp &operator=(const LauncherApp &) = delete;

  // Re-lists the installed editions, re-chooses and moves the registry with the choice.
  void Recheck();
  // Builds the configuration and the shell, draws and presents the first frame.
  bool DrawFirstFrame(Outcome &outcome);
  // One frame inside the host's Dear ImGui frame.
  Outcome Frame();
  // The Play road for an ordinary Play (an all-zero request) or a custom level.
  void RequestPlay(const dvh_custom_level_request_t &request);
  // Writes the placement's six keys now (nothing for none).
  void SavePlacement(const std::optional<WindowPlacement> &placement);
  // Whether the built-in browser serves in place of the desktop's picker.
  bool UseBuiltInChooser() const;
  // Asks the window host for the frames that work under way needs (zel::NeedFrameWithin); called
  // after each Frame.
  void NeedFrames() const;
  // Whether an installation or a level import runs, so Play and new jobs wait.
  bool TaskRunning() const;
  // Reads "InvertMouse" and "KeyMap" of the game's registry file (one read of the file); a file
  // that cannot be read gives the defaults, one log line and the reason for the Controls page.
  void ReadGameRegistry();
  // The language code that applies to the selected edition.
  std::string EffectiveLanguage() const;
  // The chooser of the Custom Levels page.
  void BrowseForLevel(LevelPick pick);
  // Lists the graphics cards (nothing with the software recovery renderer) and logs them.
  void DetectGraphics(const std::function<std::vector<dvh_gpu_t>(std::string *)> &list,
                      const std::function<unsigned(int)> &mask);

  // Installs from a disc image (UTF-8 path) or from folders, as the one background job.
  void StartInstall(const std::string &image, bool reinstall);
  void StartFolderInstall(const std::vector<std::filesystem::path> &folders, bool reinstall);
  // Adds the disc's folder to the last folder installation's sources and runs it again.
  void AddDiscFolder(const std::filesystem::path &folder);
  // The installer's callbacks for a job running on `task`.
  InstallHooks TaskHooks(zel::Task &task, bool reinstall);
  // True, with a status text, when the updater must not install now.
  bool InstallBlocked();
  // Takes an ended installation's result and acts on it.
  void CollectInstall();
  // The Play, Display, Graphics and Gameplay pages.
  void PagePlay(zel::Ui &ui);
  void PageDisplay(zel::Ui &ui);
  void PageGraphics(zel::Ui &ui);
  void PageGameplay(zel::Ui &ui);
  void PageAbout(zel::Ui &ui);
  void PageControls(zel::Ui &ui);
  // The name shown for a gamepad control under the stored glyph style (automatic: the Xbox and
  // PlayStation names, once when they agree).
  std::string ControlName(int control) const;
  // The keyboard (kind 0) or gamepad (kind 1) guide as information rows.
  void GuideRows(zel::Ui &ui, int kind, dvh_pad_family_t family, const dvh_gamepad_settings_t &pad_settings) const;

  zel::LauncherConfig MakeConfig();
  zel::Page MakePage(PageId id);
  CustomLevelsHooks MakeCustomLevelsHooks();
  IncidentPage::Places IncidentPlaces() const;
  // The header art at a pixel size, rescaled once per new size.
  ImTextureID HeaderArt(int width, int height);
  // The sidebar icon of a page at a pixel size, rendered once per size.
  ImTextureID PageIcon(PageId id, int size);
  // Forgets the shell and every texture of the current renderer (before the host closes).
  void DropRendererState();

  const dvh_launcher_config_t &config;
  LauncherSettings &settings;
  std::filesystem::path game_root;
  std::filesystem::path user_data;
  GameRegistry registry;
  std::vector<InstalledVersion> versions;
  int selected = -1;
  EditionCheck check;
  LauncherHost host;
  std::string startup_error;
  Image header_art;
  ImTextureID header_texture = ImTextureID{};
  std::pair<std::int32_t, std::int32_t> header_texture_size{0, 0};
  ImTextureID sponsor_texture = ImTextureID{};
  std::map<std::pair<PageId, int>, ImTextureID> icons;
  std::unique_ptr<zel::Launcher> launcher;
  std::unique_ptr<zel::update::UpdateController> updater;
  std::unique_ptr<IncidentPage> incident_page;
  std::unique_ptr<CustomLevelsPage> custom_levels;
  dvh_custom_level_request_t request{};
  bool placement_saved_for_restart = false;
  zel::Fonts fonts;
  PlacementTracker placement;
  zel::Task install_task;
  DiscBrowser browser;
  bool reinstall = false;
  std::shared_ptr<InstallResult> install_result;
  std::vector<std::filesystem::path> disc_folders;
  std::vector<std::string> install_diagnostics;
  std::string install_error_title;
  std::string install_error;
  std::vector<dvh_monitor_t> monitors;
  GraphicsCards graphics;
  bool play_pending = false;
  double play_time = 0;
  // The starting text has been drawn since Play was accepted; play_time is then that frame's, so
  // a slow machine still shows the text before the game starts.
  bool play_shown = false;
  bool invert_mouse = false;
  bool invert_mouse_changed = false;
  // Why the save hook last failed to write Invert mouse, for the status line.
  std::string registry_error;
  // Whether the registry file has been read, and why it could not be (empty when it was read or
  // is missing), for the Controls page.
  bool registry_read = false;
  std::string registry_unread;
  dvh_keymap_t keymap{};
  LauncherRunHooks run_hooks;
  // The editions the launcher lists and installs (the known ones; tests give their own).
  std::span<const GameProfile> profiles = KnownProfiles();
  // The installer's system operations; empty for the real ones (tests inject failures).
  FreeSpaceQuery install_free_space;
  RenameOperation install_rename;
  // Removes an installed edition; empty for RemoveVersion (tests inject a failure).
  std::function<bool(const InstalledVersion &, std::string &)> remove_version;

  const InstalledVersion *Selected() const;

 private:
  void SetStatus(const std::string &text, double seconds);
  zel::PlayCheck PlayCheck() const;
  bool SaveHook();
  void ResetHook();
};

// An edition that exists, has a profile, is ready and whose game version may be played.
bool Playable(const InstalledVersion *version);
// Exactly "software" (the run's recovery request).
bool SoftwareRecovery(const char *renderer);
// The launcher's theme: Midnight with the launcher's accent and action colours.
zel::Theme LauncherTheme();
// 0xRRGGBB of a colour, each channel clamped to 0..1 and rounded.
std::uint32_t Rgb(const ImVec4 &colour);
// The header painter: the gradient, the art right-aligned in strips, a fade at the bottom.
zel::HeaderPainter LauncherHeader(std::function<ImTextureID(int, int)> art, float aspect);
// Loads "assets/launcher/<name>" of the program's folder.
bool LoadLauncherImage(const std::string &name, Image &image);
// The launcher's translation of a text (the framework's translator).
const char *TranslateLauncherText(const char *text);
// The Play page's name of an installed edition: its title, with its state when it is not ready
// or " (not playable yet)".
std::string VersionName(const InstalledVersion &version);
// The missing-files notice: the count and the first eight names, ", ..." for more.
std::string MissingFilesText(const std::vector<std::string> &missing);
// The window sizes the Display page offers: every size without a monitor, else those that fit
// the chosen monitor (1-based setting) and the stored size (an unknown text stands for "auto").
std::vector<const dvh_window_size_t *> WindowSizeChoices(const std::string &stored,
                                                         const std::vector<dvh_monitor_t> &monitors, int monitor);
// The About page's libraries line: the running SDL and the linked Dear ImGui, whole.
std::string LibrariesText(int sdl_version);
// The About page's credit rows (label, value) of the translators this build names.
std::vector<std::pair<std::string, std::string>> CreditRows();
// The About page's renderer: "Software", "Auto", or "Vulkan" for "vulkan" and any other text.
std::string RendererWord(const std::string &stored);
// The gamepad settings record from the defaults and the sixteen stored gamepad values.
dvh_gamepad_settings_t StoredGamepadSettings(const zel::SettingsStore &settings);
// The stored "gamepad_glyphs" style number; 0 (automatic) for an empty or unknown text.
int StoredGlyphStyle(const zel::SettingsStore &settings);
// The family whose names and glyphs the Controls page shows: the stored style, and for automatic
// the first connected pad's family (Xbox without one).
dvh_pad_family_t ShownPadFamily(const std::vector<ConnectedGamepad> &pads, const zel::SettingsStore &settings);
// After gamepad action `action` took a new stored value: every other action holding that value
// gets `old_value`, so no two actions share a button ("none" takes nothing).
void BindPadAction(zel::SettingsStore &settings, int action, const std::string &old_value);
// After hotkey `hotkey` took a new value: the other hotkey holding it (any case) gets `old_value`.
void SwapHotkey(zel::SettingsStore &settings, int hotkey, const std::string &old_value);
// Stores the default of each of the sixteen gamepad settings.
void ResetGamepadSettings(zel::SettingsStore &settings);
// The Cheats page: one row per cheat the settings file keeps, made from the cheat table.
void DrawCheatsPage(zel::Ui &ui);
// The anti-aliasing choices for the stored "msaa" text and the card's mask (null: no card): Off,
// then the card's levels (without a card only the stored 2, 4 or 8); `warning` gets the notice
// for a stored level that is not offered.
std::vector<zel::Option> MsaaOptions(const std::string &stored, const unsigned *mask, std::string *warning);
// Whether the Custom Levels page may hand a file to the desktop's default program: plain
// documents only (.txt, .md, .pdf, .htm, .html, any case).
bool OpensAsDocument(const std::filesystem::path &file);
// The launcher's whole run (dvh_launcher_run with replaceable pieces).
int RunLauncher(const dvh_launcher_config_t &config, const LauncherRunHooks &hooks);

}  // namespace dvh
