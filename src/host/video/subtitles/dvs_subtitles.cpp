// Timelines, the session and the layout arithmetic of the video subtitles.
#include "dvs_subtitles.h"

#include <string.h>
#include <strings.h>

namespace {

// Matches a video to its timeline, follows the shown frames to a cue, and does the integer
// arithmetic that turns a line of text into blended pixels. dvs_select gives the timeline,
// dvs_session_begin binds it to a session, and dvs_session_cue then takes frames in rising order
// until dvs_session_end. Drawing goes from the size functions through dvs_wrap and dvs_place to
// dvs_outline and dvs_blend, with text widths supplied by the caller's measure callback. Nothing
// is remembered between calls except in the caller's session, and all buffers belong to the
// caller.
int32_t max32(int32_t a, int32_t b) {
  return a > b ? a : b;
}
int32_t min32(int32_t a, int32_t b) {
  return a < b ? a : b;
}

// The run [start, start + length) without its outer spaces.
void trim(const char *text, int32_t &start, int32_t &length) {
  while (length > 0 && text[start] == ' ') start++, length--;
  while (length > 0 && text[start + length - 1] == ' ') length--;
}

// Trims before measuring, so spaces at a break add no width; start stays an offset into the whole
// text.
dvs_line line_of(const char *text, int32_t start, int32_t length, dvs_measure_fn measure, void *context) {
  trim(text, start, length);
  return {start, length, length > 0 ? measure(context, text + start, length) : 0};
}

}  // namespace

// Matches the name alone, so the row may belong to another edition; dvs_select uses it just to
// tell an unknown name from an unknown copy.
extern "C" const dvs_timeline *dvs_timeline_named(const char *name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < dvs_timeline_count; i++)
    if (strcasecmp(dvs_timelines[i].video, name) == 0) return &dvs_timelines[i];
  return nullptr;
}

extern "C" int dvs_fingerprint_matches(const dvs_timeline *timeline, uint64_t size, const char *digest) {
  if (!timeline || !digest) return 0;
  for (uint32_t i = 0; i < timeline->fingerprint_count; i++) {
    const dvs_fingerprint &f = timeline->fingerprints[i];
    if (f.size == size && strcasecmp(f.digest, digest) == 0) return 1;
  }
  return 0;
}

extern "C" const dvs_timeline *dvs_timeline_find(const dvs_timeline *table, int32_t count, const char *name,
                                                 uint64_t size, const char *digest) {
  if (!name || !digest) return nullptr;
  if (!table) {
    table = dvs_timelines;
    count = dvs_timeline_count;
  }
  // A name repeats once per edition, so a row whose fingerprint fails must not end the search.
  for (int32_t i = 0; i < count; i++)
    if (strcasecmp(table[i].video, name) == 0 && dvs_fingerprint_matches(&table[i], size, digest))
      return &table[i];
  return nullptr;
}

extern "C" int dvs_select(int enabled, const char *name, uint64_t size, const char *digest,
                          const dvs_timeline **timeline) {
  *timeline = nullptr;
  if (!enabled) return 1;
  if (!name || !dvs_timeline_named(name)) return 2;
  *timeline = dvs_timeline_find(nullptr, 0, name, size, digest);
  return *timeline ? 0 : 3;
}

// Needs cues in rising order without overlap, because the search gives up at the first cue
// starting after the frame. With cues 0 to 82 and 89 to 124, frame 82 gives 0, frame 85 gives -1
// and frame 89 gives 1.
extern "C" int32_t dvs_cue_at(const dvs_timeline *timeline, int32_t frame) {
  if (!timeline || frame < 0) return -1;
  for (uint32_t i = 0; i < timeline->cue_count; i++) {
    if (timeline->cues[i].first > frame) return -1;
    if (timeline->cues[i].last >= frame) return int32_t(i);
  }
  return -1;
}

extern "C" double dvs_frame_ms(int32_t frame, double ms_per_frame) {
  return frame * ms_per_frame;
}

extern "C" int dvs_session_begin(dvs_session *session, const dvs_timeline *timeline) {
  // Below every valid frame, so frame 0 passes the backward check in dvs_session_cue.
  session->last_frame = -1;
  session->stopped = 0;
  session->timeline = timeline;
  session->active = timeline != nullptr;
  return int(session->active);
}

extern "C" int32_t dvs_session_cue(dvs_session *session, int32_t frame) {
  if (!session->active || session->stopped) return -1;
  // A repeated frame is fine; a smaller one sets stopped, which holds until dvs_session_begin
  // clears it.
  if (frame < session->last_frame) {
    session->stopped = 1;
    return -1;
  }
  session->last_frame = frame;
  return dvs_cue_at(session->timeline, frame);
}

extern "C" void dvs_session_end(dvs_session *session) {
  session->active = 0;
  session->timeline = nullptr;
}

// 5.2 percent of the video height, rounded: 480 gives (24960 + 500) / 1000 = 25.
extern "C" int32_t dvs_font_px(dvs_rect video) {
  return max32(12, (video.height * 52 + 500) / 1000);
}
extern "C" int32_t dvs_outline_px(int32_t font_px) {
  return max32(1, (font_px + 8) / 16);
}

extern "C" int32_t dvs_max_line_width(dvs_rect video, int32_t frame_width) {
  const int32_t margin = max32(2, frame_width / 25);
  // A 640 wide video in a 640 wide frame gives min(563, 590) = 563. A tiny frame can make this
  // negative, which dvs_wrap handles as a width that nothing fits.
  return min32(video.width * 88 / 100, frame_width - 2 * margin);
}

extern "C" void dvs_place(int32_t frame_width, int32_t frame_height, dvs_rect video, int32_t block_width,
                          int32_t block_height, int32_t *x, int32_t *y) {
  const int32_t mx = max32(2, frame_width / 25), my = max32(2, frame_height / 25);
  int32_t px = video.left + (video.width - block_width) / 2;
  const int32_t bottom = min32(video.top + video.height - video.height / 20, frame_height - my);
  int32_t py = bottom - block_height;
  // Pulls the block back from the right margin. The max32 calls come last, so a block too large
  // for the frame keeps its left and top edges at the margins.
  if (px + block_width > frame_width - mx) px = frame_width - mx - block_width;
  *x = max32(px, mx);
  *y = max32(py, my);
}

extern "C" int32_t dvs_wrap(const char *text, int32_t width, dvs_measure_fn measure, void *context,
                            dvs_line lines[DVS_MAX_LINES]) {
  const int32_t length = text ? int32_t(strlen(text)) : 0;
  if (length == 0) return 0;
  const dvs_line whole = line_of(text, 0, length, measure, context);
  if (width >= 0 && whole.width <= width) {
    lines[0] = whole;
    return 1;
  }
  // One balanced break: the space that makes the wider half narrowest.
  if (length > 1) {
    int32_t best = -1, best_cost = 0;
    dvs_line best_left{}, best_right{};
    for (int32_t p = 1; p < length; p++) {
      if (text[p] != ' ') continue;
      int32_t q = p;
      while (q < length && text[q] == ' ') q++;
      const dvs_line left = line_of(text, 0, p, measure, context);
      const dvs_line right = line_of(text, q, length - q, measure, context);
      const int32_t cost = max32(left.width, right.width);
      // An empty half cannot win, since the other half is then the whole text, already found too
      // wide. At 10 per character and width 80, "aaa bb cccc" costs 70 at the first space and 60
      // at the second, so it breaks at the second.
      if (cost <= width && (best < 0 || cost < best_cost)) {
        best = p;
        best_cost = cost;
        best_left = left;
        best_right = right;
      }
    }
    if (best >= 0) {
      lines[0] = best_left;
      lines[1] = best_right;
      return 2;
    }
  }
  // Greedy lines; the fourth takes the rest.
  int32_t count = 0, pos = 0;
  while (pos < length && text[pos] == ' ') pos++;
  while (pos < length && count < DVS_MAX_LINES) {
    // The last line is not held to width, so running out of lines drops no text.
    if (count == DVS_MAX_LINES - 1) {
      lines[count++] = line_of(text, pos, length - pos, measure, context);
      break;
    }
    int32_t end = -1;
    const dvs_line rest = line_of(text, pos, length - pos, measure, context);
    if (width >= 0 && rest.width <= width) {
      end = length;
    } else {
      for (int32_t p = pos + 1; p < length; p++) {
        // Only the first space of a run ends a word; the others would measure the same line again.
        if (text[p] != ' ' || text[p - 1] == ' ') continue;
        if (width >= 0 && line_of(text, pos, p - pos, measure, context).width <= width)
          end = p;
        else
          break;
      }
      if (end < 0) {  // the first word alone, however wide
        end = pos;
        while (end < length && text[end] != ' ') end++;
      }
    }
    lines[count++] = line_of(text, pos, end - pos, measure, context);
    pos = end;
    while (pos < length && text[pos] == ' ') pos++;
  }
  return count;
}

extern "C" void dvs_outline(const uint8_t *coverage, int32_t width, int32_t height, int32_t outline_px,
                            uint16_t *d, uint32_t *bitmap) {
  const size_t n = size_t(width) * size_t(height);
  // Distances count 3 for a straight step and 4 for a diagonal one. Coverage of 128 or more is
  // distance 0, and 32767 means not reached yet.
  for (size_t i = 0; i < n; i++) d[i] = coverage[i] >= 128 ? 0 : 32767;
  auto at = [&](int32_t x, int32_t y) -> uint16_t & { return d[size_t(y) * width + x]; };
  auto relax = [](uint16_t &v, int32_t other) {
    if (other < v) v = uint16_t(other);
  };
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      uint16_t &v = at(x, y);
      if (x > 0) relax(v, at(x - 1, y) + 3);
      if (y > 0) {
        relax(v, at(x, y - 1) + 3);
        if (x > 0) relax(v, at(x - 1, y - 1) + 4);
        if (x + 1 < width) relax(v, at(x + 1, y - 1) + 4);
      }
    }
  // The first pass carries distances right and down, this one left and up; without both, the
  // outline would miss a side of the glyph.
  for (int32_t y = height - 1; y >= 0; y--)
    for (int32_t x = width - 1; x >= 0; x--) {
      uint16_t &v = at(x, y);
      if (x + 1 < width) relax(v, at(x + 1, y) + 3);
      if (y + 1 < height) {
        relax(v, at(x, y + 1) + 3);
        if (x + 1 < width) relax(v, at(x + 1, y + 1) + 4);
        if (x > 0) relax(v, at(x - 1, y + 1) + 4);
      }
    }
  for (size_t i = 0; i < n; i++) {
    const int32_t f = coverage[i];
    // Full for outline_px straight steps, then fading within one more: for 2, a distance of 6
    // gives 255, 7 gives 170, 8 gives 85 and 9 gives 0.
    const int32_t o = max32(0, min32(255, (3 * outline_px + 3 - int32_t(d[i])) * 85));
    // Black adds to alpha alone, so the colour channels are just the coverage. Outline without
    // text gets alpha 235, full text 255.
    const uint32_t a = uint32_t(f + (o * 235 / 255) * (255 - f) / 255);
    bitmap[i] = a << 24 | uint32_t(f) << 16 | uint32_t(f) << 8 | uint32_t(f);
  }
}

extern "C" void dvs_blend(uint32_t *dst, int32_t stride, int32_t width, int32_t height,
                          const uint32_t *bitmap, int32_t bw, int32_t bh, int32_t x, int32_t y) {
  for (int32_t r = 0; r < bh; r++) {
    const int32_t fy = y + r;
    if (fy < 0 || fy >= height) continue;
    for (int32_t c = 0; c < bw; c++) {
      const int32_t fx = x + c;
      if (fx < 0 || fx >= width) continue;
      const uint32_t s = bitmap[size_t(r) * bw + c];
      const uint32_t a = s >> 24;
      uint32_t &p = dst[size_t(fy) * stride + fx];
      if (a == 0) continue;
      if (a == 255) {
        p = s;
        continue;
      }
      uint32_t out = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xFF, dc = (p >> shift) & 0xFF;
        // The bitmap is premultiplied, so only the destination is scaled: black at alpha 235 over
        // 200 gives (200 * 20 + 127) / 255 = 16. The cap below keeps a channel from spilling into
        // the next.
        const uint32_t v = sc + (dc * (255 - a) + 127) / 255;
        out |= (v > 255 ? 255 : v) << shift;
      }
      p = out;
    }
  }
}

// Needs a length of at least 1. The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9 and take 2. A sequence
// cut short by length takes one byte, so a caller's loop still advances.
extern "C" int32_t dvs_next_codepoint(const char *text, int32_t length, uint32_t *cp) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  const uint8_t b = p[0];
  int32_t extra = -1;
  uint32_t v = 0;
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  if (b >= 0xC0 && b <= 0xDF)
    extra = 1, v = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF)
    extra = 2, v = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF7)
    extra = 3, v = b & 0x07;
  if (extra < 0 || extra >= length) {
    *cp = '?';
    return 1;
  }
  for (int32_t i = 1; i <= extra; i++) v = v << 6 | (p[i] & 0x3F);
  *cp = v;
  return extra + 1;
}
