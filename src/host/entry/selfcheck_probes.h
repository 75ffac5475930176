// The self-check's probes of the other subsystems and the facts of their parts of the build,
// each a real call of its subsystem (the audio and video probes are in selfcheck_audio.cpp and
// selfcheck_video.cpp), and the hand-off of the command line's renderer requests.
#pragma once

#include "lx_build_info.h"
#include "lx_cli.h"
#include "lx_paths.h"

#ifdef __cplusplus
extern "C" {
#endif

// Hands --renderer, --graphics-card and DRAVENHOLT_RENDERER to the renderer choice.
void entry_renderer_requests(const lx_cli_t *cli);

// The self-check's probes of other subsystems, each in its fixed place of the order: the
// override registry (with its counts) and the host features, which are real probes (two feature
// starts over edition 0's registry), the audio output, the HD menus, then sound, video, problem
// reports and the renderer.
void entry_probe_override_registry(lx_selfcheck_t *check);
void entry_probe_host_features(lx_selfcheck_t *check);
void entry_probe_audio(lx_selfcheck_t *check);
void entry_probe_hd_menus(lx_selfcheck_t *check);
void entry_probe_media(lx_selfcheck_t *check);
// The Vulkan backend's record: a renderer made without a window and torn down.
void entry_probe_vulkan(lx_selfcheck_t *check);
void entry_probe_ffmpeg(lx_selfcheck_t *check);
void entry_probe_video_subtitles(lx_selfcheck_t *check);
// The facts of other subsystems' parts of the build.
void entry_build_parts(lx_build_parts_t *parts);
int entry_ffmpeg_enabled(void);
int entry_audio_pacer_built(void);

#ifdef __cplusplus
}
#endif
