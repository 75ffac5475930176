// Video subtitles without host state: the built-in timelines (which frames of each edition's
// copy of a video show which spoken line), the session that follows the frames shown, and the
// layout arithmetic (sizes, wrapping, outline, blending) of the drawn line.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvs_cue {
  uint16_t first, last;  // both shown
  const char *key;       // "Video::" and the English line
} dvs_cue;

typedef struct dvs_fingerprint {
  const char *edition;
  uint64_t size;
  const char *digest;  // SHA-256 of the first 64 KiB, 64 hexadecimal digits
} dvs_fingerprint;

typedef struct dvs_timeline {
  const char *video;
  uint32_t frames;
  const dvs_cue *cues;
  uint32_t cue_count;
  const dvs_fingerprint *fingerprints;
  uint32_t fingerprint_count;
} dvs_timeline;

typedef struct dvs_session {
  const dvs_timeline *timeline;
  uint32_t active, stopped;
  int32_t last_frame;
} dvs_session;

typedef struct dvs_rect {
  int32_t left, top, width, height;
} dvs_rect;

typedef struct dvs_line {
  int32_t start, length, width;
} dvs_line;

enum { DVS_MAX_LINES = 4 };

extern const dvs_timeline dvs_timelines[];
extern const int32_t dvs_timeline_count;

const dvs_timeline *dvs_timeline_named(const char *name);
int dvs_fingerprint_matches(const dvs_timeline *timeline, uint64_t size, const char *digest);
// The first row of table (the built-in rows when null) with that name and a matching fingerprint.
const dvs_timeline *dvs_timeline_find(const dvs_timeline *table, int32_t count, const char *name,
                                      uint64_t size, const char *digest);
// 1 not enabled, 2 no row of that name, 3 no matching fingerprint, 0 found (timeline set).
int dvs_select(int enabled, const char *name, uint64_t size, const char *digest,
               const dvs_timeline **timeline);
int32_t dvs_cue_at(const dvs_timeline *timeline, int32_t frame);
double dvs_frame_ms(int32_t frame, double ms_per_frame);
int dvs_session_begin(dvs_session *session, const dvs_timeline *timeline);
// The cue to show at a frame; a frame before the last one seen stops the session for good.
int32_t dvs_session_cue(dvs_session *session, int32_t frame);
void dvs_session_end(dvs_session *session);

int32_t dvs_font_px(dvs_rect video);
int32_t dvs_outline_px(int32_t font_px);
int32_t dvs_max_line_width(dvs_rect video, int32_t frame_width);
// The block's top-left corner in the frame.
void dvs_place(int32_t frame_width, int32_t frame_height, dvs_rect video, int32_t block_width,
               int32_t block_height, int32_t *x, int32_t *y);
typedef int32_t (*dvs_measure_fn)(void *context, const char *text, int32_t length);
// Up to four lines; the line count.
int32_t dvs_wrap(const char *text, int32_t width, dvs_measure_fn measure, void *context,
                 dvs_line lines[DVS_MAX_LINES]);
// White text of the coverage map with a black outline, premultiplied 0xAARRGGBB; distance holds
// width x height values.
void dvs_outline(const uint8_t *coverage, int32_t width, int32_t height, int32_t outline_px,
                 uint16_t *distance, uint32_t *bitmap);
void dvs_blend(uint32_t *destination, int32_t stride, int32_t width, int32_t height, const uint32_t *bitmap,
               int32_t bitmap_width, int32_t bitmap_height, int32_t x, int32_t y);
// Decodes one code point leniently ('?' for a bad byte); the bytes taken (at least 1).
int32_t dvs_next_codepoint(const char *text, int32_t length, uint32_t *codepoint);

#ifdef __cplusplus
}
#endif
