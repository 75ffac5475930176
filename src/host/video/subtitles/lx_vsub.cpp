// The subtitle layer's one state, the notifications from the player and the drawing.
#include "lx_vsub.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dvh_hash.h"
#include "dvh_l10n.h"
#include "dvh_rgb565.h"
#include "dvh_settings.h"
#include "dvh_tr.h"
#include "lx_log.h"
#include "lx_text.h"

namespace {

// Keeps the state of one playing video and draws its current line over a copy of each presented
// frame. lx_vsub_opened identifies the file and starts a timeline, lx_vsub_frame turns frame
// numbers into a cue, and lx_vsub_compose makes the text bitmap when needed and blends it.
// lx_vsub_closed or a new opening drops the timeline. All of them share the one state without a
// lock, so the calls must not overlap, and the record number ties frames and closings to the video
// that was opened.
constexpr const char *k_channel = "Linux video-subtitles";
// The fingerprints' digests cover this many leading bytes, so the two must change together.
constexpr uint32_t k_digest_bytes = 65536;

// A null timeline means no subtitles, cue -1 means no line now, and bw 0 means the bitmap has to
// be made.
struct state_t {
  int enabled = 1;
  uint32_t record = 0;
  const dvs_timeline *timeline = nullptr;
  dvs_session session{};
  int32_t cue = -1;
  int32_t made_width = 0, made_height = 0;
  dvs_rect video{};
  std::vector<uint32_t> bitmap;
  int32_t bw = 0, bh = 0, bx = 0, by = 0;
  std::vector<uint32_t> frame;
  lx_vsub_lookup_fn lookup = nullptr;
};

state_t s;

// Leaves enabled and lookup alone, since they outlast a single video.
void forget() {
  dvs_session_end(&s.session);
  s.record = 0;
  s.timeline = nullptr;
  s.cue = -1;
  s.bw = s.bh = 0;
}

// Uses the same decoder and advances as the drawing loop in build, so measured and drawn widths
// agree.
int32_t measure(void *context, const char *text, int32_t length) {
  const float scale = *static_cast<const float *>(context);
  int32_t w = 0;
  for (int32_t i = 0; i < length;) {
    uint32_t cp;
    i += dvs_next_codepoint(text + i, length - i, &cp);
    w += lx_text_unicode_advance(cp, scale);
  }
  return w;
}

struct raster_t {
  uint8_t *coverage;
  int32_t width, height;
};

void plot(void *user, int32_t x, int32_t y, int32_t coverage) {
  raster_t *r = static_cast<raster_t *>(user);
  if (x < 0 || y < 0 || x >= r->width || y >= r->height) return;
  uint8_t &c = r->coverage[size_t(y) * r->width + x];
  // Keeps the larger value where glyphs overlap: 90 plotted over 200 leaves 200.
  if (coverage > c) c = uint8_t(coverage > 255 ? 255 : coverage);
}

// Makes the bitmap of the current cue for a frame size; 0 when nothing is drawn.
int build(int32_t frame_width, int32_t frame_height) {
  // Cleared first, so an early return leaves no stale bitmap marked as usable.
  s.bw = s.bh = 0;
  const char *text = lx_vsub_text(s.cue);
  if (!text) return 0;
  const int32_t font = dvs_font_px(s.video), outline = dvs_outline_px(font);
  float scale = lx_text_scale(-font);
  lx_text_metrics_t m;
  lx_text_metrics(&m, scale);
  dvs_line lines[DVS_MAX_LINES];
  // dvs_wrap measures bare text, so the outline's room on both sides comes off first: 563 with
  // outline 2 leaves 559.
  const int32_t wrap = dvs_max_line_width(s.video, frame_width) - 2 * outline;
  const int32_t count = dvs_wrap(text, wrap, measure, &scale, lines);
  if (count == 0) return 0;
  int32_t widest = 0;
  for (int32_t i = 0; i < count; i++)
    if (lines[i].width > widest) widest = lines[i].width;
  // Leaves outline + 2 pixels on each side, enough for the outline's fading edge: 300 with outline
  // 2 gives 308, and the widest line starts at 4.
  const int32_t bw = widest + 2 * outline + 4;
  // True when all lines are 0 wide, as with text made of spaces.
  if (bw <= 2 * outline + 4) return 0;
  const int32_t bh = count * m.height + 2 * outline + 4;
  std::vector<uint8_t> coverage(size_t(bw) * bh, 0);
  std::vector<uint16_t> distance(size_t(bw) * bh);
  raster_t r = {coverage.data(), bw, bh};
  for (int32_t i = 0; i < count; i++) {
    int32_t x = (bw - lines[i].width) / 2;
    const int32_t y = outline + 2 + m.ascent + i * m.height;
    const char *p = text + lines[i].start;
    for (int32_t k = 0; k < lines[i].length;) {
      uint32_t cp;
      k += dvs_next_codepoint(p + k, lines[i].length - k, &cp);
      lx_text_unicode_glyph(cp, x, y, plot, &r, scale);
      x += lx_text_unicode_advance(cp, scale);
    }
  }
  s.bitmap.resize(size_t(bw) * bh);
  dvs_outline(coverage.data(), bw, bh, outline, distance.data(), s.bitmap.data());
  dvs_place(frame_width, frame_height, s.video, bw, bh, &s.bx, &s.by);
  s.bw = bw;
  s.bh = bh;
  return 1;
}

// Null for a missing key lets lx_vsub_text fall back to the key's English part.
const char *interface_text(const char *key) {
  return dvh_tr_has(key) ? dvh_tr(key) : nullptr;
}

}  // namespace

extern "C" void lx_vsub_init(const dvh_config_t *session, const char *edition_id) {
  static dvh_config_t config;  // large
  if (session)
    config = *session;
  else
    dvh_config_defaults(&config);
  dvh_config_select_language(&config, edition_id);
  s.enabled = config.video_subtitles != 0;
  const char *language = dvh_language_known(config.language) ? config.language : "en";
  // The lines are interface text of the language; a key the table lacks shows its English part.
  dvh_tr_reset();
  int32_t entries = 0;
  const dvh_l10n_language_t *row = dvh_l10n_language(language);
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  // English loads no table, because the keys already hold the English lines.
  if (strcmp(language, "en") != 0 && row && l10n_asset(language, "interface", &bytes, &size))
    entries = dvh_tr_load(bytes, size, row->codepage);
  s.lookup = interface_text;
  lx_log(k_channel, "%s, language %s%s", s.enabled ? "enabled" : "disabled", language,
         entries > 0 ? "" : " (the English text)");
}

// Read when a video opens; a timeline already running goes on.
extern "C" void lx_vsub_set_enabled(int flag) {
  s.enabled = flag != 0;
}
extern "C" void lx_vsub_set_text_lookup(lx_vsub_lookup_fn lookup) {
  s.lookup = lookup;
}
extern "C" void lx_vsub_reset(void) {
  forget();
}

extern "C" void lx_vsub_opened(uint32_t record, const char *name, const smk_source_t *source) {
  // Comes before the checks, so the previous video's line ends even when this one has no
  // subtitles.
  forget();
  if (!name || !s.enabled || !source || !*name) return;
  const char *base = name;
  for (const char *p = name; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  char short_name[64];
  snprintf(short_name, sizeof short_name, "%s", base);
  // Checked before reading, so videos without a timeline cost no file access and no log line.
  if (!dvs_timeline_named(short_name)) return;
  uint8_t *bytes = static_cast<uint8_t *>(malloc(k_digest_bytes));
  const uint32_t n = bytes ? source->read(source->handle, 0, bytes, k_digest_bytes) : 0;
  if (n == 0) {
    free(bytes);
    lx_log(k_channel, "%s: the file could not be read, subtitles skipped", short_name);
    return;
  }
  char digest[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(bytes, n, digest);
  free(bytes);
  const dvs_timeline *timeline = nullptr;
  // Enabled and name have passed by now, so a failure here means that no fingerprint matched.
  if (dvs_select(s.enabled, short_name, source->size, digest, &timeline) != 0) {
    lx_log(k_channel, "%s: unknown replacement video, subtitles skipped", name);
    return;
  }
  lx_vsub_begin_timeline(record, timeline);
  lx_log(k_channel, "%s timeline: %d cues", timeline->video, int(timeline->cue_count));
}

extern "C" int lx_vsub_begin_timeline(uint32_t record, const dvs_timeline *timeline) {
  // Must precede the assignments, which it would otherwise wipe.
  forget();
  s.record = record;
  s.timeline = timeline;
  return dvs_session_begin(&s.session, timeline);
}

extern "C" void lx_vsub_frame(uint32_t record, uint32_t frame, int32_t left, int32_t top, uint32_t width,
                              uint32_t height) {
  if (!s.timeline || !s.session.active || record != s.record) return;
  const int32_t c = dvs_session_cue(&s.session, int32_t(frame));
  const dvs_rect rect = {left, top, int32_t(width), int32_t(height)};
  if (c < 0) {
    s.cue = -1;
    s.bw = s.bh = 0;
    return;
  }
  // The same line in the same place keeps its bitmap. The byte comparison works because dvs_rect
  // is four int32_t values without padding.
  if (c == s.cue && memcmp(&rect, &s.video, sizeof rect) == 0) return;
  s.cue = c;
  s.bw = s.bh = 0;
  s.made_width = s.made_height = 0;
  s.video = rect;
}

extern "C" void lx_vsub_closed(uint32_t record) {
  // A late closing of another record must not end the current video's subtitles.
  if (record == s.record && s.timeline) forget();
}

extern "C" const char *lx_vsub_text(int32_t cue) {
  if (!s.timeline || cue < 0 || uint32_t(cue) >= s.timeline->cue_count) return nullptr;
  const char *key = s.timeline->cues[cue].key;
  const char *text = s.lookup ? s.lookup(key) : nullptr;
  if (text) return text;
  // "Video::Hello" gives "Hello".
  return strncmp(key, "Video::", 7) == 0 ? key + 7 : key;
}

extern "C" int32_t lx_vsub_cue(void) {
  return s.timeline ? s.cue : -1;
}

extern "C" int lx_vsub_compose(const lx_frame_t *frame, lx_frame_t *composed) {
  if (!s.timeline || s.cue < 0 || !frame || !frame->pixels || frame->width <= 0 || frame->height <= 0)
    return 0;
  const int32_t w = frame->width, h = frame->height;
  // The bitmap depends on the frame size as well as the cue, so it is made here and reused until
  // either changes.
  if (s.bw == 0 || s.made_width != w || s.made_height != h) {
    s.made_width = w;
    s.made_height = h;
    if (uint32_t(s.cue) >= s.timeline->cue_count) return 0;
    if (!build(w, h)) return 0;
  }
  s.frame.resize(size_t(w) * h);
  const uint8_t *src = static_cast<const uint8_t *>(frame->pixels);
  for (int32_t y = 0; y < h; y++) {
    uint32_t *out = s.frame.data() + size_t(y) * w;
    // Source rows are pitch bytes apart and may be padded; the copy is packed at w pixels a row.
    const uint8_t *row = src + ptrdiff_t(y) * frame->pitch;
    if (frame->xrgb) {
      memcpy(out, row, size_t(w) * 4);
      continue;
    }
    for (int32_t x = 0; x < w; x++) {
      // Joins two bytes, low one first: 0x34, 0x12 gives 0x1234.
      out[x] = dvh_rgb565_to_xrgb(uint32_t(row[2 * x] | row[2 * x + 1] << 8));
    }
  }
  dvs_blend(s.frame.data(), w, w, h, s.bitmap.data(), s.bw, s.bh, s.bx, s.by);
  *composed = *frame;
  // Points into the shared state, so the next call that composes overwrites these pixels.
  composed->pixels = s.frame.data();
  composed->pitch = w * 4;
  composed->xrgb = 1;
  return 1;
}
