// What every audio output shares: the driver choice, the start-up line and the producer's loop.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "audio_backend.h"
#include "audio_producer.h"

namespace {

constexpr int64_t kStatsInterval = 5000000000LL, kQuietInterval = 30000000000LL;

// Queues silence or mixed sound in pieces of at most AUDIO_PRODUCER_CHUNK frames, because each
// piece is built in the one shared buffer. A frame is two 4-byte floats, hence n * 8 bytes.
void put_chunks(audio_producer *p, uint32_t frames, bool mix) {
  const audio_producer_io_t *io = p->io;
  while (frames > 0) {
    const uint32_t n = frames < uint32_t(AUDIO_PRODUCER_CHUNK) ? frames : uint32_t(AUDIO_PRODUCER_CHUNK);
    if (mix)
      audio_mixer_mix(p->mixer, p->buffer, n);
    else
      std::memset(p->buffer, 0, sizeof(float) * 2 * n);
    if (!io->put(io->user, p->buffer, n * 8)) return;  // the pacer sees the shortfall next tick
    frames -= n;
  }
}

}  // namespace

extern "C" {

int audio_headless_requested(const char *value) {
  return value && (std::strcmp(value, "1") == 0 || strcasecmp(value, "true") == 0);
}

// The first match wins: a non-empty environment value beats headless, which beats the default
// flag. The name stays null where the choice is left to the environment or to SDL.
audio_driver_choice_t audio_choose_driver(int use_default, const char *environment_driver, int headless) {
  if (environment_driver && *environment_driver) return {nullptr, AUDIO_DRIVER_ENVIRONMENT};
  if (headless) return {"dummy", AUDIO_DRIVER_HEADLESS};
  if (use_default) return {nullptr, AUDIO_DRIVER_SDL_DEFAULT};
  return {"wasapi", AUDIO_DRIVER_LEGACY};
}

void audio_backend_line(char *text, uint32_t size, uint32_t rate, const char *driver) {
  std::snprintf(text, size, "Audio: SDL3 backend initialized, %u Hz, stereo, driver %s", rate,
                driver && *driver ? driver : "unknown");
}

// Only the first character counts, so "0" and an empty string mean no, while "false" means yes.
int audio_stats_requested(const char *value) {
  return value && *value && *value != '0';
}

// Remembers the counters just reported, so the tick logs trouble again only after a further
// underrun or drop.
void audio_producer_log(audio_producer *p, const char *reason) {
  char report[512];
  audio_pacer_report(p->pacer, report, sizeof report);
  p->io->log(p->io->user, reason, report);
  p->logged_underruns = p->pacer->stats.underruns;
  p->logged_drops = p->pacer->stats.backlog_drops;
}

int64_t audio_producer_tick(audio_producer *p) {
  const audio_producer_io_t *io = p->io;
  const int64_t now = io->now_ns(io->user);
  // Held from the queue reading to the logging, so the step is applied to the queue it was
  // computed from.
  io->lock(io->user);
  int64_t queued = io->queued(io->user);
  if (queued < 0) queued = 0;
  // Without this cap the narrowing below would wrap, and a huge backlog could pass for a nearly
  // empty queue.
  if (queued > 0xFFFFFFFFll) queued = 0xFFFFFFFFll;
  const audio_pacer_step_t step = audio_pacer_tick(p->pacer, now, uint32_t(queued));
  // The order matters: clearing later would discard the new sound, and the silence has to play
  // before the mixed period.
  if (step.drop_backlog) io->clear(io->user);
  put_chunks(p, step.silence_frames, false);
  put_chunks(p, step.mix_frames, true);
  const int64_t interval = p->stats_logging ? kStatsInterval : kQuietInterval;
  const bool due = now - p->last_log_ns >= interval;
  const audio_pacer_stats_t &s = p->pacer->stats;
  // last_log_ns moves only when a line is written, so after a quiet half minute the first trouble
  // is logged at once.
  if (due && (s.underruns != p->logged_underruns || s.backlog_drops != p->logged_drops)) {
    audio_producer_log(p, "queue trouble");
    p->last_log_ns = now;
  } else if (due && p->stats_logging) {
    audio_producer_log(p, "queue");
    p->last_log_ns = now;
  }
  io->unlock(io->user);
  return step.wake_ns;
}

void audio_producer_run(audio_producer *p) {
  const audio_producer_io_t *io = p->io;
  while (io->running(io->user)) {
    const int64_t wake = audio_producer_tick(p);
    const int64_t ahead = wake - io->now_ns(io->user);
    // A wake time already past means no sleep, so late ticks run back to back until the schedule
    // is caught up.
    if (ahead > 0) io->sleep_ns(io->user, ahead);
  }
}

}  // extern "C"
