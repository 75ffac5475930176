// The SDL3 audio output: SDL3's default playback device through an audio stream of stereo f32 at
// the mixer's rate, fed by the producer thread "dvh-audio". Locks, always in this order: the
// caller's (the DirectSound layer's), the pacer mutex (a whole producer tick, set_rate), the mixer
// mutex (inside every mixer operation).
#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>

#include "audio_backend.h"
#include "audio_producer.h"
#include "lx_log.h"

namespace {

// The state of the one open output, shared by the caller's side and the producer thread. All zero
// means closed. sdl_open fills it step by step and sdl_close looks at what has been set, so the
// same close also undoes an open that stopped halfway.
struct State {
  SDL_Mutex *mixer_mutex;
  SDL_Mutex *pacer_mutex;
  SDL_AudioStream *stream;
  audio_mixer *mixer;
  SDL_Thread *thread;
  SDL_AtomicInt running;
  audio_pacer pacer;
  uint32_t started_sdl;
  uint32_t hint_set;
  audio_producer producer;
};
State s;
int s_headless = 0;  // kept across closes: it is the boot's, not one open's

void mixer_lock(void *) {
  SDL_LockMutex(s.mixer_mutex);
}
void mixer_unlock(void *) {
  SDL_UnlockMutex(s.mixer_mutex);
}

int64_t io_now(void *) {
  return int64_t(SDL_GetTicksNS());
}
// SDL takes an unsigned delay, so a negative ns would turn into an enormous wait; the caller has
// to pass zero or more.
void io_sleep(void *, int64_t ns) {
  SDL_DelayPrecise(uint64_t(ns));
}
int io_running(void *) {
  return SDL_GetAtomicInt(&s.running);
}
void io_lock(void *) {
  SDL_LockMutex(s.pacer_mutex);
}
void io_unlock(void *) {
  SDL_UnlockMutex(s.pacer_mutex);
}
int64_t io_queued(void *) {
  return SDL_GetAudioStreamQueued(s.stream);
}
void io_clear(void *) {
  SDL_ClearAudioStream(s.stream);
}
// SDL copies the bytes into the stream, so the producer can refill its buffer as soon as this
// returns.
int io_put(void *, const void *data, uint32_t bytes) {
  return SDL_PutAudioStreamData(s.stream, data, int(bytes)) ? 1 : 0;
}
void io_log(void *, const char *reason, const char *report) {
  host_log("audio", "%s: %s", reason, report);
}

// Filled by position, so the order here has to follow the members of audio_producer_io_t.
const audio_producer_io_t k_io = {nullptr,   io_now,    io_sleep, io_running, io_lock,
                                  io_unlock, io_queued, io_clear, io_put,     io_log};

int producer_main(void *) {
  audio_producer_run(&s.producer);
  return 0;
}

void sdl_close();
const char *sdl_name();

// Logs before it closes: sdl_close shuts the audio subsystem down, after which the driver's name
// is gone and SDL's error text may have changed.
audio_mixer *open_failed() {
  lx_log("audio", "SDL3 audio device could not be opened (driver %s): %s",
         SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "none", SDL_GetError());
  sdl_close();
  return nullptr;
}

audio_mixer *sdl_open(uint32_t rate) {
  const char *stats = std::getenv("DVH_AUDIO_STATS");
  // A second open while a mixer exists is refused, so a running output is not overwritten.
  if (rate == 0 || s.mixer) return nullptr;
  // A headless boot plays into "dummy" whatever the environment says; otherwise the environment's
  // SDL_AUDIODRIVER decides, then DVH_AUDIO_HEADLESS, then SDL3's default. The hint (never the
  // environment, which other threads read) carries the choice.
  const audio_driver_choice_t choice =
      s_headless ? audio_driver_choice_t{"dummy", AUDIO_DRIVER_HEADLESS}
                 : audio_choose_driver(1, std::getenv("SDL_AUDIODRIVER"),
                                       audio_headless_requested(std::getenv("DVH_AUDIO_HEADLESS")));
  if (choice.driver) {
    // SDL picks the driver in SDL_InitSubSystem, so the hint has to stand before it. The override
    // priority lets it win over an SDL_AUDIODRIVER in the environment, and hint_set tells
    // sdl_close to take it back.
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, choice.driver, SDL_HINT_OVERRIDE);
    s.hint_set = 1;
  }
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_SAMPLE_FRAMES, "1024");
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    lx_log("audio", "SDL3 audio could not start: %s", SDL_GetError());
    sdl_close();
    return nullptr;
  }
  s.started_sdl = 1;
  s.mixer_mutex = SDL_CreateMutex();
  s.pacer_mutex = SDL_CreateMutex();
  if (!s.mixer_mutex || !s.pacer_mutex) return open_failed();
  const audio_mixer_hooks_t hooks = {nullptr, mixer_lock, mixer_unlock};
  s.mixer = audio_mixer_create(rate, &hooks);
  if (!s.mixer) return open_failed();
  const SDL_AudioSpec spec = {SDL_AUDIO_F32LE, 2, int(rate)};
  s.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  if (!s.stream) return open_failed();
  // SDL opens the device paused; without this the queue would fill and nothing would play.
  if (!SDL_ResumeAudioStreamDevice(s.stream)) return open_failed();

  audio_pacer_init(&s.pacer, rate, 8);
  s.producer.io = &k_io;
  s.producer.pacer = &s.pacer;
  s.producer.mixer = s.mixer;
  s.producer.stats_logging = uint32_t(audio_stats_requested(stats));
  // Set before the thread exists, because the producer's loop asks io_running and would end at
  // once on 0.
  SDL_SetAtomicInt(&s.running, 1);
  s.thread = SDL_CreateThread(producer_main, "dvh-audio", nullptr);
  if (!s.thread) {
    SDL_SetAtomicInt(&s.running, 0);
    lx_log("audio", "SDL3 audio thread could not start: %s", SDL_GetError());
    sdl_close();
    return nullptr;
  }
  SDL_AudioSpec source{}, device{};
  if (SDL_GetAudioStreamFormat(s.stream, &source, &device)) {
    // The producer may already be ticking, so the pacer's fields are read under its mutex.
    SDL_LockMutex(s.pacer_mutex);
    const uint32_t period = s.pacer.period, target = s.pacer.target;
    // Periods times frames times 8 bytes a frame (two 4-byte floats): 3 periods of 480 frames are
    // 11520 bytes, which is 30 ms at 48000 Hz.
    const double target_ms = audio_pacer_bytes_to_ms(&s.pacer, uint64_t(target) * period * 8);
    SDL_UnlockMutex(s.pacer_mutex);
    host_log(
        "audio",
        "SDL3 pacer active (policy %d): source %d Hz %d ch %s, device %d Hz %d ch %s, driver %s, %u-frame "
        "periods, queue target %u periods (%.1f ms), device buffer %s frames",
        AUDIO_PACER_POLICY, source.freq, source.channels, SDL_GetAudioFormatName(source.format), device.freq,
        device.channels, SDL_GetAudioFormatName(device.format), sdl_name(), period, target, target_ms,
        "1024");
  }
  return s.mixer;
}

void sdl_set_rate(uint32_t rate) {
  if (!s.stream || rate == 0) return;
  // Held across the whole change, so no tick mixes at one rate and queues at another. When SDL
  // refuses the format, the mixer and the pacer keep the old rate as well.
  SDL_LockMutex(s.pacer_mutex);
  const SDL_AudioSpec spec = {SDL_AUDIO_F32LE, 2, int(rate)};
  if (SDL_SetAudioStreamFormat(s.stream, &spec, nullptr)) {
    audio_mixer_set_rate(s.mixer, rate);
    audio_pacer_set_rate(&s.pacer, rate);
    SDL_ClearAudioStream(s.stream);  // what was queued at the old rate
  }
  SDL_UnlockMutex(s.pacer_mutex);
}

void sdl_close() {
  if (s.thread) {
    SDL_SetAtomicInt(&s.running, 0);
    // The join comes before anything is freed: until its loop sees running at 0, the producer
    // still uses the stream, the mixer and both mutexes.
    SDL_WaitThread(s.thread, nullptr);
    s.thread = nullptr;
    if (s.stream && s.pacer.stats.wakeups > 0) audio_producer_log(&s.producer, "shutdown");
  }
  // This also closes the device, which was opened together with the stream.
  if (s.stream) SDL_DestroyAudioStream(s.stream);
  audio_mixer_destroy(s.mixer);
  if (s.mixer_mutex) SDL_DestroyMutex(s.mixer_mutex);
  if (s.pacer_mutex) SDL_DestroyMutex(s.pacer_mutex);
  if (s.started_sdl) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (s.hint_set) SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
  // Back to the closed state with a null mixer, which is what lets sdl_open accept a new open.
  std::memset(static_cast<void *>(&s), 0, sizeof s);
}

const char *sdl_name() {
  const char *name = SDL_GetCurrentAudioDriver();
  return name ? name : "none";
}

const audio_backend_t k_backend = {
    .open = sdl_open,
    .set_rate = sdl_set_rate,
    .close = sdl_close,
    .name = sdl_name,
};

}  // namespace

extern "C" {

const audio_backend_t *sdl_audio_backend(void) {
  return &k_backend;
}

// Read by the next sdl_open; an output that is already open keeps its driver.
void sdl_audio_set_headless(int headless) {
  s_headless = headless != 0;
}

// Gives zeros while the output is closed. Otherwise the copy is made under the pacer mutex, so its
// counts belong to the same moment between two ticks.
void sdl_audio_stats(audio_pacer_stats_t *out) {
  std::memset(out, 0, sizeof *out);
  if (!s.pacer_mutex) return;
  SDL_LockMutex(s.pacer_mutex);
  *out = s.pacer.stats;
  SDL_UnlockMutex(s.pacer_mutex);
}

}  // extern "C"
