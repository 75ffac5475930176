// Where the launcher window opens and how it follows the window: the placement record and its
// six settings keys, the tracker that writes a placement once it has rested for half a second
// (and at close), and the rule that picks the window's display, position and size when it opens.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings_store.h"

namespace dvh {

// The window's outer rectangle in desktop coordinates and its two flags.
struct WindowPlacement {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // right = left + width
  bool maximized = false;
  bool fullscreen = false;
  bool operator==(const WindowPlacement &) const = default;
};

// The far edge of a side `size` long from `near`, or `near` itself (an empty side, which is
// never worth saving) when it would not fit in 32 bits.
std::int32_t FarEdge(std::int32_t near, std::int64_t size);
// Smaller placements than 320 x 240 are never written and never used.
bool PlacementWorthSaving(const WindowPlacement &p);
// "launcher_x", "launcher_y", "launcher_width", "launcher_height", "launcher_maximized",
// "launcher_fullscreen"; missing keys read as 0 and false.
template <class Store>
WindowPlacement ReadPlacement(const Store &store);
// The six keys with their texts (decimal numbers, flags "1" or "0").
zel::SettingsMap PlacementValues(const WindowPlacement &p);

// Follows the window and decides when its placement is written.
struct PlacementTracker {
  WindowPlacement saved;
  bool saved_valid = false;
  WindowPlacement candidate;
  bool candidate_valid = false;
  double candidate_time = 0;

  // Starts from the placement the window was opened with (none for the default size).
  void Start(const std::optional<WindowPlacement> &opened);
  // One observation of the window: its normal rectangle and flags (`minimized`, `fullscreen`)
  // at ImGui time `now`. Answers the placement to write now, once it has rested for 0.5 s.
  std::optional<WindowPlacement> Observe(const WindowPlacement &state, bool minimized, bool fullscreen,
                                         double now);
  // The candidate when it is worth writing and not yet written (taken as written).
  std::optional<WindowPlacement> Flush();
};

// One display as the window rule sees it.
struct DisplayArea {
  std::uint32_t id = 0;
  std::int32_t usable_x = 0, usable_y = 0, usable_width = 0, usable_height = 0;
  float scale = 1;
};

// Where and how large the window opens.
struct WindowPlan {
  std::optional<WindowPlacement> placement;  // the saved placement, when it is used
  std::size_t display = 0;                   // index in the display list
  bool centred = false;                      // centred on that display (the default size)
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::int32_t min_width = 0, min_height = 0;
  float scale = 1;
};

// The saved placement when it is at least 320 x 240, no wider or higher than 32 bits hold, and
// overlaps one display's usable area by 100 x 50, on the display `display_at` names for its
// centre (else the first); otherwise the default size times the first display's scale, capped at
// 90 % of its usable area, centred. The minimum size is scaled the same way and never larger than
// the window. Displays must not be empty.
WindowPlan PlanWindow(const std::vector<DisplayArea> &displays, std::int32_t width, std::int32_t height,
                      std::int32_t min_width, std::int32_t min_height,
                      const std::optional<WindowPlacement> &saved,
                      const std::function<std::uint32_t(std::int32_t, std::int32_t)> &display_at);

}  // namespace dvh
