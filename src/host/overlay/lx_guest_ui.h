// The guest UI probe: which of the game's windows is in front, read from the game's own window
// stack in guest memory. Host features ask it before they act.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lx_guest_ui_t {
  uint32_t screen;      // 0 unknown; 1 a game window, play window not stacked; 2 play window
                        // under others or busy; 3 play window in front, not busy (gameplay)
  uint32_t class_kind;  // 1 play, 2 in-game options, 3 quit, 4 main menu, 5 video, 6 loader, 7 other
  uint32_t window;      // front window object
  uint32_t vtable;      // its method table
  uint32_t manager;     // the game's window manager
  uint32_t busy;        // the play window in front has its busy flag set
  uint32_t count;       // windows stacked (at most 32)
} lx_guest_ui_t;

// Reads one u32 of guest memory; 1 on success.
typedef int32_t (*lx_guest_reader_t)(void *user, uint32_t address, uint32_t *out);
typedef int32_t (*lx_guest_ui_probe_fn)(lx_guest_ui_t *record);

// Fills the record from the window stack that the address table `slots` leads to; 1 when filled.
int32_t guest_ui_model_probe(const uint32_t *slots, lx_guest_reader_t reader, void *user,
                             lx_guest_ui_t *record);
// The class name of a method table, "a window of the game" when unknown.
const char *guest_ui_model_class_name(const uint32_t *slots, uint32_t vtable);
// The class kind of a method table, 7 when unknown.
uint32_t guest_ui_model_kind(const uint32_t *slots, uint32_t vtable);
// The built-in reader: four committed readable bytes.
int32_t guest_ui_read32(void *user, uint32_t address, uint32_t *out);
// Installs a replacement probe (null restores the built-in one).
void lx_guest_ui_set_probe(lx_guest_ui_probe_fn fn);
// The installed probe, else the model probe over the running edition's addresses.
int32_t lx_guest_ui_probe(lx_guest_ui_t *record);

#ifdef __cplusplus
}
#endif
