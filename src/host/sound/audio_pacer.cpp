/*
 * Decides, once per tick, what a producer should add to an audio queue and when it should come
 * back. A tick first settles the schedule, then judges the queued bytes (backlog, warm-up or
 * underrun), then updates a window that trims the wake interval and may lower the target. All
 * state lives in the caller's audio_pacer, which must be initialised before the first tick. The
 * returned step is only advice: the caller does the clearing, queueing and sleeping.
 */
#include "audio_pacer.h"

#include <cstdio>
#include <cstring>

namespace {

void set_period(audio_pacer *p) {
  p->period = audio_pacer_period_frames(p->rate);
  p->period_ns = int64_t(p->period) * 1000000000LL / int64_t(p->rate);
}

// Silence that fills the queue up to the target; the queue then counts as full.
void refill(audio_pacer *p, audio_pacer_step_t &step, uint32_t &queued, uint32_t pb) {
  step.silence_frames = (p->target * pb - queued) / p->frame_bytes;
  p->stats.silence_frames += step.silence_frames;
  queued = p->target * pb;
}

}  // namespace

extern "C" {

// The ratio is taken whichever way is above 1, so too long and too short weigh alike. At 48,000 Hz
// t is 556.8: 512 gives 1.09 and 1024 gives 1.84, so 512 wins.
uint32_t audio_pacer_period_frames(uint32_t rate) {
  const double t = double(rate) * 116.0 / 10000.0;
  uint32_t best = 64;
  double best_ratio = 0;
  for (uint32_t c = 64; c <= 4096; c *= 2) {
    const double a = double(c) / t, b = t / double(c);
    const double ratio = a > b ? a : b;
    if (c == 64 || ratio < best_ratio) {
      best = c;
      best_ratio = ratio;
    }
  }
  return best;
}

void audio_pacer_init(audio_pacer *pacer, uint32_t rate, uint32_t frame_bytes) {
  std::memset(pacer, 0, sizeof *pacer);
  pacer->rate = rate ? rate : 22050;
  pacer->frame_bytes = frame_bytes ? frame_bytes : 8;
  pacer->target = pacer->stats.target = pacer->stats.target_max = AUDIO_PACER_MIN_TARGET;
  // The largest value serves as "not measured", so the first measured queue replaces it.
  pacer->stats.queued_min = 0xFFFFFFFFu;
  set_period(pacer);
}

void audio_pacer_set_rate(audio_pacer *pacer, uint32_t rate) {
  if (rate == 0) return;
  pacer->rate = rate;
  set_period(pacer);
  // Makes the next tick take its own time as the deadline and warm up again, since the old
  // schedule was built on another period length.
  pacer->started = 0;
  pacer->correction = 0;
  pacer->window_ticks = 0;
  pacer->window_underruns = 0;
}

uint32_t audio_pacer_queue_limit_bytes(const audio_pacer *pacer) {
  return (AUDIO_PACER_MAX_TARGET + AUDIO_PACER_BACKLOG_EXTRA) * pacer->period * pacer->frame_bytes;
}

double audio_pacer_bytes_to_ms(const audio_pacer *pacer, uint64_t bytes) {
  return double(bytes) * 1000.0 / (double(pacer->rate) * double(pacer->frame_bytes));
}

audio_pacer_step_t audio_pacer_tick(audio_pacer *p, int64_t now, uint32_t queued) {
  audio_pacer_step_t step{};
  const uint32_t pb = p->period * p->frame_bytes;
  if (!p->started) {
    p->started = 1;
    p->deadline = now;
    p->warmup = AUDIO_PACER_WARMUP;
  } else {
    const int64_t gap = now - p->last_tick;
    if (gap > p->stats.longest_gap_ns) p->stats.longest_gap_ns = gap;
    // Smaller delays keep the old deadline, so the following wake times lie in the past and the
    // missed periods are made up.
    if (p->deadline + 8 * p->period_ns < now) {
      // More than 8 periods late: restart the schedule from now instead of catching up.
      ++p->stats.stalls;
      p->deadline = now;
      p->correction = 0;
      p->window_ticks = 0;
    }
  }
  p->last_tick = now;
  ++p->stats.wakeups;

  bool warmup_path = true;
  if (queued > audio_pacer_queue_limit_bytes(p)) {
    step.drop_backlog = 1;
    ++p->stats.backlog_drops;
    p->stats.frames_dropped += queued / p->frame_bytes;
    // The queue is about to be emptied on purpose, so warm-up keeps the next ticks from counting
    // it as an underrun. This tick already uses one of the four and refills from zero.
    p->warmup = AUDIO_PACER_WARMUP;
    p->window_ticks = 0;
    queued = 0;
  } else {
    if (queued > p->stats.queued_max) p->stats.queued_max = queued;
    if (p->warmup == 0) {
      warmup_path = false;
      if (queued < p->stats.queued_min) p->stats.queued_min = queued;
      if (queued < pb) {
        ++p->stats.underruns;
        ++p->window_underruns;
        // Raised before the refill, so the added silence already reaches the new, higher target.
        if (p->target < AUDIO_PACER_MAX_TARGET) ++p->target;
        if (p->target > p->stats.target_max) p->stats.target_max = p->target;
        p->stable_windows = 0;
        refill(p, step, queued, pb);
      }
    }
  }
  if (warmup_path) {
    if (p->warmup > 0) --p->warmup;
    // During warm-up a short queue is filled as well, but neither the underrun count nor the
    // target changes.
    if (queued < pb) refill(p, step, queued, pb);
  }

  int64_t interval;
  if (p->window_ticks == 0) {
    // The window tracks the lowest queue seen after any refill and before this tick's period is
    // mixed.
    p->window_min = queued;
    p->window_ticks = 1;
    interval = p->period_ns + p->correction;
  } else {
    if (queued < p->window_min) p->window_min = queued;
    if (++p->window_ticks < AUDIO_PACER_WINDOW) {
      interval = p->period_ns + p->correction;
    } else {
      const uint64_t target_bytes = uint64_t(p->target) * pb;
      // Between the target and two periods above it no correction applies. A 32nd of a period on
      // each of 32 ticks shifts the queue by about one period per window.
      if (p->window_min > target_bytes + 2ull * pb)
        p->correction = p->period_ns / 32;  // wake later: the queue drains
      else if (p->window_min < target_bytes)
        p->correction = -p->period_ns / 32;  // wake earlier: the queue fills
      else
        p->correction = 0;
      interval = p->period_ns + p->correction;
      if (p->window_underruns) {
        p->stable_windows = 0;
      } else if (++p->stable_windows >= AUDIO_PACER_STABLE_WINDOWS && p->target > AUDIO_PACER_MIN_TARGET) {
        --p->target;
        p->stable_windows = 0;
      }
      p->window_ticks = 0;
      p->window_underruns = 0;
    }
  }
  p->stats.target = p->target;
  // Added to the previous deadline, not to now, so a late wake-up does not shift the schedule.
  p->deadline += interval;
  p->stats.frames_mixed += p->period;
  step.mix_frames = p->period;
  step.wake_ns = p->deadline;
  return step;
}

void audio_pacer_report(const audio_pacer *p, char *text, uint32_t size) {
  const audio_pacer_stats_t &s = p->stats;
  const double target_ms = audio_pacer_bytes_to_ms(p, uint64_t(p->target) * p->period * p->frame_bytes);
  // Until a tick after warm-up has measured the queue, the minimum prints as 0.0.
  const double min_ms = s.queued_min == 0xFFFFFFFFu ? 0.0 : audio_pacer_bytes_to_ms(p, s.queued_min);
  std::snprintf(
      text, size,
      "queue target %u periods (%.1f ms), peak target %u, queued min %.1f ms max %.1f ms, underruns %lu, "
      "backlog drops %lu (%.0f ms), producer stalls %lu, longest wake-up gap %.1f ms, %lu wake-ups",
      p->target, target_ms, s.target_max, min_ms, audio_pacer_bytes_to_ms(p, s.queued_max),
      static_cast<unsigned long>(s.underruns), static_cast<unsigned long>(s.backlog_drops),
      double(s.frames_dropped) * 1000.0 / double(p->rate), static_cast<unsigned long>(s.stalls),
      double(s.longest_gap_ns) / 1000000.0, static_cast<unsigned long>(s.wakeups));
}

}  // extern "C"
