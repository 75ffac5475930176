// The displays and graphics devices offered for choice: the machine's displays as SDL lists
// them, primary first, with the monitor a setting names; the graphics devices with labels made
// unique, found by label and chosen from the graphics_card setting. Shared by the game's window
// system, the launcher's settings pages and the program's entry.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DVH_MONITOR_LIST_MAX = 16 };

typedef struct dvh_monitor_t {
  uint32_t display_id;                                           // SDL's display id
  int32_t left, top, right, bottom;                              // right = x + width, bottom = y + height
  int32_t usable_left, usable_top, usable_right, usable_bottom;  // the bounds when not readable
  int32_t primary;
  char label[32];  // "DISPLAY%d", numbered in SDL's order among the displays taken
  char name[128];  // SDL's display name, or empty
} dvh_monitor_t;

// What SDL tells of one display, in SDL's order; the input of dvh_monitors_build.
typedef struct dvh_display_facts_t {
  uint32_t display_id;
  int32_t bounds_read;  // 0 when SDL could not give the bounds: the display is left out
  int32_t x, y, width, height;
  int32_t usable_read;
  int32_t usable_x, usable_y, usable_width, usable_height;
  const char *name;  // may be null
} dvh_display_facts_t;

typedef struct dvh_gpu_t {
  char name[128];
  char label[144];  // the text the graphics_card setting stores
} dvh_gpu_t;

// Records of SDL's displays, at most `capacity`, the primary display first; the number filled (0
// when SDL lists none or the capacity is not positive). Needs SDL's video subsystem.
int32_t dvh_list_monitors(dvh_monitor_t *monitors, int32_t capacity);
// The same rule over facts given in SDL's order: displays without bounds are skipped without
// taking a number, and the first record after the first that is `primary_id` moves to the front
// (labels keep their numbers).
int32_t dvh_monitors_build(const dvh_display_facts_t *facts, int32_t count, uint32_t primary_id,
                           dvh_monitor_t *monitors, int32_t capacity);
// 1 with the record of the 1-based monitor `number` (the primary display when the number is out
// of range), 0 when no display can be listed.
int32_t dvh_find_monitor(int32_t number, dvh_monitor_t *monitor);

// Unique labels: the name, or "%s (%d)" for the second and later devices of one name; empty
// for an empty name.
void dvh_gpu_assign_labels(dvh_gpu_t *gpus, int32_t count);
// The index of the first record with this label (not empty), or -1; an absent or empty label
// gives -1.
int32_t dvh_gpu_find(const dvh_gpu_t *gpus, int32_t count, const char *label);
// The record a graphics_card value selects: the one whose label equals the request, else the
// first labelled one; -1 when there is no labelled record.
int32_t dvh_gpu_resolve(const dvh_gpu_t *gpus, int32_t count, const char *request);

#ifdef __cplusplus
}
#endif
