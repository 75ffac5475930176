// The self-check: runs the probes (without a window, an audio device, the log or guest code) and
// prints one capability record per probe with the build information.
#include <cstdarg>
#include <cstdio>

#include "dvh_prompt.h"
#include "guest_overrides.h"
#include "input_rules.h"
#include "lx_build_info.h"
#include "lx_card.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "lx_text.h"
#include "pad_probe.h"
#include "selfcheck_probes.h"

// The detail is cut to 199 characters and a terminating zero. It is copied, so a caller may reuse
// its buffer at once; the name is kept as a pointer and must outlive the check.
extern "C" void lx_selfcheck_cap(lx_selfcheck_t *check, const char *name, int ok, const char *format, ...) {
  if (check->count >= LX_MAX_CAPABILITIES) return;
  lx_capability_t &cap = check->caps[check->count++];
  cap.name = name;
  // Reduced to 0 or 1 because lx_selfcheck_print compares the sum of these with the count: with a
  // raw 2, one good and one failed record would give 2 == 2 and pass.
  cap.ok = ok ? 1 : 0;
  va_list args;
  va_start(args, format);
  std::vsnprintf(cap.detail, sizeof cap.detail, format, args);
  va_end(args);
}

// The verdict is worked out before anything is printed, since "self_check" stands ahead of the
// records. A check without records holds, as 0 equals 0.
extern "C" int lx_selfcheck_print(FILE *out, const lx_selfcheck_t *check, const lx_build_parts_t *parts) {
  int holding = 0;
  for (int i = 0; i < check->count; ++i) holding += check->caps[i].ok;
  const bool all = holding == check->count;
  const lx_registry_counts_t &r = check->registry;
  std::fprintf(out, "{\n  \"schema\": 1,\n  \"self_check\": %s,\n", all ? "true" : "false");
  lx_print_build(out, parts);
  std::fprintf(out, ",\n");
  // The keys repeat the field names except for overrides_listed, which is printed as
  // "override_registry".
  std::fprintf(
      out,
      "  \"registry\": {\"selfmod_entries\": %u, \"main_entries\": %u, \"override_registry\": %u, "
      "\"overrides_linux_applicable\": %u, \"overrides_installed_default_settings\": %u, \"lift_hooks\": %u, "
      "\"lift_hooks_active\": %u},\n",
      r.selfmod_entries, r.main_entries, r.overrides_listed, r.overrides_linux_applicable,
      r.overrides_installed_default_settings, r.lift_hooks, r.lift_hooks_active);
  std::fprintf(out,
               "  \"audio\": {\"backend\": \"%s\", \"pacer\": %s, \"queue_policy_version\": %d, "
               "\"source_rate_handling\": \"period follows the mixer rate\"},\n",
               lx_build_audio_backend(parts), entry_audio_pacer_built() ? "true" : "false", 1);
  std::fprintf(out, "  \"capability_count\": %d,\n  \"capabilities\": {\n", holding);
  for (int i = 0; i < check->count; ++i) {
    const lx_capability_t &cap = check->caps[i];
    // The name goes out unescaped, unlike the detail, so it must hold no quote or backslash.
    std::fprintf(out, "    \"%s\": {\"ok\": %s, \"detail\": ", cap.name, cap.ok ? "true" : "false");
    lx_print_json_text(out, cap.detail);
    std::fprintf(out, "}%s\n", i + 1 < check->count ? "," : "");
  }
  std::fprintf(out, "  }\n}\n");
  std::fflush(out);
  return all ? 0 : 1;
}

namespace {

// Edition 0's descriptor: its self-modifying unit and the hooks bound at link time.
void probe_lift(lx_selfcheck_t *check, bool hooks) {
  const lx_lift_t *lift = lx_lift_get(0);
  lx_registry_counts_t &r = check->registry;
  // With no edition the counts are left alone: the first call then finds selfmod_entries still
  // zero from lx_selfcheck_run and records a failure.
  if (lift) {
    r.selfmod_entries = static_cast<uint32_t>(lift->smc_count);
    r.main_entries = static_cast<uint32_t>(lift->count);
    r.lift_hooks = r.lift_hooks_active = lx_lift_hook_count(0);
  }
  const char *missing = lift ? "" : "not built yet: no translated edition is linked in; ";
  if (!hooks)
    lx_selfcheck_cap(check, "selfmod", r.selfmod_entries != 0, "%s%u SelfMod lifted entries, %u main entries",
                     missing, r.selfmod_entries, r.main_entries);
  else
    lx_selfcheck_cap(check, "lift_hooks", r.lift_hooks != 0, "%s%u lift hooks bound at link time", missing,
                     r.lift_hooks);
}

// The input state of three focused situations, from the window probe's kinds.
void probe_input(lx_selfcheck_t *check) {
  // Starts from zeroed facts, so the three states can differ only through the window kind.
  auto state_of = [](int32_t probe) {
    input_facts_t facts{};
    facts.focused = 1;
    facts.probe = probe;
    return input_state_from(&facts);
  };
  const int32_t gameplay = state_of(3), menu = state_of(1), dialog = state_of(2);
  lx_selfcheck_cap(
      check, "input_context",
      gameplay == INPUT_GAMEPLAY_CAPTURED && menu == INPUT_MENU && dialog != gameplay && dialog != menu,
      "the input state comes from the game's window stack and focus (host_policy input_state_from), "
      "SetCursorPos only stores the position");
  lx_selfcheck_cap(check, "absolute_pointer",
                   !input_captured(menu) && !input_captured(dialog) && !input_cursor_virtual(menu),
                   "menus, dialogs and videos get the free absolute pointer");
  lx_selfcheck_cap(check, "relative_gameplay", input_captured(gameplay) && input_cursor_virtual(gameplay),
                   "gameplay takes relative motion and a virtual cursor");
}

// The gamepad layer and its menu step, each driven over a stand-in pad (this mode opens no
// device); a record that fails says which step did.
void probe_gamepad(lx_selfcheck_t *check) {
  // Read only after a failure. Both probes can share it because lx_selfcheck_cap copies the text,
  // and its 160 bytes fit in a detail. It is passed through "%s" since a '%' in it would otherwise
  // be read as a conversion.
  char why[160];
  int32_t ok = lx_gamepad_probe_layer(why, sizeof why);
  lx_selfcheck_cap(check, "gamepad_layer", ok, "%s",
                   ok ? "the SDL3 gamepad layer over the shared policy (gamepad_policy)" : why);
  ok = lx_gamepad_probe_menu(why, sizeof why);
  lx_selfcheck_cap(check, "gamepad_menu", ok, "%s",
                   ok ? "the shared UI-loop step drives the game's menus with the game's own pointer" : why);
}

// The keyboard card drawn into a small frame by the overlay's card stage, and the Cyrillic
// letter that byte 205 of code page 1251 stands for.
void probe_card_and_text(lx_selfcheck_t *check) {
  const dvh_card_t *card = dvh_prompt_card(0);
  // 320 * 240 pixels of 4 bytes are 307200 bytes, kept off the stack by static storage.
  static uint32_t frame[320 * 240];
  lx_card_show();
  const int32_t drawn = lx_card_draw(frame, 320, 320, 240, 0, 0, 320, 240);
  lx_card_reset();
  const int32_t rows = card ? card->row_count : 0;
  lx_selfcheck_cap(check, "controls_card", rows > 0 && drawn, "%d rows, drawn by the host's overlay stage",
                   rows);

  // The code page outlives this probe, so the earlier one is noted before the switch to 1251.
  const int32_t previous = lx_text_codepage();
  lx_text_set_codepage(1251);
  const float scale = lx_text_scale(-16);
  // Byte 205 is 0xCD. Code page 1251 has U+0410 at 0xC0, so 0xCD lies 13 letters on, at U+041D,
  // and both calls should measure the same letter. The test below also wants an advance above
  // zero, because two zeros would be equal too.
  const int32_t byte_advance = lx_text_advance(205, 0, scale);
  const int32_t letter_advance = lx_text_unicode_advance(0x041D, scale);
  // Puts 1251 back if it was set before, and 1252 for every other earlier value.
  lx_text_set_codepage(previous == 1251 ? 1251 : 1252);
  lx_selfcheck_cap(check, "russian_text", byte_advance > 0 && byte_advance == letter_advance,
                   "code page 1251 reaches the text rasteriser");
}

}  // namespace

// The order of the calls is the order of the records in the document. The probes defined above
// make 9 of the 32 records there is room for, which leaves 23 for the entry_probe_ calls together.
// The check must start zeroed, because count is the index of the next free record.
extern "C" int lx_selfcheck_run(void) {
  lx_log_quiet(1);
  lx_selfcheck_t check{};
  probe_lift(&check, false);
  entry_probe_override_registry(&check);
  probe_lift(&check, true);
  entry_probe_host_features(&check);
  entry_probe_audio(&check);
  probe_input(&check);
  probe_gamepad(&check);
  entry_probe_hd_menus(&check);
  probe_card_and_text(&check);
  entry_probe_media(&check);
  lx_build_parts_t parts;
  lx_build_parts_of_this_build(&parts);
  return lx_selfcheck_print(stdout, &check, &parts);
}
