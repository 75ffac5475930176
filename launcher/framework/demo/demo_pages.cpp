/*
 * Builds the demo launcher's configuration from plain functions that each draw one page and from
 * callbacks that decide whether Play may go ahead. BuildDemoConfig ties them together; the drawing
 * functions run later, when the launcher calls them with a zel::Ui. Pages and callbacks never call
 * each other: they meet in the settings store, where a row is given a key that a check reads back.
 * A key and its default therefore have to agree wherever they appear.
 */
#include "demo_pages.h"

#include <string>
#include <utility>
#include <vector>

namespace zel_demo {
namespace {

void DrawPlayPage(zel::Ui &ui) {
  zel::SettingsStore *st = ui.settings();
  // Read afresh on each draw, so the card follows the toggle further down. The default of false is
  // the same in that toggle, the page marker and play_check; with nothing stored, all of them
  // treat Play as allowed.
  const bool blocked = st->GetBool(kBlockPlayKey, false);
  if (blocked)
    ui.StatusCard(zel::Status::Error, "Play is held back",
                  "Turn off \"Hold back Play\" below to let the game start.", -1);
  else
    ui.StatusCard(zel::Status::Success, "Ready to play",
                  "Everything is in place. Press Play or Enter to start.", -1);
  // Sample content: 0.62 is a constant and no work runs behind this card.
  ui.StatusCard(zel::Status::Busy, "Checking the installation", "", 0.62f);
  ui.InfoGrid({{"Edition", "Demo"}, {"Version", "1.0"}, {"Levels", "17"}, {"Saves", "3"}});
  ui.Heading("Before you start");
  ui.Toggle("Hold back Play", "The play check refuses and shows why.", kBlockPlayKey, false, "Off", "On");
  ui.Toggle("Ask before playing", "A question comes up when you press Play.", kAskFirstKey, false, "Off",
            "On");
  ui.LauncherVisibilityRow("show_launcher");
}

void DrawDisplayPage(zel::Ui &ui) {
  // Each option pairs the stored value with its label. The default has to be a stored value
  // ("fullscreen"), not a label ("Full screen").
  ui.Choice("Window mode", "How the game's window is shown.", "window_mode", "fullscreen",
            {{"window", "Window"}, {"borderless", "Borderless"}, {"fullscreen", "Full screen"}}, 3);
  ui.Choice("Resolution", nullptr, "resolution", "1920x1080",
            {{"1280x720", "1280 x 720"},
             {"1600x900", "1600 x 900"},
             {"1920x1080", "1920 x 1080"},
             {"2560x1440", "2560 x 1440"}},
            3);
  ui.SliderInt("Field of view", "Wider shows more at the edges.", "fov", 90, 60, 120, "%d", 5);
  ui.SliderFloat("Gamma", nullptr, "gamma", 1.0f, 0.5f, 2.0f, "%.2f");
  ui.Toggle("Vertical sync", "Waits for the display; no tearing.", "vsync", true, "Off", "On");
  // The rows inside are submitted only on draws where Section returns true.
  if (ui.Section("Advanced", false)) {
    ui.SliderInt("Frame limit", "0 means no limit.", "frame_limit", 0, 0, 240, "%d fps", 10);
    ui.Info("Renderer", "Chosen at start from the graphics cards found.");
  }
}

void DrawControlsPage(zel::Ui &ui) {
  zel::SettingsStore *st = ui.settings();
  static const char *const kActions[][2] = {
      {"Move forward", "key_forward"}, {"Move back", "key_back"}, {"Jump", "key_jump"}};
  for (const auto &action : kActions) {
    // A result arrives only when a key was picked; otherwise the store is left alone. The binding
    // is kept as ImGui's key name, so ImGuiKey_Space is stored as "Space", and that text is handed
    // back to the row on the next draw.
    if (std::optional<ImGuiKey> key = ui.KeyBindRow(action[0], nullptr, st->Get(action[1], "")))
      st->Set(action[1], ImGui::GetKeyName(*key));
  }
  ui.Toggle("Invert mouse", "Moving the mouse up looks down.", "invert_mouse", false, "Off", "On");
  ui.SliderInt("Mouse speed", nullptr, "mouse_speed", 50, 1, 100, "%d%%", 1);
}

void DrawProfilePage(zel::Ui &ui) {
  ui.InputText("Player name", "Shown on the scoreboard.", "player_name", "Type a name");
  ui.Combo("Language", nullptr, "language", "en", {{"en", "English"}, {"pt-BR", "Portuguese (Brazil)"}});
  ui.ButtonRow("Test sound", "Plays a short chime.", "Play chime", false);
  ui.FolderRow("Save folder", "Where your saved games are kept.", "Open folder", "/tmp");
  ui.ResetAllRow();
  ui.Paragraph("Changes are kept in memory in this demo; Save only reports success.");
}

void DrawAboutPage(zel::Ui &ui) {
  ui.SponsorCard("Support the project", "Keeping the port alive takes time. Thank you!");
  // These totals are typed by hand to match the grid below: 2 of 3 unlocked, and 10 + 20 = 30 of
  // 10 + 20 + 30 = 60 points. Change both together.
  ui.AchievementSummary(2, 3, 30, 60);
  ui.AchievementGrid({{ImTextureID{}, "First steps", "Finish the first level.", "", 10, true},
                      {ImTextureID{}, "Explorer", "Find every secret room.", "", 20, true},
                      {ImTextureID{}, "Untouchable", "Finish a level without harm.",
                       "Keep playing to find out.", 30, false}},
                     2);
  ui.Spacer(6);
  ui.Link("Project page", "https://example.org/launcher");
}

}  // namespace

zel::PlayPrompt DemoPrompt(zel::SettingsStore &store) {
  // The button callback below keeps this pointer, so the prompt must not be used after the store
  // is gone.
  zel::SettingsStore *st = &store;
  zel::PlayPrompt p;
  p.title = "Start with the new settings?";
  p.lines = {"Some of the changes you made take effect only after the game starts again.",
             "You can also go back and look at them first."};
  p.note = "This question can be switched off on the Play page.";
  p.buttons = {{"Play now", true, true, {}},
               {"Play and stop asking", false, true, [st] { st->Set(kAskFirstKey, "off"); }}};
  return p;
}

zel::LauncherConfig BuildDemoConfig(zel::MemorySettings &store, zel::Theme theme, const DemoHooks &hooks) {
  zel::LauncherConfig c;
  c.branding.title = "Demo Launcher";
  // The escapes are the UTF-8 bytes of a middle dot. The space after them also ends the hex
  // escape, which would otherwise take in a following hex digit.
  c.branding.subtitle_segments = {{"FRAMEWORK DEMO   \xC2\xB7   ", ""},
                                  {"example.org", "https://example.org"}};
  c.branding.painter = hooks.header;
  c.sponsor = {"Sponsor", "https://example.org/sponsor", ImTextureID{}};
  c.theme = theme;
  c.settings = &store;
  // Has to match the key of the Language row on the Profile page.
  c.restart_keys = {"language"};
  c.save_on_play = true;
  c.footer_note = "Play applies the changes. Save keeps them without starting.";

  struct Entry {
    const char *name;
    const char *subtitle;
    void (*draw)(zel::Ui &);
  };
  // The order matters: the position is the index passed to the icon hook, and the marker and badge
  // below are attached to positions 0 (Play) and 2 (Controls).
  const Entry entries[] = {
      {"Play", "Start the game", DrawPlayPage},         {"Display", "Window and picture", DrawDisplayPage},
      {"Controls", "Keys and mouse", DrawControlsPage}, {"Profile", "", DrawProfilePage},
      {"About", "Credits and links", DrawAboutPage},
  };
  for (int i = 0; i < static_cast<int>(std::size(entries)); ++i) {
    zel::Page p;
    p.name = entries[i].name;
    p.subtitle = entries[i].subtitle;
    p.draw = entries[i].draw;
    // The hook and the index are captured by value because the loop variable is gone when the icon
    // is drawn. With an empty hook p.icon stays unset; a wrapper around it would throw when
    // called.
    if (hooks.icon) p.icon = [icon = hooks.icon, i](int size) { return icon(i, size); };
    c.pages.push_back(std::move(p));
  }
  zel::MemorySettings *st = &store;
  c.pages[0].marker = [st] { return st->GetBool(kBlockPlayKey, false); };
  c.pages[2].badge = [] { return 3; };
  // The return type is spelled out because a lambda cannot deduce one from a braced list.
  c.play_check = [st]() -> zel::PlayCheck {
    if (st->GetBool(kBlockPlayKey, false)) return {false, "Play is held back on the Play page.", 0};
    return {true, "", -1};
  };
  // Returning nullopt means there is no question to ask. The setting is tested at each call, so a
  // change made on the Play page counts at once.
  c.play_prompt = [st]() -> std::optional<zel::PlayPrompt> {
    if (!st->GetBool(kAskFirstKey, false)) return std::nullopt;
    return DemoPrompt(*st);
  };
  return c;
}

}  // namespace zel_demo
