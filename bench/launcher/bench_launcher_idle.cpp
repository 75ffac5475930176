// The launcher's whole loop left on its Play page with no input, on the X display given (run it
// under xvfb-run -a -s "-screen 0 1280x1024x24", with VK_ICD_FILENAMES naming lavapipe), once
// resting and once drawing every frame whole at 60 a second, in turns within one row for each
// renderer: the process's CPU time per second of wall time over a fixed span after a settling
// time, as a fraction of one core ("rest", "flat") and rest over flat ("ratio"). The goal: "rest"
// at most 0.10 with the software renderer at 1152x720.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>

#include "launcher_app.h"
#include "launcher_app_fixture.h"

namespace {

constexpr double kSettleSeconds = 2.0;  // the window's first events and the update check end
constexpr double kSpanSeconds = 5.0;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Measured {
  double cpu_per_wall = -1;
  int frames = 0;
};

// One run of the launcher: its CPU per wall second over the span.
Measured IdleRun(const char *renderer, bool flat_out) {
  launcher_test::Folders folders;
  launcher_test::MakeReadyEdition(folders.game, "en-116");
  WriteFile(folders.settings,
            "settings_version = 3\nlauncher_x = 0\nlauncher_y = 0\nlauncher_width = 1152\n"
            "launcher_height = 720\n");
  dvh_launcher_config_t config = folders.Config();
  config.launcher_renderer = renderer;
  dvh::LauncherRunHooks hooks;
  hooks.flat_out = flat_out;
  hooks.show_error = [](const char *, const char *) {};
  using clock = std::chrono::steady_clock;
  clock::time_point first, span_start;
  double cpu_start = 0;
  bool started = false, spanning = false, quit = false;
  Measured m;
  hooks.each_frame = [&](dvh::LauncherApp &, int frame) {
    const clock::time_point now = clock::now();
    if (frame == 1) first = now;
    const double since = std::chrono::duration<double>(now - first).count();
    if (!started && since >= kSettleSeconds) {
      started = spanning = true;
      span_start = now;
      cpu_start = ProcessCpuSeconds();
    }
    if (spanning) ++m.frames;
    const double span = std::chrono::duration<double>(now - span_start).count();
    if (spanning && span >= kSpanSeconds && !quit) {
      m.cpu_per_wall = (ProcessCpuSeconds() - cpu_start) / span;
      quit = true;
      SDL_Event event{};
      event.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&event);
    }
  };
  dvh::RunLauncher(config, hooks);
  return m;
}

void BM_LauncherIdle(benchmark::State &state, const char *renderer) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X display (xvfb-run)");
    return;
  }
  double rest = 0, flat = 0;
  int rest_frames = 0, flat_frames = 0, runs = 0;
  bool rest_first = true;
  for (auto _ : state) {
    Measured a, b;
    if (rest_first) {
      a = IdleRun(renderer, false);
      b = IdleRun(renderer, true);
    } else {
      b = IdleRun(renderer, true);
      a = IdleRun(renderer, false);
    }
    rest_first = !rest_first;
    if (a.cpu_per_wall < 0 || b.cpu_per_wall < 0) {
      state.SkipWithError("the launcher did not run its span");
      return;
    }
    rest += a.cpu_per_wall;
    flat += b.cpu_per_wall;
    rest_frames += a.frames;
    flat_frames += b.frames;
    ++runs;
  }
  state.counters["rest"] = rest / runs;
  state.counters["flat"] = flat / runs;
  state.counters["ratio"] = flat > 0 ? rest / flat : 0;
  state.counters["rest_fps"] = rest_frames / (runs * kSpanSeconds);
  state.counters["flat_fps"] = flat_frames / (runs * kSpanSeconds);
}

BENCHMARK_CAPTURE(BM_LauncherIdle, software, "software")->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_LauncherIdle, auto, "auto") -> Iterations(2) -> Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
