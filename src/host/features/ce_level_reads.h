// Two replacements that let the game read custom levels made for the community edition:
// - the vocal-table lookup serves AI command dinosaurs 7 to 29 of a custom level from a table of
//   its own, and answers every other request outside the game's 7 x 14 table with a blank entry
//   instead of reading past the game's table;
// - the object loading steps over the state of object scripts that scenes of version 26 and later
//   may store after each object.
// Both run on the game's main thread under the big guest lock.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Replaces the vocal-table lookup; a refusal is logged as a warning on "host". Forgets the
// tables of an earlier boot.
void ai_vocals_install(void);
// Wraps the object loading; a refusal is logged as a warning on "host".
void scene_scripts_install(void);

// The replacements (translated-code contract: no arguments, guest registers).
// stdcall (dinosaur, vocal): the entry's guest address in eax, 8 argument bytes popped.
void vocal_slot(void);
// Runs the game's object loading, whose read position is in eax, then steps over the scripts'
// state block.
void object_load(void);

// 1 when (dinosaur, vocal) lies inside the game's own table: dinosaur < 7 and vocal < 14.
int32_t ai_vocal_slot_valid(uint32_t dinosaur, uint32_t vocal);
// The extra table's index (dinosaur - 7) * 14 + vocal for 7 <= dinosaur < 30 and vocal <= 13,
// else -1.
int32_t ai_vocal_more_slot(uint32_t dinosaur, uint32_t vocal);

#ifdef __cplusplus
}
#endif
