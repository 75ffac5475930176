/*
 * Builds the settings of one run in layers, each written over the one before: defaults, the
 * settings file, command line overrides, then the active custom level's wishes. Overrides and
 * hooks therefore have to be set before the load. Two copies result: the session in force, and a
 * base without the level's layer, to which the session falls back when the level ends. The
 * surrounding subsystems are reached only through the hook table and configured last, from the
 * finished session.
 */
#include "lx_session.h"

#include "lx_log.h"

namespace {

struct Override {
  const char *key;
  const char *value;
};

// Holds the caller's pointers, not copies of the texts; only the first s_override_count entries
// are valid.
Override s_overrides[LX_SETTINGS_MAX_OVERRIDES];
int s_override_count = 0;
lx_session_hooks_t s_hooks = {};
dvh_config_t s_session;
dvh_config_t s_base;
bool s_loaded = false;

}  // namespace

extern "C" {

void lx_settings_set_overrides(const char *const *keys, const char *const *values, int count) {
  // Emptied before the arguments are checked, so null arrays or a count of 0 also drop an earlier
  // list.
  s_override_count = 0;
  if (!keys || !values || count <= 0) return;
  if (count > LX_SETTINGS_MAX_OVERRIDES) count = LX_SETTINGS_MAX_OVERRIDES;
  for (int i = 0; i < count; ++i) s_overrides[i] = {keys[i], values[i]};
  s_override_count = count;
}

void lx_settings_set_hooks(const lx_session_hooks_t *hooks) {
  s_hooks = hooks ? *hooks : lx_session_hooks_t{};
}

int lx_settings_load(const char *path, dvh_config_t *record) {
  dvh_config_t built;
  dvh_config_defaults(&built);
  char why[256] = "";
  const int read = path ? dvh_config_load_why(path, &built, why, sizeof why) : 0;
  // A file that is there but cannot be read (a folder, a named pipe, no permission) leaves the
  // defaults for this run; no file at all is a first start and says nothing.
  if (!read && why[0])
    lx_log("Linux settings", "cannot read the settings file %s: %s; the defaults are used", path, why);
  for (int i = 0; i < s_override_count; ++i) {
    const Override &o = s_overrides[i];
    if (!o.key || !o.value) continue;
    if (dvh_config_apply(&built, o.key, o.value))
      lx_log("Linux settings", "%s = %s (command line)", o.key, o.value);
    else
      lx_log("Linux settings", "%s = %s (command line) is not a valid value and is ignored", o.key, o.value);
  }
  // Taken after the overrides and before the level's settings: with 1.0 from the file, 1.5 from
  // the command line and 2.0 from the level, the base keeps 1.5.
  s_base = built;
  if (s_hooks.level_on_end) s_hooks.level_on_end(lx_settings_session_ended);
  if (s_hooks.level_setting) {
    const char *key = nullptr;
    const char *value = nullptr;
    // The list ends at the first index the hook answers with 0; an entry with a null key or value,
    // or one that does not apply, is passed over without a log line.
    for (int i = 0; s_hooks.level_setting(i, &key, &value); ++i) {
      if (key && value && dvh_config_apply(&built, key, value))
        lx_log("custom-level", "%s = %s for this session (the saved setting stays)", key, value);
    }
  }
  s_session = built;
  s_loaded = true;
  if (record) *record = built;
  // The session is stored by now, since the hooks below are handed the address of s_session; the
  // reset comes first so that it cannot undo the configuration.
  if (s_hooks.reset_modules) s_hooks.reset_modules();
  if (s_hooks.configure_modules) s_hooks.configure_modules(&s_session);
  const char *renderer = s_hooks.choose_renderer ? s_hooks.choose_renderer(&s_session) : nullptr;
  if (!renderer) renderer = dvh_renderer_name(s_session.renderer);
  lx_log("Linux settings",
         "%s: renderer %s, frame counter %s, mouse sensitivity %.2f, Quick Save key 0x%02X, Quick Load key "
         "0x%02X",
         read ? "read" : "defaults", renderer, s_session.show_frame_counter ? "on" : "off",
         static_cast<double>(s_session.mouse_sensitivity), static_cast<unsigned>(s_session.quick_save_key),
         static_cast<unsigned>(s_session.quick_load_key));
  return read;
}

const dvh_config_t *lx_settings_current(void) {
  // A read before any load fills both copies, so a later end of session also returns to the
  // defaults.
  if (!s_loaded) {
    dvh_config_defaults(&s_session);
    s_base = s_session;
    s_loaded = true;
  }
  return &s_session;
}

void lx_settings_session_ended(void) {
  if (s_loaded) s_session = s_base;
}

}  // extern "C"
