// The self-check's audio probes: the pacer's arithmetic and the SDL3 output's table and stream
// functions. No audio device is opened.
#include <SDL3/SDL.h>

#include "audio_backend.h"
#include "audio_pacer.h"
#include "selfcheck_probes.h"

// Runs the pacer without a device and records two results. The "audio_pacer" record needs a first
// tick that asks for frames, a longer period at 48000 Hz than at 22050 Hz, and a rate change the
// pacer follows. The "audio_sdl_stream" record looks only at pointers and opens nothing.
extern "C" void entry_probe_audio(lx_selfcheck_t *check) {
  const audio_backend_t *output = sdl_audio_backend();
  const uint32_t p22050 = audio_pacer_period_frames(22050), p48000 = audio_pacer_period_frames(48000);
  audio_pacer pacer;
  audio_pacer_init(&pacer, 22050, 4);
  const audio_pacer_step_t step = audio_pacer_tick(&pacer, 0, 0);
  // The rate changes after the tick, so the test below sees a pacer that has already run take the
  // new period and hold started at 0 again.
  audio_pacer_set_rate(&pacer, 48000);
  const bool asked = step.mix_frames > 0 || step.silence_frames > 0;
  const bool follows = pacer.period == p48000 && pacer.started == 0;
  lx_selfcheck_cap(
      check, "audio_pacer", output && output->open && output->set_rate && asked && p22050 < p48000 && follows,
      "policy %d, queue target %d..%d periods, backlog +%d, period 22050 Hz %u frames, 48000 Hz %u "
      "frames, rate follows the mixer",
      AUDIO_PACER_POLICY, AUDIO_PACER_MIN_TARGET, AUDIO_PACER_MAX_TARGET, AUDIO_PACER_BACKLOG_EXTRA, p22050,
      p48000);

  // The stream calls the output makes, as SDL3 exports them to this program.
  void *volatile calls[] = {
      reinterpret_cast<void *>(&SDL_OpenAudioDeviceStream), reinterpret_cast<void *>(&SDL_PutAudioStreamData),
      reinterpret_cast<void *>(&SDL_GetAudioStreamQueued), reinterpret_cast<void *>(&SDL_ClearAudioStream),
      reinterpret_cast<void *>(&SDL_SetAudioStreamFormat)};
  bool present = output && output->close && output->name;
  // The array elements are volatile, so each address is really loaded and compared instead of the
  // test being folded away.
  for (void *call : calls) present = present && call != nullptr;
  const int v = SDL_GetVersion();
  // SDL packs its version as major * 1000000 + minor * 1000 + micro, which the divisions and
  // remainders take apart.
  lx_selfcheck_cap(check, "audio_sdl_stream", present,
                   "SDL %d.%d.%d AudioStream playback, resampling by SDL, device not opened by the check",
                   v / 1000000, v / 1000 % 1000, v % 1000);
}

extern "C" int entry_audio_pacer_built(void) {
  return 1;
}
