// The overlay UI step and the menu state of the in-game tools: once per game frame the step
// samples what the game shows, starts a queued custom level at the main menu, carries out the
// one action the menu queued, runs the cheats, the objectives, the HUD and the minimap, and
// reports menu changes. The window system hands the menu its keys, characters, pointer and pad
// through the entry points below; the panel painter has the frame record filled. Game thread
// only.
#pragma once

#include <stdint.h>

#include "overlay_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

// The per-frame step.
void debug_menu_ui_loop(void);
// F10 (the Cheats menu) and F3 (the Objectives panel).
void debug_menu_f10(void);
void debug_menu_f3(void);
// Shows a notice on the HUD for 2500 ms.
void debug_menu_notice(const char *text);
// 0 no menu, 1 Cheats, 2 Objectives.
int32_t debug_menu_open_menu(void);
int32_t debug_menu_visible(void);
// 1 while a menu is open over a level in play: the game must not see gameplay input.
int32_t debug_menu_blocks_gameplay(void);
void debug_menu_close(void);
// 1 when the game must not see the key, or the character.
int32_t debug_menu_key_event(uint32_t vk, int32_t down, int32_t repeat, int32_t shift, int32_t control);
int32_t debug_menu_char(uint32_t ch);
// A pointer move (button 0) or click (button 1) in frame pixels; 0 when no menu is open.
int32_t debug_menu_pointer(int32_t button, int32_t x, int32_t y);
// The gamepad's held and newly pressed buttons of this frame, while a menu is open.
void debug_menu_pad(uint32_t held, uint32_t pressed);
// 1 when the overlay layer must be drawn this frame (extra: the host wants it anyway).
int32_t debug_menu_overlay_wanted(int32_t extra);
// 1 when the HUD has something to show over gameplay in front.
int32_t debug_menu_hud_on_screen(void);
// Fills the overlay frame record's menu, HUD and script fields.
void debug_menu_fill_frame(dmp_frame_t *frame);
// The window system's pointer-state update and the painter's clickable areas of the last panel.
void debug_menu_set_hooks(void (*pointer_hook)(void),
                          const dmp_hits_t *(*hits_hook)(int32_t button, int32_t x, int32_t y));
// At boot with a custom level active: queues its start scene for the main menu.
void debug_menu_start_custom_level(void);
// 1 while a queued level start keeps the presenter from showing frames (5000 ms at most).
int32_t debug_menu_start_holds_present(void);
// The item whose enabled state a request of that type needs (-1 for none): Level Select 0,
// Teleport 4, Freeze AI 5, Movement Speed 6 ... Stealth Mode 15.
int32_t dm_request_item(int32_t type);
// The menu state, for the objectives' F4 and the tests.
struct dm_state_t *debug_menu_state(void);
// Forgets the menu state, as at the start of a run (the host features' start).
void debug_menu_reset(void);

#ifdef __cplusplus
}
#endif
