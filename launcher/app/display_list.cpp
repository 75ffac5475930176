/*
 * Copies what SDL reports about each display into plain records, then moves the primary one to the
 * front. Each failed query falls back on its own, so a display is kept even when SDL cannot give
 * its name, bounds or scale.
 */
#include "display_list.h"

#include <SDL3/SDL.h>

#include <algorithm>

namespace dvh {

namespace display_detail {
float KeptScale(float scale) {
  return scale > 0 ? scale : 1.0f;
}
std::vector<Display> PrimaryFirst(std::vector<Display> displays) {
  std::stable_partition(displays.begin(), displays.end(), [](const Display &d) { return d.primary; });
  return displays;
}
}  // namespace display_detail

std::vector<Display> ListDisplays() {
  std::vector<Display> out;
  int count = 0;
  SDL_DisplayID *ids = SDL_GetDisplays(&count);
  if (!ids) return out;
  const SDL_DisplayID primary = SDL_GetPrimaryDisplay();
  for (int i = 0; i < count; ++i) {
    Display d;
    d.id = ids[i];
    const char *name = SDL_GetDisplayName(ids[i]);
    d.name = name ? name : "";
    SDL_Rect r{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(ids[i], &r)) d.bounds = {r.x, r.y, r.w, r.h};
    SDL_Rect u{0, 0, 0, 0};
    d.usable = SDL_GetDisplayUsableBounds(ids[i], &u) ? DisplayRect{u.x, u.y, u.w, u.h} : d.bounds;
    d.scale = display_detail::KeptScale(SDL_GetDisplayContentScale(ids[i]));
    d.primary = ids[i] == primary;
    out.push_back(std::move(d));
  }
  // The array of ids belongs to the caller; the records hold copies, so it can go now.
  SDL_free(ids);
  return display_detail::PrimaryFirst(std::move(out));
}

}  // namespace dvh
