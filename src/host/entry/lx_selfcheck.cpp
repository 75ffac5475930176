// The self-check: runs the probes (without a window, an audio device, the log or guest code) and
// prints one capability record per probe with the build information.
#include <cstdarg>
#include <cstdio>

#include "entry_not_built.h"
#include "guest_overrides.h"
#include "input_rules.h"
#include "lx_build_info.h"
#include "lx_log.h"
#include "lx_spine.h"

extern "C" void lx_selfcheck_cap(lx_selfcheck_t *check, const char *name, int ok, const char *format, ...) {
  if (check->count >= LX_MAX_CAPABILITIES) return;
  lx_capability_t &cap = check->caps[check->count++];
  cap.name = name;
  cap.ok = ok ? 1 : 0;
  va_list args;
  va_start(args, format);
  std::vsnprintf(cap.detail, sizeof cap.detail, format, args);
  va_end(args);
}

extern "C" int lx_selfcheck_print(FILE *out, const lx_selfcheck_t *check, const lx_build_parts_t *parts) {
  int holding = 0;
  for (int i = 0; i < check->count; ++i) holding += check->caps[i].ok;
  const bool all = holding == check->count;
  const lx_registry_counts_t &r = check->registry;
  std::fprintf(out, "{\n  \"schema\": 1,\n  \"self_check\": %s,\n", all ? "true" : "false");
  lx_print_build(out, parts);
  std::fprintf(out, ",\n");
  std::fprintf(
      out,
      "  \"registry\": {\"selfmod_entries\": %u, \"main_entries\": %u, \"override_registry\": %u, "
      "\"overrides_linux_applicable\": %u, \"overrides_installed_default_settings\": %u, \"lift_hooks\": %u, "
      "\"lift_hooks_active\": %u},\n",
      r.selfmod_entries, r.main_entries, r.overrides_listed, r.overrides_linux_applicable,
      r.overrides_installed_default_settings, r.lift_hooks, r.lift_hooks_active);
  std::fprintf(out,
               "  \"audio\": {\"backend\": \"sdl3\", \"pacer\": %s, \"queue_policy_version\": %d, "
               "\"source_rate_handling\": \"period follows the mixer rate\"},\n",
               entry_audio_pacer_built() ? "true" : "false", 1);
  std::fprintf(out, "  \"capability_count\": %d,\n  \"capabilities\": {\n", holding);
  for (int i = 0; i < check->count; ++i) {
    const lx_capability_t &cap = check->caps[i];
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

}  // namespace

extern "C" int lx_selfcheck_run(void) {
  lx_log_quiet(1);
  lx_selfcheck_t check{};
  probe_lift(&check, false);
  entry_probe_override_registry(&check);
  probe_lift(&check, true);
  entry_probe_host_features(&check);
  entry_probe_audio(&check);
  probe_input(&check);
  entry_probe_features(&check);
  lx_build_parts_t parts;
  entry_build_parts(&parts);
  return lx_selfcheck_print(stdout, &check, &parts);
}
