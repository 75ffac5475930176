// The producer's loop: once per pacer period it measures the device queue, ticks the pacer,
// queues the silence and the mix the pacer asks for and sleeps until the next deadline. It
// reaches the clock, the sleep, the device stream and the log only through audio_producer_io_t,
// so the same loop runs on SDL3 and on a test's fake clock and stream.
#pragma once

#include <stdint.h>

#include "audio_mixer.h"
#include "audio_pacer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { AUDIO_PRODUCER_CHUNK = 1024 };  // frames per put

typedef struct audio_producer_io_t {
  void *user;
  int64_t (*now_ns)(void *user);             // a monotonic clock
  void (*sleep_ns)(void *user, int64_t ns);  // a precise delay
  int (*running)(void *user);                // the loop goes on while this says 1
  void (*lock)(void *user);                  // the pacer mutex
  void (*unlock)(void *user);
  int64_t (*queued)(void *user);  // bytes queued in the device stream (negative is 0)
  void (*clear)(void *user);      // drops what the device stream holds
  int (*put)(void *user, const void *data, uint32_t bytes);  // 1 when the stream took it
  void (*log)(void *user, const char *reason, const char *report);
} audio_producer_io_t;

typedef struct audio_producer {
  const audio_producer_io_t *io;
  audio_pacer *pacer;
  audio_mixer *mixer;
  uint32_t stats_logging;  // DVH_AUDIO_STATS: a line every 5 s instead of trouble every 30 s
  uint64_t logged_underruns;
  uint64_t logged_drops;
  int64_t last_log_ns;
  float buffer[2 * AUDIO_PRODUCER_CHUNK];
} audio_producer;

// One pass of the loop without its sleep; the wake-up time the pacer asked for.
int64_t audio_producer_tick(audio_producer *producer);
// The loop: ticks and sleeps while io->running says so.
void audio_producer_run(audio_producer *producer);
// Logs the pacer's report with a reason and remembers its trouble counts; call under the pacer lock.
void audio_producer_log(audio_producer *producer, const char *reason);
// 1 when DVH_AUDIO_STATS's value turns statistics logging on (set, not empty, not starting with '0').
int audio_stats_requested(const char *value);

#ifdef __cplusplus
}
#endif
