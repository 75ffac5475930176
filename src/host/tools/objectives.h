// The objectives of the game's levels, keyed by the hint numbers the game sets as the player
// progresses: the tables, the current objective of a hint, each objective's status and the
// nearest of the places an objective points to.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { OB_TARGETS = 2, OB_ROUTE = 16 };

typedef struct ob_entry_t {
  int32_t id;                       // the hint number that makes this objective current
  const char *text;                 // English; a translation key
  const char *targets[OB_TARGETS];  // object names, or null; the nearer found one wins
  const char *near;                 // within 2.5 m of the target the marker moves here, or null
  const char *route[OB_ROUTE];      // the trail's anchors, ending at the first null
} ob_entry_t;

typedef struct ob_level_t {
  const char *code;  // level id
  const ob_entry_t *entries;
  int32_t count;
} ob_level_t;

// The game's table for BE, JR, IJ, IT, LAB, AS, AS2 and SUM (exact, upper case), else null.
const ob_level_t *ob_level(const char *code);
int32_t ob_level_count(void);
const ob_level_t *ob_level_at(int32_t i);
// The index of the entry with that id, or -1.
int32_t ob_index_of(const ob_level_t *table, int32_t id);
// The first entry of the hint; else current when it is an index of the table, else 0; -1 for no
// table or an empty one.
int32_t ob_current(const ob_level_t *table, int32_t hint, int32_t current);
// 0 done, 1 current, 2 later.
int32_t ob_status(int32_t i, int32_t current);
// The nearest found position to the player in x and y, the first winning ties; -1 for none.
int32_t ob_nearest(const float (*positions)[3], const int32_t *found, int32_t n, const float player[3]);

#ifdef __cplusplus
}
#endif
