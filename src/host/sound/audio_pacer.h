// The pacer: pure arithmetic that keeps the audio queued in the device stream near a target of
// a few periods. Each tick it says how much silence to queue (after an underrun, raising the
// target), whether to drop a backlog that has grown too long, how much to mix, and when to wake
// next (nudged by windows of 32 ticks). The caller supplies the clock and the locking.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  AUDIO_PACER_POLICY = 1,
  AUDIO_PACER_MIN_TARGET = 2,
  AUDIO_PACER_MAX_TARGET = 8,
  AUDIO_PACER_BACKLOG_EXTRA = 5,  // periods above the highest target before a backlog drop
  AUDIO_PACER_WINDOW = 32,        // ticks per window
  AUDIO_PACER_WARMUP = 4,         // ticks
  AUDIO_PACER_STABLE_WINDOWS = 160,
};

typedef struct audio_pacer_stats_t {
  uint64_t wakeups;
  uint64_t underruns;
  uint64_t backlog_drops;
  uint64_t frames_dropped;
  uint64_t stalls;
  uint64_t silence_frames;
  uint64_t frames_mixed;
  int64_t longest_gap_ns;
  uint32_t queued_min;  // 0xFFFFFFFF until measured
  uint32_t queued_max;
  uint32_t target;
  uint32_t target_max;
} audio_pacer_stats_t;

typedef struct audio_pacer {
  uint32_t rate;
  uint32_t frame_bytes;
  uint32_t period;
  int64_t period_ns;
  uint32_t target;  // periods, 2..8
  uint32_t started;
  int64_t deadline;
  int64_t last_tick;
  int64_t correction;
  uint32_t warmup;
  uint32_t window_ticks;
  uint32_t window_min;
  uint32_t window_underruns;
  uint32_t stable_windows;
  audio_pacer_stats_t stats;
} audio_pacer;

typedef struct audio_pacer_step_t {
  uint32_t drop_backlog;
  uint32_t silence_frames;
  uint32_t mix_frames;
  int64_t wake_ns;
} audio_pacer_step_t;

// Of 64..4096 (powers of two), the one nearest 11.6 ms of frames by ratio; the smaller on a tie.
uint32_t audio_pacer_period_frames(uint32_t rate);
// Zeroes the record; rate 0 means 22,050, frame_bytes 0 means 8.
void audio_pacer_init(audio_pacer *pacer, uint32_t rate, uint32_t frame_bytes);
// A new rate (0 ignored): the next tick starts afresh; target and statistics stay.
void audio_pacer_set_rate(audio_pacer *pacer, uint32_t rate);
// 13 periods: above this much queued the backlog is dropped.
uint32_t audio_pacer_queue_limit_bytes(const audio_pacer *pacer);
double audio_pacer_bytes_to_ms(const audio_pacer *pacer, uint64_t bytes);
audio_pacer_step_t audio_pacer_tick(audio_pacer *pacer, int64_t now_ns, uint32_t queued_bytes);
// The statistics line ("queue target %u periods (...)...").
void audio_pacer_report(const audio_pacer *pacer, char *text, uint32_t size);

#ifdef __cplusplus
}
#endif
