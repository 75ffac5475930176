// Rules behind Skip Intro, Quick Save and Quick Load and the Save dialog's list, dual stow,
// collision sounds after a load, the game's disk-space checks, and one recogniser of a game
// call. None keeps state and none fails.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Videos -------------------------------------------------------------------------------

typedef enum intro_kind_t {
  INTRO_NONE = 0,
  INTRO_KELVOINTRO = 1,  // "kelvointro.smk", the intro
  INTRO_NEWGAME = 2,     // "newgame.smk", the new-game video
} intro_kind_t;

// The intro kind of a video path, by its file name ("kelvointro" or "newgame", with or without
// ".smk", any letter case); 0 for anything else and for a null path.
int32_t intro_video_of(const char *path);
// "kelvointro.smk", "newgame.smk", or "" for any other kind.
const char *intro_video_name(int32_t kind);
// 1 for the ending video ("win" or "win.smk", any letter case).
int32_t is_ending_video(const char *path);
// 1 when Skip Intro is on, the video is an intro and it is not played from inside a skip.
int32_t skip_intro_applies(int32_t enabled, int32_t kind, int32_t inner);

// ---- Quick save ---------------------------------------------------------------------------

#define QS_FILE_NAME "SAVEGAME.QCK"

// Where the player is: 0 nowhere, 1 in a level, 2 in the main menu.
typedef struct qs_facts_t {
  int32_t where;
  int32_t game_allows_save;
  int32_t busy;
  int32_t other_busy;
  int32_t file_exists;
} qs_facts_t;

typedef enum qs_decision_t {
  QS_SAVE = 0,
  QS_LOAD_LEVEL = 1,
  QS_LOAD_MENU = 2,
  QS_NOT_HERE = 3,
  QS_GAME_REFUSES = 4,
  QS_NOT_NOW = 5,
  QS_NO_FILE = 6,
} qs_decision_t;

// A short word for a decision ("save", "load from a level" ...), "?" for any other value; the
// player's texts belong to the quick save pump.
const char *qs_decision_name(int32_t decision);
// The decision for a Quick Save request.
int32_t qs_decide_save(const qs_facts_t *facts);
// The decision for a Quick Load request.
int32_t qs_decide_load(const qs_facts_t *facts);
// 1 with out = folder, a backslash unless it ends with one, and "SAVEGAME.QCK"; 0 for a null or
// empty folder or no room (out is then emptied when it can be).
int32_t qs_path(const char *folder, char *out, size_t size);
// The first min(length, size - 1, 20) bytes of text, terminated; nothing for size 0.
void qs_display_name(const char *text, char *out, size_t size);
// 1 when the path's file name (after the last '\\' or '/') is "SAVEGAME.QCK" in any case.
int32_t qs_is_quick_file(const char *path);
// Drops the quick save file's records from an array of count records of stride bytes whose
// name (at most 32 bytes) is at name_offset, keeping the others in order; the number kept.
int32_t qs_filter_entries(void *records, int32_t count, int32_t stride, int32_t name_offset);

// ---- Dual stow ----------------------------------------------------------------------------

typedef struct ds_facts_t {
  int32_t enabled;
  int32_t command;       // the stow command bit of the call
  int32_t arm_or_wrist;  // Rotate Arm or Rotate Wrist held
  int32_t state;         // the game's stow state as the call begins (0 idle)
  int32_t choice;        // the chooser's answer, -1 for none
  int32_t belt_full;
  int32_t back_full;
} ds_facts_t;

// Stow slots.
#define DS_SLOT_BELT 0
#define DS_SLOT_BACK 1

// 1 when the game's chooser is to be asked.
int32_t ds_needs_chooser(const ds_facts_t *facts);
// The plan: leave_empty in the low 32 bits, from_back in the high 32 bits.
uint64_t ds_plan(const ds_facts_t *facts);
// The halves of a plan.
static inline int32_t ds_plan_leave_empty(uint64_t plan) {
  return (int32_t)(uint32_t)plan;
}
static inline int32_t ds_plan_from_back(uint64_t plan) {
  return (int32_t)(uint32_t)(plan >> 32);
}
// 1 when a stow made to leave the hand empty is to stop here.
int32_t ds_stop_after_stow(int32_t leave_empty, int32_t state, int32_t state_after, int32_t hand_empty);
// The slot whose saved pose is loaded before the game's stow runs, or -1.
int32_t ds_pose_preload(int32_t state, int32_t slot, int32_t other_full, int32_t hand_empty);
// 1 when the game's current pose is to be saved as the slot's pose.
int32_t ds_pose_swapped(int32_t state, int32_t state_after);

// ---- Collision sounds ---------------------------------------------------------------------

// 1 and threshold := now - margin (now when margin <= 0) when threshold lies after now.
int32_t sound_rearm(float *threshold, float margin, float now);

// ---- Disk space ---------------------------------------------------------------------------

// 1: the host passes the game's startup check for 100 MB of free disk space.
int32_t startup_disk_check_passes(void);
// a * b * c + d, wrapping in 32 bits as the older free-space arithmetic did.
uint32_t legacy_free_bytes(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// 1 when free_bytes >= megabytes MiB (the product wrapping in 32 bits).
int32_t legacy_disk_check_passes(uint32_t free_bytes, uint32_t megabytes);

// The answer of the Windows free-space query.
typedef struct legacy_disk_answer_t {
  uint32_t sectors_per_cluster;
  uint32_t bytes_per_sector;
  uint32_t free_clusters;
  uint32_t total_clusters;
} legacy_disk_answer_t;

// 4096-byte clusters that keep the free space below 2^31 bytes for the older arithmetic.
void legacy_disk_geometry(uint64_t free_bytes, uint64_t total_bytes, legacy_disk_answer_t *out);

// ---- Other --------------------------------------------------------------------------------

// 1 when the call is the game's safe-mode prompt (slot 5 with arguments 35, 1, 11).
int32_t safemode_prompt_args(uint32_t function, uint32_t a, uint32_t b, uint32_t c, const uint32_t *gva);

#ifdef __cplusplus
}
#endif
