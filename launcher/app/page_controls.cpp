// The Controls page: the connected gamepads and the gamepad settings, the button guide, the ten
// rebindable actions, the mouse, the game's own Invert mouse option and keyboard guide, and the
// two changeable hotkeys. Gamepad and hotkey values live in the settings store; Invert mouse and
// the key map belong to the game's registry and are written only by the save hook.
#include <cstring>
#include <strings.h>

#include "dvh_prompt.h"
#include "dvh_settings.h"
#include "launcher_app.h"
#include "launcher_text.h"

namespace dvh {
namespace {

// Used as a TrFormat format with one string value, so the text and its translation must each keep
// exactly one "%s".
constexpr const char *kRegistryUnread =
    "The game's registry file could not be read (%s): Invert mouse and the keyboard guide show the defaults, "
    "and Save leaves the file as it is.";

}  // namespace

// Builds the record the guides need from the text settings. Defaults go in first so that the whole
// record has values before any key is applied; then each gamepad key is read from the store,
// pending changes included, and applied over them.
dvh_gamepad_settings_t StoredGamepadSettings(const zel::SettingsStore &settings) {
  dvh_gamepad_settings_t record;
  dvh_gamepad_defaults(&record);
  for (int i = 0; i < DVH_GAMEPAD_KEY_COUNT; ++i) {
    const char *key = dvh_gamepad_setting_key(i);
    dvh_gamepad_apply(&record, key, settings.Get(key, dvh_gamepad_setting_default(i)).c_str());
  }
  return record;
}

// The position of the word in dvh_glyph_style_keys is returned as the style, so that table must
// stay in the order of the style constants. A word not in the table counts as automatic.
int StoredGlyphStyle(const zel::SettingsStore &settings) {
  // LauncherSettings::Get returns the settings table's default before this fallback, so
  // "automatic" matters only for a store or table without the key.
  const std::string word = settings.Get("gamepad_glyphs", "automatic");
  for (int style = 0; style < DVH_GLYPH_STYLE_COUNT; ++style)
    if (word == dvh_glyph_style_keys[style]) return style;
  return DVH_GLYPH_AUTOMATIC;
}

// Chooses whose button names the page shows. Only the first connected gamepad counts, and the
// stored glyph style is passed along so that a fixed style can decide instead.
dvh_pad_family_t ShownPadFamily(const std::vector<ConnectedGamepad> &pads, const zel::SettingsStore &settings) {
  int32_t detected = 0;
  if (!pads.empty()) {
    const ConnectedGamepad &pad = pads.front();
    // A type outside 1 to 11 is passed as 0, so 12 becomes 0, while vendor, product and name still
    // go through unchanged.
    detected = dvh_pad_family_of(pad.type >= 1 && pad.type <= 11 ? pad.type : 0, pad.vendor, pad.product,
                                 pad.name.c_str());
  }
  return static_cast<dvh_pad_family_t>(dvh_glyph_family(StoredGlyphStyle(settings), !pads.empty(), detected));
}

// Call it after the new choice is in the store, with the value the action had before. Other
// actions holding the chosen button get the old one: if action 0 goes from "a" to "b" while action
// 1 holds "b", action 1 gets "a". If the old value was "none", the other action ends up unbound.
void BindPadAction(zel::SettingsStore &settings, int action, const std::string &old_value) {
  const std::string chosen = settings.Get(dvh_pad_actions[action].key, "");
  if (chosen == "none") return;  // unbinding takes nothing from the others
  // Each key is read with its default, so an action never changed by the player still takes part
  // in the exchange. Every action key needs a default, because the fallback is a string_view and
  // cannot be made from null.
  for (int other = 0; other < DVH_PAD_ACTION_COUNT; ++other)
    if (other != action && settings.Get(dvh_pad_actions[other].key, dvh_default_value(dvh_pad_actions[other].key)) ==
                               chosen)
      settings.Set(dvh_pad_actions[other].key, old_value);
}

// Like BindPadAction, runs after the new key is stored and hands the old one to the other hotkey.
// If hotkey 0 goes from "F5" to "F9" while hotkey 1 holds "F9", hotkey 1 becomes "F5".
void SwapHotkey(zel::SettingsStore &settings, int hotkey, const std::string &old_value) {
  const dvh_hotkey_t &mine = dvh_hotkeys[hotkey];
  // 1 - hotkey finds the partner only for the indexes 0 and 1; a third hotkey would need another
  // way to look for the clash.
  const dvh_hotkey_t &other = dvh_hotkeys[1 - hotkey];
  const std::string chosen = settings.Get(mine.key, mine.default_value);
  // Case is ignored, so a hand-edited "f9" still clashes with "F9".
  if (strcasecmp(settings.Get(other.key, other.default_value).c_str(), chosen.c_str()) == 0)
    settings.Set(other.key, old_value);
}

// Goes through Set, so the defaults are pending changes like any other and reach the file only
// with a save.
void ResetGamepadSettings(zel::SettingsStore &settings) {
  for (int i = 0; i < DVH_GAMEPAD_KEY_COUNT; ++i) settings.Set(dvh_gamepad_setting_key(i), dvh_gamepad_setting_default(i));
}

// Names a control for running text. A fixed glyph style gives one name, whatever is connected. In
// automatic style the Xbox and PlayStation names are both given, as "first / second", or once when
// they are equal.
std::string LauncherApp::ControlName(int control) const {
  const int style = StoredGlyphStyle(settings);
  if (style != DVH_GLYPH_AUTOMATIC) return Tr(dvh_pad_control_name(dvh_glyph_family(style, 1, 0), control));
  const std::string xbox = Tr(dvh_pad_control_name(DVH_PAD_XBOX, control));
  const std::string playstation = Tr(dvh_pad_control_name(DVH_PAD_PLAYSTATION, control));
  return xbox == playstation ? xbox : xbox + " / " + playstation;
}

// Draws one guide: PageControls passes kind 1 for the gamepad list and 0 for the keyboard and
// mouse list. The style only points at pad_settings and the key map, so both must outlive the call
// that reads them.
void LauncherApp::GuideRows(zel::Ui &ui, int kind, dvh_pad_family_t family,
                            const dvh_gamepad_settings_t &pad_settings) const {
  const dvh_prompt_style_t style{kind, family, &pad_settings, keymap.pairs, DVH_KEYMAP_PAIRS};
  // 24 is both the array's size and the limit given to dvh_controls_guide; change the two
  // together.
  dvh_guide_row_t rows[24];
  const int32_t count = dvh_controls_guide(&style, rows, 24);
  for (int32_t i = 0; i < count; ++i)
    ui.Info(TrMessage(rows[i].description ? rows[i].description : "").c_str(), TrMessage(rows[i].text).c_str());
}

// Pads, settings and family are read once at the top, so the whole draw uses one snapshot. A
// gamepad setting changed by a control further down reaches the guides at the next draw.
void LauncherApp::PageControls(zel::Ui &ui) {
  const std::vector<ConnectedGamepad> pads = host.Gamepads();
  const dvh_gamepad_settings_t pad_settings = StoredGamepadSettings(settings);
  const dvh_pad_family_t family = ShownPadFamily(pads, settings);

  if (ui.Section("Gamepad", true)) {
    ui.Help("Xbox, PlayStation, Switch Pro, Steam Deck and other controllers SDL3 recognises work without setup, at "
            "the same time as the keyboard and mouse. The tutorial's instructions show the buttons of the device you "
            "used last. Controllers can be connected or disconnected at any time.");
    ui.Info("Connected controller", pads.empty() ? "None" : pads.front().name.c_str());
    // The row above names only the first gamepad, so with more than one the status gives the
    // number: three show as "Connected (3 controllers)".
    const std::string status = pads.empty()        ? "Not connected"
                               : pads.size() == 1 ? "Connected"
                                                  : TrFormat("Connected (%d controllers)", static_cast<int>(pads.size()));
    ui.Info("Status", status.c_str());
    std::vector<zel::Option> styles;
    for (int i = 0; i < DVH_GLYPH_STYLE_COUNT; ++i) styles.push_back({dvh_glyph_style_keys[i], dvh_glyph_style_labels[i]});
    ui.Combo("Controller glyphs",
             "The button pictures the game shows. Automatic follows the controller in use; the others always show "
             "that style.",
             "gamepad_glyphs", "automatic", styles);
    const char *look_help =
        "How fast the right stick turns the view, in percent of the default speed. The same stick moves Edda's hand "
        "while Move Hand is held, a little slower.";
    ui.SliderInt("Look sensitivity X", look_help, "gamepad_look_sensitivity_x", 100, 25, 300, "%d%%", 5);
    ui.SliderInt("Look sensitivity Y", look_help, "gamepad_look_sensitivity_y", 100, 25, 300, "%d%%", 5);
    ui.Toggle("Invert look Y", "Right stick up looks down. The game's Invert mouse setting stays for the mouse.",
              "gamepad_invert_y", false, "Off", "On");
    ui.SliderInt("Stick deadzone",
                 "How far a stick moves before it counts. Raise it if the view or Edda drifts with the stick at rest.",
                 "gamepad_stick_deadzone", 15, 5, 40, "%d%%", 1);
    ui.SliderInt("Trigger deadzone", "How far a trigger is pressed before it counts.", "gamepad_trigger_deadzone", 12,
                 5, 50, "%d%%", 1);
    ui.EndRows();
  }

  if (ui.Section("Gamepad controls", true)) {
    // Two separately translated texts are joined here, since the first takes the family name and
    // the second has its own table row.
    const std::string intro =
        TrFormat("With %s buttons.", dvh_pad_family_name(family)) + " " +
        Tr("Hold Move Hand to raise Edda's hand; the right stick then moves it instead of the view, as the mouse does "
           "with the left button. Rotate Wrist and Rotate Arm work with Move Hand held. In a level, View (F2 on the "
           "keyboard) shows this list.");
    ui.Help(intro.c_str());
    GuideRows(ui, 1, family, pad_settings);
    // The control names go in as values after the pattern is translated, so they are not
    // translated a second time; ControlName has already done it.
    const std::string menus =
        TrMessage("D-pad or left stick, %s select, %s back, right stick pointer", {ControlName(0), ControlName(1)});
    ui.Info("Menus", menus.c_str());
    ui.EndRows();
  }

  if (ui.Section("Gamepad bindings", false)) {
    ui.Help("Choosing a button another action uses gives that action this one's button. Start always opens the pause "
            "menu, and View/Back is kept free.");
    // "none" is the word BindPadAction tests for, so the two must stay the same.
    std::vector<zel::Option> controls{{"none", "Not bound"}};
    // Tries controls 0 to 16, both included, and offers only those dvh_pad_bindable accepts.
    for (int control = 0; control <= 16; ++control)
      if (dvh_pad_bindable(control)) controls.push_back({dvh_pad_control_key(control), ControlName(control)});
    for (int action = 0; action < DVH_PAD_ACTION_COUNT; ++action) {
      const char *key = dvh_pad_actions[action].key;
      // Read before the combo is drawn: once it reports a change, the store already holds the new
      // button and the old one could no longer be handed over.
      const std::string old_value = settings.Get(key, dvh_default_value(key));
      if (ui.Combo(dvh_pad_actions[action].title, nullptr, key, dvh_default_value(key), controls))
        BindPadAction(settings, action, old_value);
    }
    if (ui.ConfirmRow("Gamepad defaults", "Puts the gamepad buttons and settings back to their defaults.",
                      "Reset to defaults", "Put every gamepad setting back to its default?", "Reset", "Cancel")) {
      // The sliders and combos above have already been drawn with the old values; they show the
      // defaults at the next draw.
      ResetGamepadSettings(settings);
      SetStatus(Tr("Gamepad settings reset to defaults."), 4);
    }
    ui.EndRows();
  }

  if (ui.Section("Keyboard & Mouse", true)) {
    // What the page shows of the game's file is then the defaults, and the save hook refuses it.
    if (!registry_unread.empty())
      ui.Help(TrFormat(kRegistryUnread, Tr(registry_unread.c_str())).c_str());
    ui.Row("Mouse sensitivity",
           "Controls how fast the mouse turns the view and moves Edda's hand on both axes. 1.00 is the original "
           "speed.");
    static dvh_config_t record;  // large; built afresh each frame
    // The record is static and keeps the last draw's contents, so it is reset before a value is
    // applied.
    dvh_config_defaults(&record);
    float value = 1.0f;
    // The game's own setting parser turns the text into a number; if it refuses the text, the
    // slider stands at 1.0.
    if (dvh_config_apply(&record, "mouse_sensitivity", settings.Get("mouse_sensitivity", "1.00").c_str()))
      value = record.mouse_sensitivity;
    // Keeps the IDs of "##slider" and the Default button apart from widgets with the same labels
    // elsewhere in the window.
    ImGui::PushID("mouse_sensitivity");
    const char *default_text = Tr("Default");
    const ImGuiStyle &style = ImGui::GetStyle();
    // The button's width is worked out before it is drawn so that the slider can leave room for
    // it. With 400 available, text 50, padding 8 and spacing 8, the button takes 50 + 16 = 66 and
    // the slider 400 - 66 - 8 = 326.
    const float button = ImGui::CalcTextSize(default_text).x + style.FramePadding.x * 2;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - button - style.ItemSpacing.x);
    // AlwaysClamp also holds a number typed in with Ctrl+click to 0.25 to 4.0.
    bool changed = ImGui::SliderFloat("##slider", &value, 0.25f, 4.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    // The exact comparison works because 1.0 has an exact float form. BeginDisabled is called in
    // either case, so EndDisabled must be too.
    ImGui::BeginDisabled(value == 1.0f);
    if (ImGui::Button(default_text)) {
      value = 1.0f;
      changed = true;
    }
    ImGui::EndDisabled();
    ImGui::PopID();
    // Stored only after a change, so merely showing the page never rewrites the setting in another
    // spelling.
    if (changed) {
      char text[16];
      dvh_mouse_sensitivity_text(text, sizeof text, value);
      settings.Set("mouse_sensitivity", text);
    }

    ui.Row("Invert mouse", "Mouse look up and down inverted, the game's own option.");
    const int picked = ui.Segmented("##invert_mouse", {"Off", "On"}, invert_mouse ? 1 : 0);
    // A negative result counts as no pick, and picking the current state again changes nothing.
    // The flag records that the player touched the option; switching back does not clear it here.
    if (picked >= 0 && (picked == 1) != invert_mouse) {
      invert_mouse = picked == 1;
      invert_mouse_changed = true;
    }
    ui.EndRows();
    ui.Help("The game's own bindings as it loads them, changed in its Controls screen (Options > Controls). They keep "
            "working while a gamepad is connected.");
    GuideRows(ui, 0, family, pad_settings);
    ui.EndRows();
  }

  if (ui.Section("Port hotkeys", true)) {
    ui.Help("Quick Save and Quick Load can be changed: choosing the other one's key swaps them. The other hotkeys are "
            "fixed.");
    std::vector<zel::Option> keys;
    for (const dvh_hotkey_choice_t &choice : dvh_hotkey_choices) {
      char label[32];
      keys.push_back({choice.name, dvh_key_label(static_cast<uint32_t>(choice.vk), label, sizeof label)});
    }
    for (int hotkey = 0; hotkey < DVH_HOTKEY_COUNT; ++hotkey) {
      const dvh_hotkey_t &row = dvh_hotkeys[hotkey];
      // Taken before the combo for the same reason as in the gamepad bindings: SwapHotkey needs
      // the key from before the change.
      const std::string old_value = settings.Get(row.key, row.default_value);
      if (ui.Combo(row.label, row.help, row.key, row.default_value, keys)) SwapHotkey(settings, hotkey, old_value);
    }
    // Shown for information only: these keys have no setting behind them, so changing a text here
    // does not change the hotkey.
    for (const auto &[label, key] : {std::pair{"Hint", "F1"}, std::pair{"Controls", "F2"},
                                     std::pair{"Windowed / Borderless Fullscreen", "F11"}, std::pair{"Menu", "Esc"},
                                     std::pair{"Exit", "Alt+F4"}})
      ui.Info(label, key);
    ui.EndRows();
  }
}

}  // namespace dvh
