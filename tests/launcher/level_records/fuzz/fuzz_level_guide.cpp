// Fuzz target: the level guide derived from a world of the fuzzer's bytes, as the package store
// derives it from a level's opened world. Whatever the world, the guide keeps its shape (a map
// with no reason or a reason with no runs, a grid of at most 640 by 256 cells with sorted runs
// inside it, lists within their limit, objectives by ascending hint with at most two sorted
// targets) and the game's own reader takes its record with the same counts and objectives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dvh_groff.h"
#include "level_guide.h"
// The game's reader of the record, whose header shares the builder's header's name.
#include "../../../../src/host/tools/level_guide.h"

namespace {

void CheckShape(const dvh::LevelGuide &g) {
  if (g.has_map != g.why_no_map.empty()) std::abort();
  if (!g.has_map && !g.runs.empty()) std::abort();
  if (g.runs.size() > dvh::kGuideMostItems || g.landmarks.size() > dvh::kGuideMostItems ||
      g.vehicles.size() > dvh::kGuideMostItems)
    std::abort();
  if (g.has_map && (g.columns < 1 || g.columns > 640 || g.rows != 256)) std::abort();
  for (std::size_t i = 0; i < g.runs.size(); ++i) {
    const dvh::GuideRun &r = g.runs[i];
    if (r.length < 1 || r.column < 0 || r.column + r.length > g.columns || r.row < 0 || r.row >= g.rows ||
        (r.kind != 1 && r.kind != 2))
      std::abort();
    if (i) {
      const dvh::GuideRun &p = g.runs[i - 1];
      if (p.row > r.row ||
          (p.row == r.row && (p.kind > r.kind || (p.kind == r.kind && p.column >= r.column))))
        std::abort();
    }
  }
  for (const dvh::GuideLandmark &l : g.landmarks)
    if (l.kind < 0 || l.kind > 3) std::abort();
  for (const dvh::GuideVehicle &v : g.vehicles)
    if (v.kind < 0 || v.kind > 2) std::abort();
  for (std::size_t i = 0; i < g.objectives.size(); ++i) {
    const dvh::GuideObjective &o = g.objectives[i];
    if (o.targets.size() > 2 || (o.targets.size() == 2 && !(o.targets[0] < o.targets[1]))) std::abort();
    if (i && g.objectives[i - 1].hint >= o.hint) std::abort();
  }
}

void CheckRecord(const dvh::LevelGuide &g, bool world_of_game) {
  const std::string text = dvh::LevelGuideText(g, "FUZZ.GRF", world_of_game);
  level_guide_t read{};
  if (level_guide_parse(text.c_str(), &read) != 1) std::abort();
  if (read.world_is_game != (world_of_game ? 1 : 0)) std::abort();
  if (read.map_usable != (g.has_map ? 1 : 0)) std::abort();
  // Without a map the record carries the reason alone, whatever landmarks or vehicles were found.
  if (!g.has_map && (read.map.landmark_count || read.map.vehicle_count)) std::abort();
  if (read.map_usable &&
      (read.map.run_count != g.runs.size() || read.map.landmark_count != g.landmarks.size() ||
       read.map.vehicle_count != g.vehicles.size() || read.map.cols != g.columns || read.map.rows != g.rows))
    std::abort();
  const std::size_t objectives = std::min<std::size_t>(g.objectives.size(), LG_OBJECTIVES);
  if (read.objective_count != static_cast<std::int32_t>(objectives)) std::abort();
  for (std::size_t i = 0; i < objectives; ++i)
    if (read.objective_ids[i] != g.objectives[i].hint) std::abort();
  level_guide_free(&read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char error[128];
  dvh_groff *world = dvh_groff_open("fuzz.grf", data, size, error, sizeof error);
  if (!world) return 0;
  const dvh::LevelGuide guide = dvh::BuildLevelGuide(world);
  CheckShape(guide);
  CheckRecord(guide, size % 2 == 0);
  dvh_groff_close(world);
  return 0;
}
