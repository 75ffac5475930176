// Rules behind the in-game tools: how a game text on screen counts for the prompt cards, and
// when a creature counts as engaged for the minimap.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The game's text ids with a kind of their own.
#define CP_TEXT_HINT_ID 0x4A50u   // the hint text
#define CP_TEXT_OWN_KIND 0x4A51u  // a text that always counts as kind 1

// The kind of an on-screen text: 0 for id 2, 1 for the text of its own kind (is_own_kind), 2
// when its first line lies above 0.3 x height from the text area's top (offset = y - top),
// else 3.
int32_t cp_text_kind(uint32_t id, int32_t is_own_kind, int64_t offset, uint32_t height);
// 1 for the kinds that collide with the head-up display (1 and 2).
int32_t cp_text_hides_hud(int32_t kind);

// 1 when an active creature is engaged: within range of the player when the player's position
// is known, the distance is finite and the range lies strictly between 0 and 1,000,000; an
// active creature without those values is engaged too; an inactive one never.
int32_t minimap_creature_engaged(int32_t active, int32_t player_known, double distance, double range);

#ifdef __cplusplus
}
#endif
