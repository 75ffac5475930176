/*
 * Rebuilds a window rectangle from settings, works out the opening geometry from it, and decides
 * when a changed rectangle is due for writing. A placement from ReadPlacement fits both PlanWindow
 * and PlacementTracker::Start; Observe and Flush then hand back placements that PlacementValues
 * turns into settings text. The tracker must be started before it observes, since Start sets the
 * baseline that later states are compared with. Sizes are computed in 64 bits because the
 * difference of two 32-bit edges can exceed 32 bits.
 */
#include "window_placement.h"

#include <algorithm>
#include <cstdint>

#include "launcher_settings.h"

namespace dvh {

namespace {

// Extents in 64 bits: the edges are any 32-bit values a damaged file gives.
int64_t Extent(int32_t from, int32_t to) {
  return int64_t(to) - int64_t(from);
}

}  // namespace

// With near 2147483647 and size 800 the sum does not fit, so near comes back and the side has
// length 0, which PlacementWorthSaving rejects. A negative size gives a far edge before near,
// rejected the same way.
int32_t FarEdge(int32_t near, int64_t size) {
  const int64_t far = int64_t(near) + size;
  return far < INT32_MIN || far > INT32_MAX ? near : int32_t(far);
}

bool PlacementWorthSaving(const WindowPlacement &p) {
  return Extent(p.left, p.right) >= 320 && Extent(p.top, p.bottom) >= 240;
}

template <class Store>
WindowPlacement ReadPlacement(const Store &store) {
  WindowPlacement p;
  p.left = store.GetInt("launcher_x", 0);
  p.top = store.GetInt("launcher_y", 0);
  p.right = FarEdge(p.left, store.GetInt("launcher_width", 0));
  p.bottom = FarEdge(p.top, store.GetInt("launcher_height", 0));
  p.maximized = store.GetBool("launcher_maximized", false);
  p.fullscreen = store.GetBool("launcher_fullscreen", false);
  return p;
}
// The template's body is in this source file, so a further store type needs its own line here
// before other files can link to it.
template WindowPlacement ReadPlacement<LauncherSettings>(const LauncherSettings &);
template WindowPlacement ReadPlacement<zel::SettingsStore>(const zel::SettingsStore &);

// Stores sizes, not far edges: left 100 and right 900 are written as x 100 and width 800, from
// which ReadPlacement gets 900 again.
zel::SettingsMap PlacementValues(const WindowPlacement &p) {
  return {{"launcher_x", std::to_string(p.left)},
          {"launcher_y", std::to_string(p.top)},
          {"launcher_width", std::to_string(Extent(p.left, p.right))},
          {"launcher_height", std::to_string(Extent(p.top, p.bottom))},
          {"launcher_maximized", p.maximized ? "1" : "0"},
          {"launcher_fullscreen", p.fullscreen ? "1" : "0"}};
}

// With no opening placement both records stay invalid. The first observation then becomes the
// baseline in Observe, so a window left at its default size is not written.
void PlacementTracker::Start(const std::optional<WindowPlacement> &opened) {
  saved = candidate = opened.value_or(WindowPlacement{});
  saved_valid = candidate_valid = opened.has_value();
  candidate_time = 0;
}

std::optional<WindowPlacement> PlacementTracker::Observe(const WindowPlacement &state, bool minimized,
                                                         bool fullscreen, double now) {
  // Before the first candidate this is an empty rectangle, so a window first seen maximized is not
  // worth saving until it has been seen in its normal state.
  const WindowPlacement last = candidate_valid ? candidate : WindowPlacement{};
  WindowPlacement o;
  if (fullscreen) {
    o = last;
    o.fullscreen = true;
  } else {
    // A maximized or minimized window keeps the last normal rectangle.
    o = minimized || state.maximized ? last : state;
    o.maximized = state.maximized;
    o.fullscreen = false;
  }
  if (!saved_valid) {
    saved = o;
    saved_valid = true;
  }
  // Each change restarts the clock, so a drag writes nothing while it lasts. Changes at 10.0 and
  // 10.25 make 10.75 the earliest time for an answer.
  if (!candidate_valid || !(o == candidate)) {
    candidate = o;
    candidate_valid = true;
    candidate_time = now;
  }
  // A window moved back to the saved rectangle in time has nothing to write. The placement counts
  // as saved once it is returned, so a caller that fails to store it is not offered it again.
  if (candidate_valid && !(candidate == saved) && PlacementWorthSaving(candidate) &&
      now - candidate_time >= 0.5) {
    saved = candidate;
    return candidate;
  }
  return std::nullopt;
}

// Skips the half-second wait, so a move made just before closing is not lost.
std::optional<WindowPlacement> PlacementTracker::Flush() {
  if (!candidate_valid || (saved_valid && candidate == saved) || !PlacementWorthSaving(candidate))
    return std::nullopt;
  saved = candidate;
  saved_valid = true;
  return candidate;
}

WindowPlan PlanWindow(const std::vector<DisplayArea> &displays, std::int32_t width, std::int32_t height,
                      std::int32_t min_width, std::int32_t min_height,
                      const std::optional<WindowPlacement> &saved,
                      const std::function<std::uint32_t(std::int32_t, std::int32_t)> &display_at) {
  WindowPlan plan;
  bool visible = false;
  // A rectangle wider or higher than 32 bits hold cannot be made at its size.
  const bool fits = saved && Extent(saved->left, saved->right) <= INT32_MAX &&
                    Extent(saved->top, saved->bottom) <= INT32_MAX;
  if (fits && PlacementWorthSaving(*saved)) {
    for (const DisplayArea &d : displays) {
      // In 64 bits: a damaged file's edges and a display's far edge reach past 32 bits.
      const int64_t right = int64_t(d.usable_x) + d.usable_width;
      const int64_t bottom = int64_t(d.usable_y) + d.usable_height;
      // The overlap must lie within a single display. With a usable area from 0 to 1920, a window
      // from 1850 to 2650 shows 70 across and is rejected, while one starting at 1800 shows 120
      // and passes. A negative result means the two do not touch.
      const int64_t across = std::min<int64_t>(saved->right, right) - std::max(saved->left, d.usable_x);
      const int64_t down = std::min<int64_t>(saved->bottom, bottom) - std::max(saved->top, d.usable_y);
      if (across >= 100 && down >= 50) visible = true;
    }
  }
  if (visible) {
    plan.placement = saved;
    // The centre is summed in 64 bits, as two large edges can overflow 32. An id that matches no
    // display leaves the index at 0, the first display.
    const std::uint32_t id =
        display_at ? display_at(static_cast<std::int32_t>((int64_t(saved->left) + saved->right) / 2),
                                static_cast<std::int32_t>((int64_t(saved->top) + saved->bottom) / 2))
                   : 0;
    for (std::size_t i = 0; i < displays.size(); ++i)
      if (displays[i].id == id) {
        plan.display = i;
        break;
      }
    plan.x = saved->left;
    plan.y = saved->top;
    plan.width = static_cast<std::int32_t>(Extent(saved->left, saved->right));
    plan.height = static_cast<std::int32_t>(Extent(saved->top, saved->bottom));
  } else {
    const DisplayArea &d = displays.front();
    plan.centred = true;
    // A width of 1000 at scale 1.5 becomes 1500, and a usable width of 1600 caps it at 1440. An
    // unknown usable area of 0 skips the cap, which would otherwise shrink the window to nothing.
    plan.width = static_cast<std::int32_t>(width * d.scale);
    plan.height = static_cast<std::int32_t>(height * d.scale);
    if (d.usable_width > 0 && d.usable_height > 0) {
      plan.width = std::min(plan.width, static_cast<std::int32_t>(d.usable_width * 0.9));
      plan.height = std::min(plan.height, static_cast<std::int32_t>(d.usable_height * 0.9));
    }
  }
  plan.scale = displays[plan.display].scale;
  // The cap keeps the minimum from exceeding the window: 800 at scale 1.5 is 1200, but a saved
  // window 1000 wide lowers it to 1000.
  plan.min_width = std::min(static_cast<std::int32_t>(min_width * plan.scale), plan.width);
  plan.min_height = std::min(static_cast<std::int32_t>(min_height * plan.scale), plan.height);
  return plan;
}

}  // namespace dvh
