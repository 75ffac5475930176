/*
 * Gathers what SDL reports about each display into plain fact records, then builds the monitor
 * list from those facts alone, so filtering, numbering and ordering need no SDL call. Finding one
 * monitor lists the displays again on each call, so nothing is cached in between. The graphics
 * device functions are separate: labels have to be assigned first, and lookups then match the text
 * exactly or fall back to the first labelled device.
 */
#include "dvh_display.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dvh_present.h"
#include "dvh_renderer.h"

int32_t dvh_monitors_build(const dvh_display_facts_t *facts, int32_t count, uint32_t primary_id,
                           dvh_monitor_t *monitors, int32_t capacity) {
  if (!facts || !monitors || capacity <= 0) return 0;
  int32_t filled = 0;
  for (int32_t i = 0; i < count && filled < capacity; ++i) {
    const dvh_display_facts_t &f = facts[i];
    if (!f.bounds_read) continue;
    dvh_monitor_t &m = monitors[filled];
    m = dvh_monitor_t{};
    m.display_id = f.display_id;
    m.left = f.x, m.top = f.y, m.right = f.x + f.width, m.bottom = f.y + f.height;
    if (f.usable_read) {
      m.usable_left = f.usable_x, m.usable_top = f.usable_y;
      m.usable_right = f.usable_x + f.usable_width, m.usable_bottom = f.usable_y + f.usable_height;
    } else {
      m.usable_left = m.left, m.usable_top = m.top, m.usable_right = m.right, m.usable_bottom = m.bottom;
    }
    m.primary = f.display_id == primary_id;
    // The number follows the records filled, not the index in facts: if the first of three
    // displays has no bounds, the other two become DISPLAY1 and DISPLAY2.
    std::snprintf(m.label, sizeof m.label, "DISPLAY%d", filled + 1);
    std::snprintf(m.name, sizeof m.name, "%s", f.name ? f.name : "");
    ++filled;
  }
  // The primary display goes first; the ones before it keep their order (and their labels).
  for (int32_t i = 1; i < filled; ++i) {
    if (!monitors[i].primary) continue;
    // Rotating moves whole records, so with the third one primary, DISPLAY1, DISPLAY2, DISPLAY3
    // becomes DISPLAY3, DISPLAY1, DISPLAY2.
    std::rotate(monitors, monitors + i, monitors + i + 1);
    break;
  }
  return filled;
}

int32_t dvh_list_monitors(dvh_monitor_t *monitors, int32_t capacity) {
  if (!monitors || capacity <= 0) return 0;
  int count = 0;
  SDL_DisplayID *ids = SDL_GetDisplays(&count);
  if (!ids) return 0;
  const SDL_DisplayID primary = SDL_GetPrimaryDisplay();
  std::vector<dvh_display_facts_t> facts(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    dvh_display_facts_t &f = facts[static_cast<size_t>(i)];
    f.display_id = ids[i];
    f.name = SDL_GetDisplayName(ids[i]);  // SDL keeps the text with the display
    SDL_Rect r;
    if ((f.bounds_read = SDL_GetDisplayBounds(ids[i], &r)))
      f.x = r.x, f.y = r.y, f.width = r.w, f.height = r.h;
    if ((f.usable_read = SDL_GetDisplayUsableBounds(ids[i], &r)))
      f.usable_x = r.x, f.usable_y = r.y, f.usable_width = r.w, f.usable_height = r.h;
  }
  const int32_t filled = dvh_monitors_build(facts.data(), count, primary, monitors, capacity);
  SDL_free(ids);
  return filled;
}

int32_t dvh_find_monitor(int32_t number, dvh_monitor_t *monitor) {
  dvh_monitor_t list[DVH_MONITOR_LIST_MAX];
  const int32_t count = dvh_list_monitors(list, DVH_MONITOR_LIST_MAX);
  if (count <= 0) return 0;
  // A null monitor only asks whether a display can be listed.
  if (monitor) *monitor = list[dvh_monitor_index(number, count)];
  return 1;
}

void dvh_gpu_assign_labels(dvh_gpu_t *gpus, int32_t count) {
  // A negative count would turn into a huge size_t in the cast.
  if (count > 0) dvh_gpu_label_records(gpus, static_cast<size_t>(count));
}

int32_t dvh_gpu_find(const dvh_gpu_t *gpus, int32_t count, const char *label) {
  if (!gpus || !label || !label[0]) return -1;
  for (int32_t i = 0; i < count; ++i)
    if (gpus[i].label[0] && std::strcmp(gpus[i].label, label) == 0) return i;
  return -1;
}

int32_t dvh_gpu_resolve(const dvh_gpu_t *gpus, int32_t count, const char *request) {
  if (!gpus || count <= 0) return -1;
  // A null or empty request finds nothing here and so takes the first labelled device below.
  const int32_t found = dvh_gpu_find(gpus, count, request);
  if (found >= 0) return found;
  for (int32_t i = 0; i < count; ++i)
    if (gpus[i].label[0]) return i;
  return -1;
}
