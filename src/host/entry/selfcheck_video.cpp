// The self-check's video probes: the Smacker decoder the program links and the subtitle layer's
// resting state. No video is opened.
#include "lx_vsub.h"
#include "selfcheck_probes.h"
#include "smk_header.h"

extern "C" void entry_probe_ffmpeg(lx_selfcheck_t *check) {
  // The subtitle layer rests before the probes read it.
  lx_vsub_reset();
  char text[256];
  smk_ffmpeg_describe(text, sizeof text);
  const smk_backend_t *b = smk_ffmpeg_backend();
  const bool complete = b && b->open && b->close && b->next_video && b->next_audio;
  lx_selfcheck_cap(check, "ffmpeg_smacker", text[0] != '\0' && complete, "%s", text);
}

extern "C" void entry_probe_video_subtitles(lx_selfcheck_t *check) {
  lx_selfcheck_cap(check, "video_subtitles", lx_vsub_cue() == -1, "frame-indexed cues over the Smacker HLE");
}
