// The host's video subtitle layer: follows the video the Smacker player opens and the frames it
// shows, and draws the current line over a copy of the frame being presented.
#pragma once

#include <stdint.h>

#include "dvh_settings.h"
#include "dvs_subtitles.h"
#include "lx_window.h"
#include "smk_header.h"

#ifdef __cplusplus
extern "C" {
#endif

// The session's settings (the file with the run's overrides and a custom level's settings) and
// the edition choose the language and whether subtitles are on.
void lx_vsub_init(const dvh_config_t *session, const char *edition_id);
void lx_vsub_set_enabled(int flag);
void lx_vsub_reset(void);
void lx_vsub_opened(uint32_t record, const char *name, const smk_source_t *source);
void lx_vsub_frame(uint32_t record, uint32_t frame, int32_t left, int32_t top, uint32_t width,
                   uint32_t height);
void lx_vsub_closed(uint32_t record);
// Starts a session over the given timeline for a record; 1 when active.
int lx_vsub_begin_timeline(uint32_t record, const dvs_timeline *timeline);
// The shown text of a cue of the current timeline; null for none.
const char *lx_vsub_text(int32_t cue);
int32_t lx_vsub_cue(void);
// 1 with composed filled (a 32-bit copy of the frame with the line drawn, valid until the next
// call); 0 when the frame is to be presented as it is.
int lx_vsub_compose(const lx_frame_t *frame, lx_frame_t *composed);

// Where the lines' texts come from: a lookup of an interface-text key ("Video::" and the English
// line) giving the text in the session language, or null when it has none. Unset (or null), a
// line shows its English part.
typedef const char *(*lx_vsub_lookup_fn)(const char *key);
void lx_vsub_set_text_lookup(lx_vsub_lookup_fn lookup);

#ifdef __cplusplus
}
#endif
