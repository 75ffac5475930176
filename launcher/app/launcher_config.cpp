// What the launcher application hands the shell and the hosted pages: the configuration with
// its nine pages, the first frame, the theme, the sidebar icons, the play check, the save and
// reset hooks, and the callbacks of the Custom Levels and Bug Report pages.
#include <algorithm>
#include <cctype>
#include <string>

#include "desktop.h"
#include "launcher_app.h"
#include "launcher_text.h"
#include "page_icons.h"
#include "product_settings.h"
#include "user_data.h"

namespace dvh {
namespace {

// Channels are given as 0 to 255 and divided down to Dear ImGui's 0 to 1 range, so 140 becomes
// about 0.549. Alpha is fixed at 1: a colour made here is opaque.
constexpr ImVec4 Colour8(int r, int g, int b) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

const ImVec4 kAccent = Colour8(140, 198, 63);
const ImVec4 kActionEdge = Colour8(79, 122, 36);
const ImVec4 kActionLink = Colour8(200, 230, 156);

using product::kAuthorCredit;
using product::kAuthorUrl;
using product::kSponsorUrl;

// The status line over a settings file that could not be read; the cause is put in translated.
constexpr const char *kSettingsUnread = "The settings file could not be read (%s): the defaults are shown.";

struct PageRow {
  PageId id;
  const char *subtitle;
};

// The order of the rows is the order in which MakeConfig adds the pages, and its initial_page of 0
// means the first row. A PageId without a row here gets no page, whatever MakePage has for it.
constexpr PageRow kPages[] = {
    {PageId::Play, "Import game versions from your discs, choose one and start it."},
    {PageId::CustomLevels, "Import levels made by the community and play them."},
    {PageId::Display, "Window, monitor, aspect ratio and presentation."},
    {PageId::Graphics, "Renderer, graphics card, resolution, field of view, anti-aliasing and texture filtering."},
    {PageId::Gameplay, "Language, Skip Intro, video subtitles and what the window title shows."},
    {PageId::Controls, "Keyboard, mouse and gamepad."},
    {PageId::Cheats, "Optional gameplay modifiers"},
    {PageId::BugReport, "Describe a problem and send a report with one game log."},
    {PageId::About, "This port, and where your files and settings live."},
};

}  // namespace

zel::Theme LauncherTheme() {
  zel::Theme theme = zel::Theme::Midnight().WithAccent(kAccent).WithAction(kAccent, kActionEdge, kActionLink);
  theme.warn = ImVec4(0.47f, 0.18f, 0.10f, 1);
  theme.warn_text = ImVec4(1.0f, 0.45f, 0.30f, 1);
  return theme;
}

// Compares the last extension only, in lower case: "README.TXT" gives ".txt" and passes,
// "notes.txt.exe" gives ".exe" and does not. A file without an extension gives an empty string and
// returns false.
bool OpensAsDocument(const std::filesystem::path &file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char *plain : {".txt", ".md", ".pdf", ".htm", ".html"})
    if (ext == plain) return true;
  return false;
}

// Runs once a renderer is open. Fonts and the sponsor texture must be ready before MakeConfig,
// which puts both into the configuration. On failure startup_error holds the renderer's name and
// the reason, and the return is false.
bool LauncherApp::DrawFirstFrame(Outcome &outcome) {
  placement.Start(host.placement);
  fonts = zel::LoadSystemFonts(16);
  Image sponsor;
  if (LoadLauncherImage("sponsor-heart.png", sponsor)) {
    // Fully transparent pixels are turned white because texture filtering blends their hidden
    // colour into the visible edge; black there would show as a dark rim. The bound i + 3 keeps
    // the loop inside the buffer even if its size is not a multiple of four.
    for (std::size_t i = 0; i + 3 < sponsor.pixels.size(); i += 4)
      if (sponsor.pixels[i + 3] == 0) sponsor.pixels[i] = sponsor.pixels[i + 1] = sponsor.pixels[i + 2] = 255;
    sponsor_texture = host.CreateTexture(sponsor.pixels.data(), sponsor.width, sponsor.height);
  } else {
    sponsor_texture = ImTextureID{};
  }
  // The old launcher is destroyed before the new one is built; make_unique alone would have both
  // alive for a moment.
  launcher.reset();
  launcher = std::make_unique<zel::Launcher>(MakeConfig());
  // The page says what the log says: these are the defaults, not the player's file.
  if (!settings.read_error().empty())
    launcher->SetStatus(TrFormat(kSettingsUnread, Tr(settings.read_error().c_str())), 10);
  host.BeginFrame();
  outcome = Frame();
  std::optional<std::string> fault;
  if (run_hooks.first_frame_fault) fault = run_hooks.first_frame_fault(host.renderer_name);
  // EndFrame stands on the left of the && so that it runs even when the hook has reported a fault:
  // the Dear ImGui frame begun above has to be ended either way.
  const bool ok = host.EndFrame(LauncherTheme().background, nullptr) && !fault;
  if (!ok) {
    // A fault from the hook takes precedence over the host's own error, which may be empty in that
    // case.
    startup_error = host.renderer_name + ": " + (fault ? *fault : host.error);
    Log("startup: first frame failed: %s", startup_error.c_str());
  }
  return ok;
}

// The configuration points back into this object: settings by address, the hooks and page
// callbacks through this. The LauncherApp must therefore stay in place for as long as the launcher
// made from it.
zel::LauncherConfig LauncherApp::MakeConfig() {
  zel::LauncherConfig c;
  c.branding.title = "QUILLANE PARK: DRAVENHOLT";
  // Without an author credit the version ends the line, with no separator left hanging.
  c.branding.subtitle_segments = {{"VOZEVAILED   \xC2\xB7   ", ""},
                                  {*kAuthorCredit ? "v0.1.4   \xC2\xB7   " : "v0.1.4", ""}};
  if (*kAuthorCredit) c.branding.subtitle_segments.push_back({kAuthorCredit, kAuthorUrl});
  c.branding.logo = ImTextureID{};
  c.branding.painter = LauncherHeader([this](int w, int h) { return HeaderArt(w, h); }, header_art.aspect);
  c.branding.shade_left = true;
  c.branding.shade_bottom = false;
  c.branding.subtitle_color = kAccent;
  c.sponsor = {"Sponsor on GitHub", kSponsorUrl, sponsor_texture};
  c.theme = LauncherTheme();
  c.fonts = fonts;
  c.settings = &settings;
  for (const PageRow &row : kPages) c.pages.push_back(MakePage(row.id));
  c.initial_page = 0;
  c.play_check = [this] { return PlayCheck(); };
  c.on_save = [this] { return SaveHook(); };
  c.on_save_error = [this] {
    // "cannot read the registry file: CAUSE": the pattern and the cause each have a row, so the
    // status line reads whole in either language.
    const std::size_t colon = registry_error.find(": ");
    if (colon == std::string::npos) return std::string(Tr(registry_error.c_str()));
    const std::string cause = registry_error.substr(colon + 2);
    return TrMessage(registry_error.substr(0, colon + 2) + "%s", {std::string(Tr(cause.c_str()))});
  };
  c.on_reset = [this] { ResetHook(); };
  c.key_hints = "Enter  Play     Alt+F4  Quit     Ctrl+S  Save";
  c.footer_note = "Play applies the changes. Save keeps them without starting.";
  c.save_on_play = false;
  return c;
}

// The name and subtitle are filled in here, while the body is a callback run when the page is
// drawn. Such a callback has to read the application's state afresh, since the selected version
// can change after the page was made.
zel::Page LauncherApp::MakePage(PageId id) {
  zel::Page page;
  page.name = PageName(id);
  for (const PageRow &row : kPages)
    if (row.id == id) page.subtitle = row.subtitle;
  switch (id) {
    case PageId::Play:
      page.draw = [this](zel::Ui &ui) { PagePlay(ui); };
      break;
    case PageId::Display:
      page.draw = [this](zel::Ui &ui) { PageDisplay(ui); };
      break;
    case PageId::Graphics:
      page.draw = [this](zel::Ui &ui) { PageGraphics(ui); };
      break;
    case PageId::Gameplay:
      page.draw = [this](zel::Ui &ui) { PageGameplay(ui); };
      break;
    case PageId::Controls:
      page.draw = [this](zel::Ui &ui) { PageControls(ui); };
      break;
    case PageId::Cheats:
      page.draw = DrawCheatsPage;
      break;
    case PageId::About:
      page.draw = [this](zel::Ui &ui) { PageAbout(ui); };
      break;
    case PageId::CustomLevels:
      page.draw = [this](zel::Ui &ui) {
        // The page object can be null, and the page then has no body; the Bug Report page below
        // follows the same rule.
        if (custom_levels) custom_levels->Draw(ui);
      };
      break;
    case PageId::BugReport:
      page.draw = [this](zel::Ui &ui) {
        // Asked for once, at the first drawing of this page, and kept for later frames.
        static const std::string os = OperatingSystemText();
        ReportFacts facts{"0.1.4", "Not installed", "", os};
        const InstalledVersion *v = Selected();
        // The report names a build only when the selected version is playable. Otherwise the facts
        // keep "Not installed" and an empty version, and v, which may be null, is not
        // dereferenced.
        if (Playable(v)) {
          facts.game_build = v->profile->version->label;
          facts.game_version = std::to_string(v->profile->version->build);
        }
        if (incident_page) incident_page->Draw(ui, facts);
      };
      break;
  }
  if (id == PageId::Play) page.marker = [this] { return !Playable(Selected()); };
  page.icon = [this, id](int size) { return PageIcon(id, size); };
  return page;
}

// Icons are cached by page and pixel size, so a change of scale renders a new one and keeps the
// old. DropRendererState must empty the cache when the renderer goes, because the ids belong to
// it.
ImTextureID LauncherApp::PageIcon(PageId id, int size) {
  const auto key = std::make_pair(id, size);
  auto it = icons.find(key);
  if (it != icons.end()) return it->second;
  ImTextureID &stored = icons[key];
  // The empty id is stored before rendering, so a failed icon is cached too: it is logged once and
  // not tried again in each frame.
  stored = ImTextureID{};
  const std::vector<std::uint8_t> pixels = RenderPageIcon(id, size);
  if (!pixels.empty()) stored = host.CreateTexture(pixels.data(), size, size);
  if (stored == ImTextureID{})
    Log("sidebar icon unavailable: page %d at %d px", static_cast<int>(id), size);
  return stored;
}

// A running task is tested first, so that the player is told to wait and not that the version
// cannot be played.
zel::PlayCheck LauncherApp::PlayCheck() const {
  if (TaskRunning()) return {false, "Wait for the installation to finish.", 0};
  if (Playable(Selected())) return {true, "", -1};
  return {false, "The selected game version cannot be played: see the Play page.", 0};
}

// Writes the registry value only if it was changed. The old error is cleared first, as
// on_save_error shows whatever text is left in it. After a failed write the changed flag stays
// set, so the next save tries again.
bool LauncherApp::SaveHook() {
  registry_error.clear();
  if (!invert_mouse_changed) return true;
  if (!registry.SetDword("InvertMouse", invert_mouse ? 1 : 0, &registry_error)) {
    Log("could not save InvertMouse to %s: %s", Utf8(registry.path_).c_str(), registry_error.c_str());
    return false;
  }
  invert_mouse_changed = false;
  return true;
}

// Nothing is written here. Marking the value as changed makes the next SaveHook store a 0, even if
// the setting was already off.
void LauncherApp::ResetHook() {
  invert_mouse = false;
  invert_mouse_changed = true;
}

// The hooks let the Custom Levels page act on the application without knowing it. Those that
// capture this must not be called after the LauncherApp is gone.
CustomLevelsHooks LauncherApp::MakeCustomLevelsHooks() {
  CustomLevelsHooks h;
  h.browse = [this](LevelPick pick) { BrowseForLevel(pick); };
  h.can_play = [this] { return Playable(Selected()); };
  h.game_data = [this] {
    const InstalledVersion *v = Selected();
    // With no version selected the path is empty. A selected version gives its folder even if it
    // is not playable; can_play answers that question separately.
    return v ? v->folder / "data" : std::filesystem::path();
  };
  h.play = [this](const dvh_custom_level_request_t &r) { RequestPlay(r); };
  h.open_folder = [](const std::filesystem::path &p) { zel::OpenInFileManager(Utf8(p)); };
  // A package's file may be a program: only plain documents go to the desktop's default
  // handler, anything else is shown in its folder.
  h.open_file = [](const std::filesystem::path &p) {
    if (OpensAsDocument(p))
      zel::OpenUrl(Utf8(p));
    else
      zel::OpenInFileManager(Utf8(p));
  };
  // A non-empty first argument chooses that level's log, an empty one the running log. The choice
  // is made before the page is opened, and both pointers are tested because either object may be
  // absent.
  h.report = [this](const std::string &a, const std::string &b) {
    if (incident_page) {
      if (!a.empty())
        incident_page->ChooseLevelLog(a, b);
      else
        incident_page->ChooseRunningLog();
    }
    if (launcher) launcher->GoToPage(launcher->FindPage(PageName(PageId::BugReport)));
  };
  h.load_sort = [this] { return settings.Get("launcher_level_sort", ""); };
  // SaveNow is handed this one key alone; a failure is logged and the player can go on.
  h.save_sort = [this](const std::string &value) {
    if (!settings.SaveNow({{"launcher_level_sort", value}})) Log("the order of the custom levels could not be saved");
  };
  return h;
}

IncidentPage::Places LauncherApp::IncidentPlaces() const {
  IncidentPage::Places p;
  // Without a configured folder the relative path "logs" is used, and without a configured log
  // file the path is empty.
  p.logs_folder = PathFromUtf8(config.log_dir ? config.log_dir : "logs");
  p.current_log = PathFromUtf8(config.log_file ? config.log_file : "");
  p.records_folder = user_data;
  p.private_folders = {PortFolder(), game_root, user_data};
  // The line goes through "%s" because a per cent sign in it would otherwise be read as a format.
  p.log = [](const std::string &line) { Log("%s", line.c_str()); };
  return p;
}

// Forgets whatever was tied to the old renderer, the launcher first because its configuration
// holds the texture ids and fonts. The textures are not destroyed here: LauncherHost owns them and
// does that in ReleaseWindow.
void LauncherApp::DropRendererState() {
  launcher.reset();
  icons.clear();
  header_texture = sponsor_texture = ImTextureID{};
  header_texture_size = {0, 0};
  fonts = zel::Fonts{};
  fonts.size = 18;
}

}  // namespace dvh
