// What the frame being drawn needs of the next one. A launcher at rest draws only when something
// moves: every drawing that changes with time (a pulse, a spinner, a fading verdict) says here
// how soon it must be drawn again, and the window host takes the record once a frame and waits
// for input until then. A drawing that names its region lets the host draw that region alone.
#pragma once

#include "imgui.h"

namespace zel {

struct FrameNeed {
  // Seconds until the next frame is wanted; a negative value: nothing asked.
  double within = -1;
  // Every ask named a region, and `min`..`max` holds them all.
  bool region_only = true;
  ImVec2 min{0, 0}, max{0, 0};
};

// The whole frame must be drawn again within `seconds` (clamped to 0 or more).
void NeedFrameWithin(double seconds);
// Only `min`..`max` changes; it must be drawn again within `seconds`.
void NeedRegionWithin(double seconds, ImVec2 min, ImVec2 max);
// The asks since the last take (an empty record when none), and forgets them.
FrameNeed TakeFrameNeed();

// The rate every animation of the launcher draws at.
inline constexpr double kAnimationInterval = 1.0 / 60.0;

}  // namespace zel
