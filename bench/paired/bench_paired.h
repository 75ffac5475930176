// Ours and a peer timed in turns inside one benchmark row. Rows of their own run seconds or
// minutes apart, and on a shared machine its other tenants change the speed of both by more than
// the difference between them; in turns, a batch of each at a time, the drifts fall on both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>

namespace bench {

// Runs ours and peer once each, then in turns: each iteration one batch of each, the one that
// goes first turned every iteration. A batch holds enough runs of ours to take about batch_time
// (one run of each at the least), so that a short run is timed warm and not a clock reading; a
// run that answers a double gives its own seconds instead of being timed whole.
// The row's manual time is a batch of ours; its counters are "ours" and "peer", seconds a run,
// "ratio", ours over the peer's time summed over the row, and "batch". Use with UseManualTime().
template <class Ours, class Peer>
void Paired(benchmark::State &state, Ours &&ours, Peer &&peer, double batch_time = 2e-3) {
  using clock = std::chrono::steady_clock;
  const auto timed = [](auto &run, int64_t n) {
    // A run that answers a double has timed itself: it leaves out work around it, such as making
    // and closing what it runs in.
    if constexpr (std::is_same_v<decltype(run()), double>) {
      double seconds = 0;
      for (int64_t i = 0; i < n; ++i) seconds += run();
      return seconds;
    } else {
      const clock::time_point start = clock::now();
      for (int64_t i = 0; i < n; ++i) run();
      return std::chrono::duration<double>(clock::now() - start).count();
    }
  };
  timed(peer, 1);
  const double once = timed(ours, 1);
  const int64_t batch = std::max<int64_t>(1, std::llround(batch_time / std::max(once, 1e-9)));
  double ours_total = 0, peer_total = 0;
  bool ours_first = true;
  for (auto _ : state) {
    double a, b;
    if (ours_first) {
      a = timed(ours, batch);
      b = timed(peer, batch);
    } else {
      b = timed(peer, batch);
      a = timed(ours, batch);
    }
    ours_first = !ours_first;
    ours_total += a;
    peer_total += b;
    state.SetIterationTime(a);
  }
  const double runs = static_cast<double>(state.iterations()) * static_cast<double>(batch);
  state.counters["ours"] = ours_total / runs;
  state.counters["peer"] = peer_total / runs;
  state.counters["ratio"] = peer_total > 0 ? ours_total / peer_total : 0;
  state.counters["batch"] = static_cast<double>(batch);
}

}  // namespace bench
