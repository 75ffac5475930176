/*
 * Keeps a run count and a nanosecond total for each section in one shared table that is zero at
 * program start. A caller takes a start time, does its work and hands the time back with a section
 * number, and the readers turn the totals into milliseconds and counts. Section numbers index the
 * arrays directly, so they must lie in 0..10.
 */
#include "frame_timers.h"

#include <time.h>

#include <atomic>

namespace {

struct Timers {
  std::atomic<uint64_t> calls[PERF_SECTIONS];
  std::atomic<uint64_t> ticks[PERF_SECTIONS];
};
Timers s;

const char *const kNames[PERF_SECTIONS] = {
    "UI loop (gamepad, overlay, debug menu, CE)",
    "objectives state",
    "minimap state",
    "cheats state",
    "HUD/debug overlay draw (minimap, compass, hints, panels)",
    "AI system (CAISystem::Process, brains thinking)",
    "terrain preparation (CQuadRootTIN::Update)",
    "CPU polygons (DrawPolygon: setup, walkers, spans, Locks)",
    "texture management (UploadPolygonArray)",
    "physics: Edda's skeleton step (Pelvic_IDOF)",
    "physics: dinosaurs' skeleton steps (Pelvic_IDOF)",
};

}  // namespace

extern "C" {

uint64_t perf_section_begin(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

void perf_section_end(int32_t section, uint64_t start) {
  const uint64_t now = perf_section_begin();
  // Relaxed order is enough, as each counter stands alone; a reader may see the new time before
  // the new count.
  s.ticks[section].fetch_add(now - start, std::memory_order_relaxed);
  s.calls[section].fetch_add(1, std::memory_order_relaxed);
}

void perf_section_commit(int32_t section, uint64_t start, uint64_t end) {
  // Load and store are separate steps, so a second thread adding to the same section between them
  // would have its addition lost.
  s.ticks[section].store(s.ticks[section].load(std::memory_order_relaxed) + (end - start),
                         std::memory_order_relaxed);
  s.calls[section].store(s.calls[section].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

double perf_section_total_ms(int32_t section) {
  // Nanoseconds to milliseconds: 2500000 gives 2.5.
  return double(s.ticks[section].load(std::memory_order_relaxed)) / 1000000.0;
}

uint64_t perf_section_calls(int32_t section) {
  return s.calls[section].load(std::memory_order_relaxed);
}

const char *perf_section_name(int32_t section) {
  return kNames[section];
}

}  // extern "C"
