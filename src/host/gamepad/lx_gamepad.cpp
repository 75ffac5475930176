/*
 * Polls game controllers through a replaceable backend table, settles which one is active, and
 * tracks whether the player is using a gamepad or the keyboard and mouse. The shared state sits in
 * one pad_layer_t, where a slot number indexes the roster, device handles, names and activity
 * records alike. lx_gamepad_init has to succeed before polls and input notes have an effect. A
 * poll updates the backend, rescans for devices when due, reads the connected pads and publishes
 * the active one's reading. Keyboard and mouse notes move the tracker the other way, and
 * gamepad_prompts combines roster, tracker and settings for the on-screen prompts.
 */
#include <stdio.h>
#include <string.h>

#include "dvh_bindings.h"
#include "dvh_time.h"
#include "lx_card.h"
#include "lx_log.h"
#include "pad_internal.h"
#include "pad_menu.h"

namespace {

pad_layer_t g_layer;
// Kept outside g_layer so that the memset in lx_gamepad_init does not lose it. Null selects the
// SDL backend.
const lx_gamepad_backend_t *g_backend_choice = nullptr;

const char *no_error() {
  return "";
}

const lx_gamepad_backend_t *chosen_backend() {
  return g_backend_choice ? g_backend_choice : lx_gamepad_sdl_backend();
}

// Falls back to an empty string when there is no backend or its table has no error entry, so the
// log lines have something to print.
const char *backend_error(const pad_layer_t &l) {
  return l.backend && l.backend->error ? l.backend->error() : no_error();
}

// Must run before the backend's quit and before the layer is zeroed, while the handles are still
// known. Cleared handles keep a second call from closing them again.
void close_all(pad_layer_t &l) {
  for (int i = 0; i < LX_PAD_SLOTS; ++i) {
    if (l.devices[i]) l.backend->close(l.devices[i]);
    l.devices[i] = nullptr;
  }
}

// Settings hold percentages and the activity code takes fractions: 25 becomes 0.25.
float stick_dz(const pad_layer_t &l) {
  return (float)l.settings.stick_deadzone / 100.0f;
}
float trigger_dz(const pad_layer_t &l) {
  return (float)l.settings.trigger_deadzone / 100.0f;
}

// Called only after a tracker call reports a switch, so device_changes counts switches and not
// single key presses or mouse events.
void to_keyboard(pad_layer_t &l) {
  pad_play_release(&l.play);
  gamepad_menu_forget_focus();
  l.stats.device_changes += 1;
}

// Departures are handled before arrivals, so that a pad swapped for another between two scans can
// find a slot.
void scan(pad_layer_t &l) {
  uint32_t ids[LX_PAD_LIST_MAX];
  int32_t count = l.backend->list(ids, LX_PAD_LIST_MAX);
  // A negative count is treated as an empty list, which makes every connected pad count as
  // departed.
  if (count < 0) count = 0;
  if (count > LX_PAD_LIST_MAX) count = LX_PAD_LIST_MAX;

  bool departed = false;
  for (int32_t slot = 0; slot < LX_PAD_SLOTS; ++slot) {
    const pad_roster_slot_t &s = l.roster.slots[slot];
    if (!s.connected) continue;
    bool listed = false;
    for (int32_t i = 0; i < count; ++i) listed = listed || ids[i] == s.id;
    if (listed) continue;
    lx_log(LX_PAD_LOG, "controller disconnected: %s", l.names[slot]);
    if (l.devices[slot]) l.backend->close(l.devices[slot]);
    l.devices[slot] = nullptr;
    l.stats.disconnected += 1;
    departed = true;
    if (pad_roster_remove(&l.roster, s.id) && l.roster.active >= 0)
      lx_log(LX_PAD_LOG, "now using: %s", l.names[l.roster.active]);
  }
  if (departed) {
    // The last pad going away is not the player's choice: no device change is counted.
    const uint32_t changes = l.tracker.changes;
    // Held play input is released only if the tracker says that losing these pads changed the
    // device in use.
    if (pad_tracker_pads_left(&l.tracker, pad_roster_count(&l.roster))) pad_play_release(&l.play);
    l.tracker.changes = changes;
    memset(&l.state, 0, sizeof l.state);
  }

  for (int32_t i = 0; i < count; ++i) {
    if (pad_roster_find(&l.roster, ids[i]) >= 0) continue;
    void *device = l.backend->open(ids[i]);
    // A pad that fails to open is not entered in the roster, so the next scan tries it again.
    if (!device) {
      lx_log(LX_PAD_LOG, "a controller could not be opened: %s", backend_error(l));
      continue;
    }
    lx_gamepad_info_t info;
    memset(&info, 0, sizeof info);
    l.backend->info(device, &info);
    // The name is printed and copied as a string below, so it is terminated here however the
    // backend filled it.
    info.name[LX_PAD_NAME_MAX - 1] = '\0';
    const int32_t family = dvh_pad_family_of(info.type, info.vendor, info.product, info.name);
    const int32_t slot = pad_roster_add(&l.roster, ids[i], family);
    // Without a slot nothing would keep the handle, so it is closed here; the id stays unknown and
    // comes up again at the next scan.
    if (slot < 0) {
      l.backend->close(device);
      continue;
    }
    l.devices[slot] = device;
    snprintf(l.names[slot], sizeof l.names[slot], "%s", info.name);
    // Prime the activity so that buttons held while plugging in do not count as use.
    pad_activity_reset(&l.activity[slot]);
    lx_gamepad_state_t primed;
    memset(&primed, 0, sizeof primed);
    l.backend->read(device, &primed);
    pad_activity_update(&l.activity[slot], &primed, stick_dz(l), trigger_dz(l));
    l.stats.connected += 1;
    lx_log(LX_PAD_LOG, "%s controller connected: %s (%04x:%04x%s)%s", dvh_pad_family_name(family),
           l.names[slot], info.vendor, info.product, info.rumble ? ", rumble" : "",
           l.roster.active == slot ? ", in use" : "");
  }
}

// The controls card asks the layer which device its prompts are for.
void card_style(int32_t *pad_in_use, int32_t *family, const dvh_gamepad_settings_t **settings) {
  lx_gamepad_prompts_t p;
  gamepad_prompts(&p);
  *pad_in_use = p.pad_in_use;
  *family = p.glyph_family;
  *settings = p.settings;
}

}  // namespace

pad_layer_t &pad_layer() {
  return g_layer;
}

extern "C" {

const lx_gamepad_backend_t *lx_gamepad_set_backend(const lx_gamepad_backend_t *table) {
  // A running layer keeps the backend it started with; the choice takes effect at the next
  // lx_gamepad_init.
  g_backend_choice = table;
  return chosen_backend();
}

const lx_gamepad_backend_t *lx_gamepad_backend_choice(void) {
  return g_backend_choice;
}

int32_t lx_gamepad_init(const dvh_gamepad_settings_t *settings) {
  pad_layer_t &l = g_layer;
  // Starting again while on first closes the old devices through the old backend, because the
  // memset below wipes both the handles and the backend pointer.
  if (l.on) {
    close_all(l);
    l.backend->quit();
  }
  memset(&l, 0, sizeof l);
  gamepad_ui_reset();
  l.backend = chosen_backend();
  dvh_gamepad_defaults(&l.settings);
  // On failure the layer stays off with default settings in place, so lx_gamepad_settings still
  // gives usable values.
  if (!l.backend->init()) {
    lx_log(LX_PAD_LOG, "gamepads are not available: %s", backend_error(l));
    return 0;
  }
  if (settings) l.settings = *settings;
  l.on = 1;
  lx_card_set_style(card_style);
  pad_roster_init(&l.roster);
  pad_tracker_init(&l.tracker);
  lx_log(LX_PAD_LOG, "settings: look %d%%/%d%%, invert Y %s, stick deadzone %d%%, trigger deadzone %d%%",
         (int)l.settings.look_sensitivity_x, (int)l.settings.look_sensitivity_y,
         l.settings.invert_y ? "on" : "off", (int)l.settings.stick_deadzone,
         (int)l.settings.trigger_deadzone);
  return 1;
}

void lx_gamepad_shutdown(void) {
  pad_layer_t &l = g_layer;
  if (!l.on) return;
  close_all(l);
  l.backend->quit();
  // Only the flag is cleared. The statistics remain, so the summary can still be logged after
  // shutdown.
  l.on = 0;
}

int32_t lx_gamepad_on(void) {
  return g_layer.on;
}

void lx_gamepad_poll(void) {
  lx_gamepad_poll_at(dvh_time_ms());
}

void lx_gamepad_poll_at(uint32_t now_ms) {
  pad_layer_t &l = g_layer;
  if (!l.on) return;
  l.backend->update();
  // Unsigned difference: a clock that went back scans as well.
  if (l.last_scan == 0 || (uint32_t)(now_ms - (uint32_t)l.last_scan) > LX_PAD_SCAN_MS - 1) {
    // Zero means "never scanned", so a clock reading of 0 is stored as 1. A clock stepping back
    // from 5000 to 4990 gives a difference of 4294967286 and thus a scan.
    l.last_scan = now_ms ? now_ms : 1;
    scan(l);
  }
  // With no active pad the published state stays all zero.
  memset(&l.state, 0, sizeof l.state);
  for (int32_t slot = 0; slot < LX_PAD_SLOTS; ++slot) {
    if (!l.roster.slots[slot].connected || !l.devices[slot]) continue;
    lx_gamepad_state_t reading;
    memset(&reading, 0, sizeof reading);
    l.backend->read(l.devices[slot], &reading);
    if (pad_activity_update(&l.activity[slot], &reading, stick_dz(l), trigger_dz(l))) {
      if (pad_roster_activity(&l.roster, slot)) lx_log(LX_PAD_LOG, "now using: %s", l.names[slot]);
      if (pad_tracker_gamepad(&l.tracker)) l.stats.device_changes += 1;
    }
    // Tested after the activity update, so a pad that takes over in this poll has its reading
    // published in the same poll.
    if (l.roster.active == slot) l.state = reading;
  }
}

int32_t lx_gamepad_connected(void) {
  return g_layer.on && pad_roster_count(&g_layer.roster) > 0 ? 1 : 0;
}

const lx_gamepad_state_t *lx_gamepad_state(void) {
  // Points into the layer, and the next poll overwrites it; copy what must last longer.
  return &g_layer.state;
}

int32_t lx_gamepad_device(void) {
  return g_layer.tracker.device;
}

void lx_gamepad_note_keyboard(void) {
  if (g_layer.on && pad_tracker_keyboard(&g_layer.tracker)) to_keyboard(g_layer);
}

void lx_gamepad_note_mouse_button(void) {
  if (g_layer.on && pad_tracker_mouse_button(&g_layer.tracker)) to_keyboard(g_layer);
}

void lx_gamepad_note_mouse_motion(int32_t dx, int32_t dy) {
  lx_gamepad_note_mouse_motion_at(dx, dy, dvh_time_ms());
}

void lx_gamepad_note_mouse_motion_at(int32_t dx, int32_t dy, uint32_t now_ms) {
  if (g_layer.on && pad_tracker_mouse_motion(&g_layer.tracker, dx, dy, now_ms)) to_keyboard(g_layer);
}

int32_t lx_gamepad_rumble(uint32_t duration_ms, float low, float high) {
  pad_layer_t &l = g_layer;
  // The test for a negative slot comes first because it guards the array index after it.
  if (!l.on || l.roster.active < 0 || !l.devices[l.roster.active]) return 0;
  uint16_t lo = 0, hi = 0;
  pad_rumble_motors(&lo, &hi, low, high);
  // Counts requests passed to the backend, whether or not the backend accepts them.
  l.stats.rumble_requests += 1;
  return l.backend->rumble(l.devices[l.roster.active], lo, hi, duration_ms);
}

void lx_gamepad_stats(lx_gamepad_stats_t *out) {
  if (out) *out = g_layer.stats;
}

void lx_gamepad_log_summary(void) {
  const lx_gamepad_stats_t &s = g_layer.stats;
  lx_log(LX_PAD_LOG,
         "summary: %u connected, %u disconnected, %u device changes, %u gameplay frames with gamepad input",
         s.connected, s.disconnected, s.device_changes, s.gameplay_frames);
}

void gamepad_prompts(lx_gamepad_prompts_t *out) {
  if (!out) return;
  const pad_layer_t &l = g_layer;
  // Shutdown leaves the roster filled, so the on flag is checked before its active slot is
  // believed.
  const int32_t active = l.on ? l.roster.active : -1;
  out->pad_in_use = active >= 0 && l.tracker.device == 1 ? 1 : 0;
  out->glyph_family = dvh_glyph_family(l.settings.glyph_style, active >= 0 ? 1 : 0,
                                       active >= 0 ? l.roster.slots[active].family : 0);
  // This is the layer's own settings record, not a copy; a later lx_gamepad_init changes what it
  // shows.
  out->settings = &l.settings;
}

const dvh_gamepad_settings_t *lx_gamepad_settings(void) {
  return &g_layer.settings;
}

}  // extern "C"
