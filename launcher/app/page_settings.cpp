// The pages of plain settings rows: Display, Graphics, Gameplay and Cheats. Every row reads and
// writes the settings store; the game reads the values when it starts.
#include <cstring>

#include "device_lists.h"
#include "dvh_cheats.h"
#include "dvh_l10n.h"
#include "dvh_present.h"
#include "dvh_settings.h"
#include "launcher_app.h"
#include "launcher_text.h"

namespace dvh {
namespace {

// Monitor numbers count from 1, and 1 is also the default when nothing is stored.
int StoredMonitor(const LauncherSettings &settings) {
  return settings.GetInt("monitor", 1);
}

// A full-width combo over labelled values; the picked value when it differs from `current`.
std::optional<std::string> PickFrom(const char *id, const std::string &preview,
                                    const std::vector<std::pair<std::string, std::string>> &items,
                                    const std::string &current) {
  // Stays empty when the list is closed, when nothing is clicked and when the current item is
  // clicked again, so callers write to the store only on a real change.
  std::optional<std::string> picked;
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (zel::BeginFittedCombo(id, preview)) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // IDs come from the index, so items with equal labels do not clash in ImGui.
      ImGui::PushID(static_cast<int>(i));
      // Items are matched by their stored value, not by the label shown, so translated or reworded
      // labels do not affect the selection.
      const bool is_current = items[i].first == current;
      if (ImGui::Selectable(items[i].second.c_str(), is_current) && !is_current) picked = items[i].first;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return picked;
}

}  // namespace

// Returns pointers into the dvh_window_sizes table, in table order, so nothing has to be freed and
// the entries can be compared by address.
std::vector<const dvh_window_size_t *> WindowSizeChoices(const std::string &stored,
                                                         const std::vector<dvh_monitor_t> &monitors, int monitor) {
  // Entry 0 is the fallback. Entries without a positive width are skipped in the search, so a
  // stored text that matches no sized entry leaves entry 0 as the current one.
  const dvh_window_size_t *current = &dvh_window_sizes[0];
  for (const dvh_window_size_t &size : dvh_window_sizes)
    if (size.width > 0 && stored == size.key) current = &size;
  // Without any monitor there is nothing to measure against: `fit` is null and the whole table is
  // listed.
  const dvh_monitor_t *fit =
      monitors.empty() ? nullptr : &monitors[dvh_monitor_index(monitor, static_cast<int32_t>(monitors.size()))];
  std::vector<const dvh_window_size_t *> out;
  // The current size is kept even if it does not fit the monitor. Otherwise the saved choice would
  // be missing from its own list. The address test works because `size` is a reference into the
  // table.
  for (const dvh_window_size_t &size : dvh_window_sizes)
    if (!fit || &size == current || WindowSizeFits(size, *fit)) out.push_back(&size);
  return out;
}

void LauncherApp::PageDisplay(zel::Ui &ui) {
  ui.Choice("Display mode", "Borderless Fullscreen fills the monitor. F11 switches while playing.", "display_mode",
            "windowed", {{"windowed", "Windowed"}, {"borderless", "Borderless Fullscreen"}}, 2);

  ui.Row("Window size",
         "The game window's size in pixels in Windowed mode. Auto shows the picture at the monitor's scale. The "
         "picture keeps its shape: other window shapes get black bars.");
  const std::string stored = settings.Get("window_size", "auto");
  const dvh_window_size_t *current = &dvh_window_sizes[0];
  // Must find the same entry as WindowSizeChoices does, since that entry is the one guaranteed a
  // place in the list. Change both searches together.
  for (const dvh_window_size_t &size : dvh_window_sizes)
    if (size.width > 0 && stored == size.key) current = &size;
  std::vector<std::pair<std::string, std::string>> sizes;
  // The monitor is read before the Monitor row below is drawn, so a newly picked monitor filters
  // the sizes from the next frame on.
  for (const dvh_window_size_t *size : WindowSizeChoices(stored, monitors, StoredMonitor(settings)))
    sizes.push_back({size->key, WindowSizeLabel(*size)});
  // The key of the entry found is passed, not the stored text, so the highlighted item agrees with
  // the label in the closed combo.
  if (auto picked = PickFrom("##window_size", WindowSizeLabel(*current), sizes, current->key))
    settings.Set("window_size", *picked);

  ui.Row("Monitor", "The display the game opens on. Native render resolution follows it.");
  const int monitor = StoredMonitor(settings);
  std::vector<std::pair<std::string, std::string>> numbers;
  // The loop starts at 1 to match the stored numbering. With monitor 3 saved and two connected,
  // the list offers 1 and 2, neither is highlighted, and picking either one is saved.
  for (std::size_t n = 1; n <= monitors.size(); ++n)
    numbers.push_back({std::to_string(n), MonitorLabel(static_cast<int>(n), monitors)});
  if (auto picked = PickFrom("##monitor", MonitorLabel(monitor, monitors), numbers, std::to_string(monitor)))
    settings.Set("monitor", *picked);

  std::vector<zel::Option> aspects;
  // The options come from the dvh_aspects table, so an aspect added there appears here without a
  // change to this page.
  for (const dvh_aspect_t &a : dvh_aspects) aspects.push_back({a.key, a.label});
  ui.Combo("Aspect ratio",
           "The shape of the game's 3D view. Wider shapes show more of the world to the sides (Hor+): the vertical "
           "view stays the original one and nothing is stretched. Menus stay 4:3, centred.",
           "aspect_ratio", "16:9", aspects);
  ui.Choice("Presentation",
            "Controls how the rendered image fits a window or display with a different aspect ratio. This is not "
            "widescreen: see Aspect ratio.",
            "presentation", "letterbox", {{"letterbox", "Letterbox"}, {"stretch", "Stretch"}}, 2);
  ui.EndRows();
}

// Builds the list from Off plus the levels allowed by `mask`, where bit n stands for n samples. A
// mask of 20 (4 + 16) has bits 2 and 4 set and gives Off, 2x and 4x; a stored "8" then produces
// the warning. The stored value itself is not changed.
std::vector<zel::Option> MsaaOptions(const std::string &stored, const unsigned *mask, std::string *warning) {
  std::vector<int> levels;
  for (int n : {2, 4, 8}) {
    // With no mask the supported levels are unknown, so just the stored level is listed, if it is
    // 2, 4 or 8. That keeps the saved choice visible and raises no warning for it.
    if (mask ? (*mask & (1u << n)) != 0 : stored == std::to_string(n)) levels.push_back(n);
  }
  // "0" and "1" both mean no multisampling and pass without needing a listed level.
  bool accepted = stored == "0" || stored == "1";
  for (int n : levels) accepted = accepted || stored == std::to_string(n);
  std::vector<zel::Option> options = {{"0", "Off"}};
  for (int n : levels) options.push_back({std::to_string(n), std::to_string(n) + "x MSAA"});
  // The warning is optional. When asked for, it is written on both outcomes, so text left from an
  // earlier call is cleared.
  if (warning)
    *warning = accepted ? "" : TrFormat("The saved %sx is not supported here: choose another level.", stored.c_str());
  return options;
}

void LauncherApp::PageGraphics(zel::Ui &ui) {
  ui.Combo("Renderer",
           "Vulkan draws the game's 3D on the graphics card at the render resolution. Software is the game's own "
           "rasteriser at its original size.",
           "renderer", "auto", {{"auto", "Auto"}, {"vulkan", "Vulkan"}, {"software", "Software"}});

  ui.Row("Graphics card",
         "Selects which graphics card renders the game. If the selected card is no longer available, the first "
         "available card is used.");
  const std::string card = settings.Get("graphics_card", "");
  // With no cards to list the row becomes plain text and writes nothing, which is how the saved
  // choice is kept.
  if (graphics.labels.empty()) {
    ImGui::TextWrapped("%s", Tr(graphics.status == 1
                                    ? "Graphics card detection is off in software recovery mode. The saved choice is kept."
                                    : "Graphics card unavailable. The saved choice is kept."));
  } else {
    // Labels, not names: two cards of one name stay apart.
    std::vector<std::pair<std::string, std::string>> cards;
    for (const std::string &label : graphics.labels) cards.push_back({label, label});
    // The saved label is the preview even if no listed card has it, so a card that is no longer
    // present still shows by name and any listed card can be picked in its place.
    if (auto picked = PickFrom("##graphics_card", card, cards, card)) settings.Set("graphics_card", *picked);
  }

  const int32_t aspect = dvh_aspect_index(settings.Get("aspect_ratio", "16:9").c_str());
  // Both stay 0 when no monitor is known, and dvh_render_box is then called with a size of 0 by 0.
  int32_t width = 0, height = 0;
  if (!monitors.empty()) {
    // Uses the same monitor setting and default as the Display page, so the Native size follows
    // the choice made there.
    const dvh_monitor_t &m = monitors[dvh_monitor_index(settings.GetInt("monitor", 1), static_cast<int32_t>(monitors.size()))];
    // The edges are desktop coordinates, so the left edge must be subtracted. A monitor from 1920
    // to 4480 is 2560 wide.
    width = m.right - m.left;
    height = m.bottom - m.top;
  }
  std::vector<zel::Option> presets;
  // The loop index is both the preset's place in the table and the argument to dvh_render_box, so
  // each label shows the size worked out for its own key.
  for (int i = 0; i < DVH_RENDER_PRESETS; ++i)
    presets.push_back({dvh_render_presets[i].key, ResolutionLabel(i, dvh_render_box(i, aspect, width, height))});
  ui.Combo("Render resolution",
           "The size the 3D world is really drawn at, with its own depth buffer and anti-aliasing; it follows the "
           "Aspect ratio on the Display page. Native uses the monitor's size. Original keeps the earlier "
           "compatibility size.",
           "render_resolution", "native", presets);

  ui.Row("Field of view",
         "How much of the world the 3D view shows, in degrees across a 4:3 picture, as Dravenholt CE's FOV. 75 is "
         "the original view. Wider aspect ratios add view to the sides (Hor+) without stretching; menus, HUD, "
         "subtitles and videos stay the same.");
  static dvh_config_t record;  // large; built afresh each frame
  // The record is static, so without this reset it would still hold the value applied in the
  // previous frame.
  dvh_config_defaults(&record);
  int fov = 75;
  // The stored text goes through the game's own config parser instead of being converted here. If
  // the parser rejects it, the slider shows 75.
  if (dvh_config_apply(&record, "fov", settings.Get("fov", "75").c_str())) fov = record.fov;
  // This scope keeps the general names "##slider" and "Default" apart from items of the same name
  // elsewhere in the window.
  ImGui::PushID("fov");
  const char *default_text = Tr("Default");
  const ImGuiStyle &style = ImGui::GetStyle();
  // The button's width is worked out before it is drawn, so that the slider can leave room for it.
  // With 400 pixels available, a 60 pixel button and 8 pixels of spacing, the slider gets 332.
  // Measuring the translated text keeps this right in every language.
  const float button = ImGui::CalcTextSize(default_text).x + style.FramePadding.x * 2;
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - button - style.ItemSpacing.x);
  // AlwaysClamp also holds values typed into the slider to 60 to 110; without it, ImGui limits
  // just the dragging. \xC2\xB0 is the degree sign in UTF-8.
  bool changed = ImGui::SliderInt("##slider", &fov, 60, 110, "%d\xC2\xB0", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  // `fov` already includes this frame's slider movement, so the button greys out as soon as the
  // slider reaches 75.
  ImGui::BeginDisabled(fov == 75);
  if (ImGui::Button(default_text)) {
    fov = 75;
    changed = true;
  }
  ImGui::EndDisabled();
  ImGui::PopID();
  // Saved only after the slider or the button changed the value, so opening the page does not
  // rewrite the setting.
  if (changed) settings.Set("fov", std::to_string(dvh_fov_clamp(fov)));

  const std::string msaa = settings.Get("msaa", "4");
  // Finds which card the saved label leads to, as an index. The same index is used for
  // graphics.msaa below, so the two lists must keep the same order.
  const int32_t used = dvh_gpu_resolve(graphics.gpus.data(), static_cast<int32_t>(graphics.gpus.size()), card.c_str());
  std::string warning;
  const std::vector<zel::Option> levels =
      MsaaOptions(msaa, used >= 0 && static_cast<std::size_t>(used) < graphics.msaa.size() ? &graphics.msaa[used] : nullptr,
                  &warning);
  std::string help = Tr("Multisample anti-aliasing of the 3D world. Only the levels this graphics card supports are listed.");
  if (!warning.empty()) help += " " + warning;
  ui.Choice("Anti-aliasing", help.c_str(), "msaa", "4", levels, 4);

  ui.Combo("Ambient occlusion",
           "Soft shadows where the 3D world's surfaces meet: trees and rocks on the ground, corners and walls (Intel "
           "ASSAO). Higher levels look smoother and cost more. Vulkan only.",
           "ambient_occlusion", "medium",
           {{"off", "Off"}, {"low", "Low"}, {"medium", "Medium"}, {"high", "High"}, {"ultra", "Ultra"}});
  ui.Toggle("Fog",
            "The original game's distance fog over objects, terrain and water, in every renderer. Off draws them "
            "without it; the sky keeps its own haze, and the draw distance does not change.",
            "fog_enabled", true, "Off", "On");
  ui.Toggle("Shadows",
            "The original game's shadows of objects and dinosaurs on the ground, in every renderer. Off draws the "
            "ground without them. Ambient occlusion is a separate setting.",
            "shadows_enabled", true, "Off", "On");
  const char *vulkan_only = "Available with the Vulkan renderer.";
  bool effects = Direct3DEffectsAvailable(settings.Get("renderer", "auto"));
  // The two toggles stay visible but greyed out when the renderer cannot draw these effects. Their
  // help text changes to say why, and the stored values are left alone.
  ImGui::BeginDisabled(!effects);
  ui.Toggle("Water refraction",
            effects ? "Distorts the scene behind water using the game's wave data, based on the refractive water "
                      "effect from Dravenholt CE. Off draws water as the original."
                    : vulkan_only,
            "water_refraction", true, "Off", "On");
  ui.Toggle("Enhanced sky",
            effects ? "Fades the sky into the level's fog colour towards the horizon by view direction, with the "
                      "level's own sky fog band, as Dravenholt CE's enhanced sky. Off keeps the original sky fog."
                    : vulkan_only,
            "enhanced_sky", true, "Off", "On");
  // Closes the greyed-out block before the object detail toggle, which does not depend on the
  // renderer. BeginDisabled and EndDisabled must stay paired.
  ImGui::EndDisabled();
  ui.Toggle("Maximum object detail",
            "Every object keeps its most detailed model at any distance, as Dravenholt CE's ForceMaxObjectDetail. Off "
            "lets the game swap distant objects for simpler models, as the original did.",
            "max_object_detail", false, "Off", "On");
  effects = Direct3DEffectsAvailable(settings.Get("renderer", "auto"));
  // A second disabled block for texture filtering, under the same renderer condition as the water
  // and sky toggles.
  ImGui::BeginDisabled(!effects);
  ui.Combo("Texture filtering",
           effects ? "How the 3D world's textures are drawn. Original uses the game's own filtering. Nearest "
                     "(Unfiltered) keeps them sharp and pixelated, without smoothing. Bilinear smooths every texture. "
                     "Anisotropic keeps the ground and walls seen at an angle clearer. All but Original generate "
                     "mipmaps, so distant textures stay steady."
                   : "The Software renderer draws textures unfiltered, as the original game. Texture filtering applies "
                     "to the hardware renderers.",
           "texture_filter", "anisotropic16",
           {{"original", "Original"}, {"nearest", "Nearest (Unfiltered)"}, {"bilinear", "Bilinear"},
            {"anisotropic4", "Anisotropic 4x"}, {"anisotropic8", "Anisotropic 8x"}, {"anisotropic16", "Anisotropic 16x"}});
  ImGui::EndDisabled();
  ui.Toggle("VSync", "On prevents tearing. Off allows it, for the lowest latency and G-Sync/FreeSync.", "vsync", true,
            "Off", "On");
  ui.EndRows();
}

void LauncherApp::PageGameplay(zel::Ui &ui) {
  const InstalledVersion *v = Selected();
  const dvh_game_version_t *edition = v && v->profile ? v->profile->version : nullptr;
  char key[32] = "language";
  // Without an edition, or when no key can be made for it, the general key "language" is used. It
  // is written again because the failed call may have left something else in the buffer.
  if (!edition || !dvh_language_key(edition->id, key, sizeof key)) std::snprintf(key, sizeof key, "language");
  std::vector<zel::Option> languages;
  // Positions for which dvh_l10n_language_listed returns null are skipped, so the list can be
  // shorter than the language count.
  for (int i = 0; i < DVH_L10N_LANGUAGE_COUNT; ++i)
    if (const dvh_l10n_language_t *l = dvh_l10n_language_listed(i)) languages.push_back({l->code, l->name});
  // The effective language is passed as the combo's default, so the row shows the language in use
  // even when nothing is stored under `key`. The string must outlive the call, which takes its
  // c_str().
  const std::string shown = EffectiveLanguage();
  ui.Combo("Language", "Changes the game text, menus and subtitles. Voices, effects and music remain in English.", key,
           shown.c_str(), languages);
  struct ToggleRow {
    const char *label, *key;
    bool def;
    const char *help;
  };
  // Draws one group of toggles and ends the rows, so a heading or spacer can follow directly. The
  // row fields are ordered label, key, default, help, while ui.Toggle takes the help before the
  // key.
  auto toggles = [&](std::initializer_list<ToggleRow> rows) {
    for (const ToggleRow &r : rows) ui.Toggle(r.label, r.help, r.key, r.def, "Off", "On");
    ui.EndRows();
  };
  toggles({
      {"Enable Minimap", "minimap", true,
       "Shows a circular map of the current level in the bottom-left corner, centred on Edda, with the direction "
       "she faces. North is always up. F5, or L3 + R3 on a gamepad, shows or hides it while playing."},
      {"Enable Compass", "compass", true,
       "Shows the compass strip at the top of the screen, with the cardinal directions. Off hides only the strip: "
       "the minimap and the objective waypoints stay as set."},
      {"Enable Waypoints", "waypoints", true,
       "Shows the current objective on the screen, on the compass and on the minimap: the diamond, the arrow, the "
       "distance and the route markers. Off hides only those; objectives and F4 Show Objective still work."},
      {"Video subtitles", "video_subtitles", true,
       "Shows subtitles in the game's language over the intro, the New Game video and the ending, where people "
       "speak."},
      {"Skip Intro", "skip_intro", false,
       "Skips the opening video before the main menu and the one after New Game. The credits and the ending still "
       "play."},
  });
  ui.Heading("Dravenholt CE");
  ui.Help("Gameplay enhancements reimplemented natively from Dravenholt CE.");
  ui.Toggle("Dual stow",
            "Allows one item on the belt and one on the back while keeping the hand free. Hold Rotate Arm or Rotate "
            "Wrist while pressing Stow/Retrieve to stow without taking the other item out, or to take the item from "
            "the back. Off is the original behaviour.",
            "dual_stow", true, "Off", "On");
  ui.Combo("Active AI",
           "Controls how many AI creatures can be active at once. Original uses the retail limit of 3; Enhanced uses "
           "6, as supported by Dravenholt CE. Applies the next time the game starts.",
           "active_ai", "enhanced", {{"original", "Original"}, {"enhanced", "Enhanced"}});
  ui.EndRows();
  ui.Heading("Official Patch 1.1");
  ui.Toggle("Patch 1.1 fixes",
            "Applies gameplay and level fixes from Lumenwick Interactive's official Dravenholt v1.1 build 117 patch",
            "official_patch_117", true, "Off", "On");
  ui.EndRows();
  ui.Spacer(12);
  toggles({
      {"Frame rate in title", "show_fps", true, "Shows the frame rate in the window title."},
      {"Frame counter", "show_frame_counter", false,
       "Shows the frame rate in the top right corner of the game. F6 shows or hides it while playing."},
      {"Render resolution in title", "show_resolution_title", false,
       "Shows the game's render resolution in the window title."},
  });
}

// Builds the page from the LauncherCheats() table: choice cheats become combos and the others
// on/off toggles. A cheat added to that table needs no code here. The function uses no LauncherApp
// state.
void DrawCheatsPage(zel::Ui &ui) {
  ui.Help("Press F10 while playing to open the Cheats menu. Changes made there apply only to the current session: the "
          "values below are what every session starts with. Heal, Teleport, Level Select, Fly / Free Camera, Noclip "
          "and Stealth Mode are only in that menu.");
  ui.Spacer(6);
  for (const dvh_cheat_info_t *cheat : LauncherCheats()) {
    if (cheat->kind == DVH_CHEAT_CHOICE) {
      std::vector<zel::Option> options;
      // The store receives saved_text, while the label is just what the user reads, so a label can
      // be reworded without losing saved choices.
      for (int32_t i = 0; i < cheat->choice_count; ++i)
        options.push_back({cheat->choices[i].saved_text, cheat->choices[i].label});
      // The table holds the default as a number, so it is turned into its saved text first to be
      // comparable with the option keys.
      ui.Combo(cheat->label, cheat->help, cheat->key, dvh_cheat_saved_text(cheat, cheat->default_value), options);
    } else {
      ui.Toggle(cheat->label, cheat->help, cheat->key, cheat->default_value != 0, "Off", "On");
    }
  }
  ui.EndRows();
}

}  // namespace dvh
