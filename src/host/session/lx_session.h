// The session settings of a game run: read once at boot from the settings file's defaults, the
// settings file, the per-run overrides of the command line and, last, the settings the active
// custom level asks for while it is played. Overrides and level settings change the session
// only: the settings file is never written here.
#pragma once

#include "dvh_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LX_SETTINGS_MAX_OVERRIDES = 32 };

// Replaces the per-run overrides with the first min(count, 32) pairs, kept by pointer (the
// texts must stay valid for the run); a count of 0 or less empties the list.
void lx_settings_set_overrides(const char *const *keys, const char *const *values, int count);

// What the session build calls in the subsystems around it. Every slot may be null: then the
// step is skipped (no custom level, nothing to configure) and the renderer is named from the
// record itself.
typedef struct lx_session_hooks_t {
  // The active custom level's i-th session setting (0 when the list has ended).
  int (*level_setting)(int index, const char **key, const char **value);
  // Registers the function to call when the custom level's play session ends.
  void (*level_on_end)(void (*ended)(void));
  // Resets the host overlay, the Quick Save and Quick Load request and the host keys.
  void (*reset_modules)(void);
  // Configures the frame counter, the quick keys and the mouse sensitivity from the session.
  void (*configure_modules)(const dvh_config_t *session);
  // Chooses the run's renderer from the session; the chosen renderer's settings word.
  const char *(*choose_renderer)(const dvh_config_t *session);
} lx_session_hooks_t;
void lx_settings_set_hooks(const lx_session_hooks_t *hooks);

// Builds the session into record and into the session copy: defaults, the file (path may be
// null), the overrides (each logged as applied or ignored), then the custom level's settings.
// 1 when the file was read.
int lx_settings_load(const char *path, dvh_config_t *record);
// The session record; the defaults until the first build.
const dvh_config_t *lx_settings_current(void);
// The custom level's play session ended: its settings stop applying (the session goes back to
// defaults, file and overrides). The modules configured at load are not configured again.
void lx_settings_session_ended(void);

#ifdef __cplusplus
}
#endif
