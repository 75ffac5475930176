// Ours and a peer timed in turns inside one benchmark row. Rows of their own run seconds or
// minutes apart, and on a shared machine its other tenants change the speed of both by more than
// the difference between them; in turns, a batch of each at a time, the drifts fall on both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>
#include <vector>

namespace bench {

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  if (values.size() % 2) return values[mid];
  const double upper = values[mid];
  return (upper + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid))) / 2;
}

// Calls run with the stack lowered by offset bytes. Where a run's stack lands inside a page decides
// which of its stack accesses the processor takes for stores to the heap data they share the page
// offset with, and the system picks a new stack offset for every process; moving it for every
// iteration spreads each side over every offset instead of leaving a process with one lucky or
// unlucky placement for all its rows.
template <class Run>
[[gnu::noinline]] auto AtStackOffset(size_t offset, Run &&run) {
  char *pad = static_cast<char *>(__builtin_alloca(offset + 16));
  asm volatile("" : : "r"(pad) : "memory");
  return run();
}

// Runs ours and peer once each, then in turns: each iteration one batch of each, the one that
// goes first turned every iteration. A batch holds enough runs of ours to take about batch_time
// (one run of each at the least), so that a short run is timed warm and not a clock reading; a
// run that answers a double gives its own seconds instead of being timed whole.
// The row's manual time is a batch of ours; its counters are "ours" and "peer", seconds a run,
// "ratio", the median over the iterations of ours over the peer's time, and "batch". A median of
// pairs, not a ratio of sums: a shared machine changes speed by a third for seconds at a time, and
// an iteration whose two turns straddle such a change is an outlier the median leaves out, where a
// sum over a few long runs takes it in whole. Use with UseManualTime().
// next() is called after every iteration, when both sides have run: a row whose sides move to
// other data for the next one (other places in the heap) keeps each batch on the same data.
template <class Ours, class Peer, class Next>
void PairedMoving(benchmark::State &state, Ours &&ours, Peer &&peer, Next &&next, double batch_time = 2e-3) {
  using clock = std::chrono::steady_clock;
  const auto timed_here = [](auto &run, int64_t n) {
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
  // Both sides of an iteration at one stack offset, the next iteration 97 lines of 16 bytes on:
  // every offset of a page in 256 iterations.
  size_t offset = 0;
  const auto timed = [&](auto &run, int64_t n) {
    return AtStackOffset(offset, [&] { return timed_here(run, n); });
  };
  timed(peer, 1);
  const double once = timed(ours, 1);
  const int64_t batch = std::max<int64_t>(1, std::llround(batch_time / std::max(once, 1e-9)));
  double ours_total = 0, peer_total = 0;
  std::vector<double> ratios;
  ratios.reserve(static_cast<size_t>(std::min<benchmark::IterationCount>(state.max_iterations, 1 << 16)));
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
    offset = (offset + 97 * 16) % 4096;
    next();
    ours_total += a;
    peer_total += b;
    if (b > 0) ratios.push_back(a / b);
    state.SetIterationTime(a);
  }
  const double runs = static_cast<double>(state.iterations()) * static_cast<double>(batch);
  state.counters["ours"] = ours_total / runs;
  state.counters["peer"] = peer_total / runs;
  state.counters["ratio"] = Median(ratios);
  state.counters["batch"] = static_cast<double>(batch);
}

template <class Ours, class Peer>
void Paired(benchmark::State &state, Ours &&ours, Peer &&peer, double batch_time = 2e-3) {
  PairedMoving(
      state, ours, peer, [] {}, batch_time);
}

}  // namespace bench
