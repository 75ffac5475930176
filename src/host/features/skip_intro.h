// Skip Intro: with the session's skip_intro on, the game's intro and new-game videos take the
// game's own no-video path, so that what follows a video (the main menu, the level load)
// happens as usual; the same replacement skips the ending video when the active custom level
// asks for it. Game main thread only, under the big guest lock.
#pragma once

#include <stdint.h>

#include "lx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

void skip_intro_configure(int32_t on);
// Replaces CVideoWnd::Play while Skip Intro is on (1, and 1 doing nothing while it is off); 0
// with a warning on "video" when the override is refused.
int32_t skip_intro_install(void);
// The replacement; its one argument is the guest address of the video's file name.
void play(void);
// Runs original on the no-video path when the video named is to be skipped (forced: as if Skip
// Intro were on); 1 when it was handled, 0 when the video is to be played.
int32_t skip_intro_try(const char *name, int32_t forced, lx_native_fn original);
// Where the ending skip is asked (null: the active custom level); for tests.
void skip_intro_set_ending_query(int32_t (*skips_ending)(void));

#ifdef __cplusplus
}
#endif
