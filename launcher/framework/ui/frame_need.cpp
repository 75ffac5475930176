/*
 * Merges the asks between two takes into one record: the soonest time wins, and regions join into
 * one bounding box.
 */
#include "frame_need.h"

#include <algorithm>

namespace zel {
namespace {

// Main thread only, as every Dear ImGui call.
FrameNeed s_need;

void Ask(double seconds) {
  seconds = std::max(seconds, 0.0);
  s_need.within = s_need.within < 0 ? seconds : std::min(s_need.within, seconds);
}

}  // namespace

void NeedFrameWithin(double seconds) {
  Ask(seconds);
  // Holds until the next take; later region asks can then only shorten the time.
  s_need.region_only = false;
}

void NeedRegionWithin(double seconds, ImVec2 min, ImVec2 max) {
  // Read before Ask sets `within`, or the first region would merge with the default 0,0 corners.
  const bool first = s_need.within < 0;
  Ask(seconds);
  if (!s_need.region_only) return;
  if (first) {
    s_need.min = min;
    s_need.max = max;
    return;
  }
  s_need.min = ImVec2(std::min(s_need.min.x, min.x), std::min(s_need.min.y, min.y));
  s_need.max = ImVec2(std::max(s_need.max.x, max.x), std::max(s_need.max.y, max.y));
}

FrameNeed TakeFrameNeed() {
  const FrameNeed need = s_need;
  s_need = FrameNeed{};
  return need;
}

}  // namespace zel
