// The window system's share of the session settings: what is reset and configured when the
// session's settings are built.
#include "dvh_settings.h"
#include "lx_hostkeys.h"
#include "lx_mouse.h"
#include "lx_overlay.h"
#include "lx_quick.h"
#include "user32.h"

extern "C" {

void lx_window_session_reset(void) {
  lx_overlay_reset();
  lx_hostkeys_reset();
  lx_quick_reset();
}

void lx_window_session_configure(const dvh_config_t *session) {
  if (!session) return;
  lx_overlay_configure(session->show_frame_counter);
  lx_hostkeys_set_quick_keys(session->quick_save_key, session->quick_load_key);
  lx_mouse_set_sensitivity(session->mouse_sensitivity);
}

}  // extern "C"
