// The load gates: whether a level or save may be loaded, a save read, listed or written, with the
// in-game message of each refusal. A damaged save would crash the engine, a save of another level
// or package would load the wrong world, and a level whose worlds are missing, too large or
// unreadable would fail halfway. Called on the game's main thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Gate results: the index of the refusal's in-game message.
enum {
  DVH_GATE_ALLOWED = 0,
  DVH_GATE_DAMAGED_SAVE = 1,
  DVH_GATE_OTHER_SAVE = 2,
  DVH_GATE_MISSING_FILES = 3,
  DVH_GATE_UNSAFE = 4,
  DVH_GATE_NOT_IN_PACKAGE = 5,
  DVH_GATE_PLAY_ANYWAY = 6,
};

// The gate before a level or save load: game_path as the game asked for it, host_path the file it
// resolves to (empty when none). A code of the table, with the reason of a refusal.
int dvh_gate_load(const char *host_path, const char *game_path, char *reason, size_t size);
// The English in-game message of a code; null for 0 and unknown codes.
const char *dvh_gate_message(int code);
// 1 when the save file inspects as loadable, else 0 with the reason.
int dvh_gate_reads(const char *host_path, char *reason, size_t size);
// 1 when the file is a save by its name and may be read.
int dvh_gate_lists(const char *host_path, char *reason, size_t size);
// A save name or the temporary save: 1 with the temporary its write goes to.
int dvh_gate_save_begin(const char *path, char *temp_path, size_t size);
// Puts the written temporary in place of final_path with the host's blocks; 0 with the reason
// when it cannot (the previous save stays, and the failure flag is set).
int dvh_gate_save_end(const char *final_path, const char *temp_path, char *reason, size_t size);
// A save that could not begin (no temporary could be made for it): sets the failure flag as a
// refused end does.
void dvh_gate_save_not_made(void);
// The failure flag of the last save end, cleared by reading it.
int dvh_gate_save_failed(void);

#ifdef __cplusplus
}
#endif
