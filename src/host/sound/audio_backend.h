// The audio output: a table of operations over one device, the driver choice and the start-up
// line. Back ends: sdl3/ (SDL3's default playback device through an audio stream, fed by the
// producer thread "dvh-audio") and null/ (no device; records what it was given, for tests).
#pragma once

#include <stdint.h>

#include "audio_mixer.h"
#include "audio_pacer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct audio_backend_t {
  // Called by the DirectSound layer for its first device. Creates the mixer at `rate`, opens the
  // device and starts feeding it; the mixer, or null (nothing stays open) when refused. Afterwards
  // the mixer is the output's until close.
  audio_mixer *(*open)(uint32_t rate);
  // Called when the game sets the primary buffer's format. Everything is mixed at `rate` from
  // then on; audio queued at the old rate is dropped. Nothing when closed or for 0.
  void (*set_rate)(uint32_t rate);
  // Called at the layer's shutdown (under its mutex). Stops feeding the device, destroys the
  // mixer (so every voice and its block) and closes the device; a later open starts afresh.
  void (*close)(void);
  // The driver in use, for the start-up line; never null.
  const char *(*name)(void);
} audio_backend_t;

// The SDL3 output (sdl3/audio_sdl.cpp).
const audio_backend_t *sdl_audio_backend(void);
// The next open plays into SDL3's "dummy" driver whatever the environment says (a headless boot);
// the driver hint is set then with override priority, never the environment.
void sdl_audio_set_headless(int headless);
// The pacer's statistics (all zero when the output is closed).
void sdl_audio_stats(audio_pacer_stats_t *out);

// The null output (null/audio_null.cpp): a mixer and no device.
const audio_backend_t *null_audio_backend(void);
typedef struct audio_null_record_t {
  uint32_t opens;       // successful opens
  uint32_t open_rate;   // rate of the last open
  uint32_t rate_calls;  // set_rate calls while open
  uint32_t last_rate;   // rate of the last set_rate
  uint32_t closes;
  int refuse_open;  // set by a test: the next opens fail
} audio_null_record_t;
// The null output's record; a test may change refuse_open.
audio_null_record_t *null_audio_record(void);
// The null output's mixer, null when closed.
audio_mixer *null_audio_mixer(void);

// Driver choice: 1 for "1" or "true" in any letter case.
int audio_headless_requested(const char *value);
enum {
  AUDIO_DRIVER_LEGACY = 0,       // "wasapi"
  AUDIO_DRIVER_SDL_DEFAULT = 1,  // SDL3 chooses
  AUDIO_DRIVER_ENVIRONMENT = 2,  // SDL_AUDIODRIVER is set: it decides
  AUDIO_DRIVER_HEADLESS = 3,     // "dummy"
};
typedef struct audio_driver_choice_t {
  const char *driver;  // the hint to set, or null
  int reason;
} audio_driver_choice_t;
audio_driver_choice_t audio_choose_driver(int use_default, const char *environment_driver, int headless);
// "Audio: SDL3 backend initialized, %u Hz, stereo, driver %s" ("unknown" for no driver).
void audio_backend_line(char *text, uint32_t size, uint32_t rate, const char *driver);

#ifdef __cplusplus
}
#endif
