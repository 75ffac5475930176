// The game's own on-screen texts as the gamepad prompt cards see them: whether the hint text is
// shown, and whether a text sits where it collides with the head-up display. Game main thread,
// under the big guest lock.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One line of a text blob.
typedef struct overlay_line_t {
  uint32_t text;  // guest address of the line's characters
  uint32_t x, y;
  uint32_t length;
} overlay_line_t;

// Walks the game's list of on-screen texts; both answers are 0 when it cannot be read.
void overlay_text_state(int *hint_shown, int *hides_display);
// Fills at most room lines of the text blob at blob; the blob's line count, or -1 when the
// blob is 0 or unreadable, its size lies outside 8..8192, it holds more lines than room, or a
// line's length is negative or passes the blob's end.
int32_t overlay_blob_lines(uint32_t blob, overlay_line_t *lines, int32_t room);

#ifdef __cplusplus
}
#endif
