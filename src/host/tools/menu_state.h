// The one menu state of the in-game tools and the scene facts sampled each frame, and the rules
// of the Cheats menu and the Objectives panel over them: which items can be used, the rows
// handed to the painter, and how keys, characters, gamepad buttons and pointer clicks move the
// cursor, edit the Teleport fields and queue the one action the next overlay step carries out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "compass.h"
#include "level_names.h"
#include "overlay_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

// Request types: 0 none, 1 Level Select, 2 Teleport, 3 Freeze AI, 4 Movement Speed, 5 Jump
// Height, 6 Invulnerability, 7 Infinite Ammo, 8 Heal, 9 Super Health, 10 Camera, 11 Noclip,
// 12 Stealth Mode.
typedef struct dm_request_t {
  int32_t type;
  float target[3];
  char scene[20];
  int32_t flag;   // the new on/off state of a toggle
  int32_t value;  // the new choice or camera mode
} dm_request_t;

typedef struct dm_start_t {
  char scene[20];  // empty: nothing queued
  int32_t holding;
  uint32_t since;
} dm_start_t;

enum { DM_OBJECTIVES = 12 };

typedef struct dm_objective_t {
  int32_t state;  // 0 done, 1 current, 2 later
  char text[160];
  char hint[160];
} dm_objective_t;

// The scene facts, cleared at the start of every step.
typedef struct dm_world_t {
  int32_t scene;  // 0 nothing usable in front, 1 the main menu, 2 a level in play
  char scene_file[20];
  char level[16];
  int32_t player_known;
  float player_pos[3];
  float player_rot[4];
  int32_t ai_frozen, invulnerable, infinite_ammo;  // -1 when the read failed
  float health, max_health;
  int32_t camera_attached, camera_known;
  float camera_pos[3], camera_rot[4];
  float camera_focal;
  int32_t objectives_known;
  int32_t objective_count;
  dm_objective_t objectives[DM_OBJECTIVES];
  int32_t speed, jump, super_health, camera_mode, stealth, noclip;
} dm_world_t;

typedef struct dm_pad_repeat_t {
  uint32_t button;
  uint32_t next;  // ms
} dm_pad_repeat_t;

typedef struct dm_state_t {
  int32_t open;
  int32_t menu;          // 0 the Cheats menu, 1 the Objectives panel
  int32_t page;          // 0 main list, 1 Level Select, 2 Teleport
  int32_t cursor;        // item id 0..17
  int32_t level_cursor;  // 0..levels.count (the back row)
  float teleport[3];
  int32_t teleport_follows;
  int32_t editing;
  char edit[16];
  char feedback[64];
  uint32_t feedback_until;
  dm_request_t request;
  dm_levels_t levels;
  uint32_t keys_held[8];  // one bit per virtual-key code
  int32_t key_consumed;
  dm_pad_repeat_t pad_repeat;
  char notice[64];
  uint32_t notice_until;
  int32_t notice_is_guidance;
  dm_world_t world;
  dmp_row_t rows[DMP_MAX_ROWS];
  dm_start_t start;
  int32_t last_open, last_menu;
  cp_hud_t hud;
  cp_reminder_t reminder;
  cp_map_view_t map_view;
  int32_t pointer_in;
  float pointer[2];
  void (*pointer_hook)(void);
  const dmp_hits_t *(*hits_hook)(int32_t button, int32_t x, int32_t y);
} dm_state_t;

// Item ids.
enum {
  DM_LEVEL_SELECT = 0, DM_X = 1, DM_Y = 2, DM_Z = 3, DM_TELEPORT_GO = 4, DM_FREEZE = 5, DM_SPEED = 6,
  DM_JUMP = 7, DM_INVULNERABLE = 8, DM_AMMO = 9, DM_HEAL = 10, DM_SUPER_HEALTH = 11, DM_TELEPORT = 12,
  DM_CAMERA = 13, DM_NOCLIP = 14, DM_STEALTH = 15, DM_BACK = 16, DM_CLOSE = 17, DM_ITEMS = 18
};

int32_t dm_item_enabled(const dm_state_t *state, const dm_world_t *world, int32_t item);
// The label as shown ("< Back" for Back, "?" past 17); the item label table's in the Objectives
// panel.
const char *dm_item_label(int32_t objectives, int32_t item);
const char *dm_menu_title(int32_t menu);
// The help line of the focused item, or null.
const char *dm_help_text(const dm_state_t *state, const dm_world_t *world);
// The rows of the open menu's page; the number written, at most max.
int32_t dm_rows(dm_state_t *state, const dm_world_t *world, dmp_row_t *rows, int32_t max);
// The display name of the scene in play, else its level id, else "?".
int32_t dm_level_display(const dm_world_t *world, char *out, size_t size);

// The cursor on an enabled item of its page: kept, else the first enabled one, else Close.
void dm_settle_cursor(dm_state_t *state, const dm_world_t *world);
// 1 when the menu opened, closed or switched.
int32_t dm_toggle(dm_state_t *state, const dm_world_t *world, int32_t menu);
void dm_close(dm_state_t *state);
// 1 when the key must not reach the game.
int32_t dm_key(dm_state_t *state, const dm_world_t *world, uint32_t vk, int32_t down, int32_t repeat,
               int32_t shift, int32_t control);
// 1 when the character must not reach the game.
int32_t dm_char(dm_state_t *state, const dm_world_t *world, uint32_t ch);
void dm_pad(dm_state_t *state, const dm_world_t *world, uint32_t pressed, uint32_t now);
// pressed with the D-pad's auto-repeat added: 400 ms before the first repeat, then every 80 ms.
uint32_t dm_pad_repeat(dm_pad_repeat_t *repeat, uint32_t held, uint32_t pressed, uint32_t now);
// 0 when no menu is open, else 1.
int32_t dm_mouse_move(dm_state_t *state, const dm_world_t *world, const dmp_hits_t *hits, float x, float y);
int32_t dm_mouse_click(dm_state_t *state, const dm_world_t *world, const dmp_hits_t *hits, uint32_t now, float x,
                       float y);
// 1 and the queued request, which is cleared; 0 when none is queued.
int32_t dm_take(dm_state_t *state, dm_request_t *out);
void dm_feedback(dm_state_t *state, const char *text, uint32_t now);
const char *dm_feedback_text(const dm_state_t *state, uint32_t now);
void dm_notice(dm_state_t *state, const char *text, uint32_t now);
void dm_notice_for(dm_state_t *state, const char *text, uint32_t now, uint32_t ms);
// A notice of the objectives' guidance, shown only while the waypoints are on.
void dm_guidance_notice(dm_state_t *state, const char *text, uint32_t now);
// Drops a guidance notice once the waypoints are off.
void dm_guidance_sync(dm_state_t *state);
void dm_fill_fields(dm_state_t *state, const float position[3]);
// Queues the start of an accepted scene name (the record is cleared first); 1 when queued.
int32_t dm_start_request(dm_start_t *start, const char *name);
// At the main menu (scene 1) the queue empties and 1 is returned with the scene to load; with a
// level in front (scene 2) it empties without a load; with nothing usable in front it waits.
int32_t dm_start_due(dm_start_t *start, int32_t scene, char out[20]);
// 1 while a queued start keeps the presenter from showing the menu: from the first call on,
// for less than 5000 ms; 0 with nothing queued.
int32_t dm_start_holds_present(dm_start_t *start, uint32_t now);
void dm_init(dm_state_t *state);

#ifdef __cplusplus
}
#endif
