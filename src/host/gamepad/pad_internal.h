// The gamepad layer's one state record, shared by its device, gameplay and menu parts.
#pragma once

#include "lx_gamepad.h"
#include "pad_device.h"
#include "pad_play.h"

struct pad_layer_t {
  int32_t on;
  const lx_gamepad_backend_t *backend;
  dvh_gamepad_settings_t settings;
  pad_roster_t roster;
  pad_tracker_t tracker;
  void *devices[LX_PAD_SLOTS];
  char names[LX_PAD_SLOTS][LX_PAD_NAME_MAX];
  pad_activity_t activity[LX_PAD_SLOTS];
  lx_gamepad_state_t state;
  uint64_t last_scan;  // ms, 0 before the first scan
  pad_play_t play;
  pad_trigger_latches_t latches;
  // Gameplay read-around.
  uint64_t read_previous;
  int32_t read_seen;
  int32_t read_in_progress;
  int32_t look_moved;
  lx_gamepad_stats_t stats;
};

pad_layer_t &pad_layer();
// The menu navigation forgets its focus (the player turned to keyboard or mouse).
extern "C" void gamepad_menu_forget_focus(void);

#define LX_PAD_LOG "gamepad"
