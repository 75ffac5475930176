// The Smacker player core. Guest memory, files, the mixer, the clock, the log and the subtitle
// notifications are all reached through the platform table, so the core runs in tests without a
// guest.
#include "smacker_hle.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "audio_mixer.h"

namespace {

// The size of each track's staging buffer, and the most the decoder may write in one next_audio
// call.
constexpr uint32_t k_stage_bytes = 65536;
constexpr uint32_t k_name_bytes = 520;
// Longer than the half second pump keeps queued, so a normal refill fits the ring.
constexpr uint32_t k_ring_ms = 1500;
// How far the sound may trail the wall clock, 0.4 seconds, before smk_wait stops following it.
constexpr uint64_t k_audio_lag_us = 400000;

// One sound track on its way from the decoder to the mixer. Bytes position to length of stage are
// decoded but not yet pushed. A null stream marks a track that is not played, and every loop over
// the tracks skips it.
struct smk_track {
  audio_stream *stream;
  uint8_t *stage;
  uint32_t length, position;
  uint32_t block;
  uint32_t rate;
  uint32_t ended;
};

// One open video. The guest holds only record, the address of its block in guest memory, and find
// turns that back into this structure. It starts zeroed, so destroy can take it apart at any stage
// of being built.
struct smk_video {
  smk_video *next;
  uint32_t record;
  smk_header header;
  smk_source_t source;
  smk_instance *video, *audio;
  // Palette indices, width * height bytes each, without the row doubling. previous holds the
  // picture before the last decode, which convert compares against.
  uint8_t *picture, *previous;
  uint8_t palette[768];
  uint16_t palette16[256];
  uint32_t shown_height, row_step;
  // decoded counts the frames decoded so far, so it is also the index of the next one; frame is
  // the index the guest has moved to.
  uint32_t decoded_any, new_palette, end_of_file, decoded, frame;
  uint32_t destination_set, redraw;
  int32_t left, top;
  uint32_t pitch, dest_height, buffer, pixel_flags;
  uint32_t rect_pending;
  int32_t rect_x, rect_y, rect_w, rect_h;
  uint32_t sound_on, playing, anchored;
  // All in microseconds. start is a clock reading, while next_due and largest_elapsed count from
  // the start of playback.
  uint64_t start, next_due, largest_elapsed, anchor_audio, anchor_wall;
  audio_mixer *mixer;
  int32_t clock_track;
  smk_track tracks[SMK_TRACKS];
};

struct player_t {
  smk_platform_t p;
  int installed;
  uint32_t device;
  smk_video *videos;
  uint32_t count;
};

player_t g;
// Kept apart from g, so installing or shutting down leaves the counters as they are.
smk_stats_t g_stats;

// A position here is the export's index, and k_handlers must keep the same order. words is the
// byte count after the @ divided by four: _SmackToBuffer@28 takes 7.
const struct {
  const char *name;
  uint32_t words;
} k_exports[SMK_EXPORTS] = {
    {"_SmackOpen@12", 3},
    {"_SmackClose@4", 1},
    {"_SmackSoundOnOff@8", 2},
    {"_SmackWait@4", 1},
    {"_SmackBufferOpen@24", 6},
    {"_SmackNextFrame@4", 1},
    {"_SmackColorRemapWithTrans@20", 5},
    {"_SmackDoFrame@4", 1},
    {"_SmackToBufferRect@8", 2},
    {"_SmackSoundUseDirectSound@4", 1},
    {"_SmackToBuffer@28", 7},
    {"_SmackBufferNewPalette@12", 3},
    {"_SmackBufferBlit@32", 8},
    {"_SmackBufferClose@4", 1},
};

void logf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Does nothing without a log callback; a message over 255 characters is cut.
void logf(const char *format, ...) {
  if (!g.p.log) return;
  char line[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  g.p.log(g.p.callback_user, line);
}

// Writes byte by byte, low byte first, so neither the host's byte order nor the address's
// alignment matters. An address that does not resolve is skipped silently.
void put32(uint32_t address, uint32_t value) {
  if (uint8_t *p = static_cast<uint8_t *>(g.p.resolve(g.p.memory_user, address, 4, 1)))
    for (int i = 0; i < 4; i++) p[i] = uint8_t(value >> (8 * i));
}

// Null for a record that is not open, which the handlers answer with 0, so a closed or made-up
// record does no harm.
smk_video *find(uint32_t record) {
  for (smk_video *v = g.videos; v; v = v->next)
    if (v->record == record) return v;
  return nullptr;
}

// Also called by smk_open for a half-built video that is not in the list yet; listed keeps the
// closed notification for videos that got that far. The decoders read through v->source, so they
// are closed before it.
void destroy(smk_video *v) {
  int listed = 0;
  for (smk_video **at = &g.videos; *at; at = &(*at)->next) {
    if (*at == v) {
      *at = v->next;
      listed = 1;
      g.count--;
      break;
    }
  }
  if (listed && g.p.video_closed) g.p.video_closed(g.p.callback_user, v->record);
  for (smk_track &t : v->tracks) {
    if (t.stream) audio_stream_close(t.stream);
    free(t.stage);
  }
  if (v->audio) g.p.backend->close(v->audio);
  if (v->video) g.p.backend->close(v->video);
  if (g.p.close_source) g.p.close_source(g.p.callback_user, &v->source);
  if (v->record) g.p.release(g.p.memory_user, v->record);
  free(v->picture);
  free(v->previous);
  free(v);
}

void destroy_all() {
  while (g.videos) destroy(g.videos);
}

// Tops up every open track to half a second of queued sound. The caller must have checked
// v->audio, since the decoder is used without a test.
void pump(smk_video *v) {
  for (int i = 0; i < SMK_TRACKS; i++) {
    smk_track &t = v->tracks[i];
    if (!t.stream) continue;
    // In bytes: at 44100 Hz with 4-byte blocks, 22050 * 4 = 88200.
    const uint32_t half_second = uint32_t(uint64_t(t.rate) * 500 / 1000) * t.block;
    while (audio_stream_queued(t.stream) < half_second) {
      // The decoder is asked again only when the stage is used up. An answer of 0 bytes ends the
      // track for good.
      if (t.position >= t.length) {
        if (t.ended) break;
        t.position = 0;
        t.length = g.p.backend->next_audio(v->audio, uint32_t(i), t.stage, k_stage_bytes);
        if (t.length == 0) {
          t.ended = 1;
          break;
        }
      }
      // The stream may take only part; the rest stays staged for the next call. Taking nothing
      // must leave the loop, or it would spin.
      uint32_t took = audio_stream_push(t.stream, t.stage + t.position, t.length - t.position);
      t.position += took;
      g_stats.audio_bytes_pushed += took;
      if (took == 0) break;
    }
  }
}

// Every failure here just leaves the video without that track or without sound; smk_open carries
// on.
void open_audio(smk_video *v, uint32_t flags) {
  if (!(flags & 0xFE000u) || !g.p.mixer_for_device) return;
  v->mixer = g.p.mixer_for_device(g.p.callback_user, g.device);
  if (!v->mixer) return;
  // A second decoder beside the video one, so sound can be read ahead of the pictures.
  v->audio = g.p.backend->open(&v->source, &v->header, SMK_KIND_AUDIO);
  if (!v->audio) return;
  int any = 0;
  for (int i = 0; i < SMK_TRACKS; i++) {
    const smk_track_t &h = v->header.tracks[i];
    if (!h.rate || !(flags & (SMK_OPEN_TRACK0 << i))) continue;
    audio_format_t format = {h.rate, h.channels, h.bits};
    smk_track &t = v->tracks[i];
    t.stream = audio_stream_open(v->mixer, &format, k_ring_ms);
    if (!t.stream) continue;
    g_stats.audio_streams_opened++;
    t.stage = static_cast<uint8_t *>(malloc(k_stage_bytes));
    if (!t.stage) {
      audio_stream_close(t.stream);
      t.stream = nullptr;
      continue;
    }
    t.block = audio_format_block(format);
    t.rate = h.rate;
    // The lowest-numbered track that opened becomes the clock smk_wait follows.
    if (v->clock_track < 0) v->clock_track = i;
    any = 1;
  }
  // Keeps the rule that a non-null v->audio means at least one stream is open.
  if (!any) {
    g.p.backend->close(v->audio);
    v->audio = nullptr;
  }
}

// A SmackOpen that fails: counted, and said with the file and the reason.
uint32_t refuse_open(const char *name, const char *why) {
  g_stats.failed_opens++;
  logf("SmackOpen: %s %s", name[0] ? name : "the video", why);
  return 0;
}

// a[0] is the address of a file name, or a file handle if SMK_OPEN_HANDLE is set in a[1]. Returns
// the guest address of the new record, or 0.
uint32_t smk_open(const uint32_t *a) {
  if (!g.installed) return 0;
  const uint32_t flags = a[1];
  char name[k_name_bytes] = "";
  smk_source_t source{};
  const int by_handle = (flags & SMK_OPEN_HANDLE) != 0;
  if (by_handle) {
    if (!g.p.open_handle || !g.p.open_handle(g.p.callback_user, a[0], &source))
      return refuse_open("", "could not be opened from its handle: it is not an open file");
    // The name serves only the log and the opened notification, so failing to get one is no reason
    // to refuse.
    if (!g.p.handle_name || !g.p.handle_name(g.p.callback_user, a[0], name, sizeof name)) name[0] = 0;
    name[sizeof name - 1] = 0;
  } else {
    uint32_t n = 0;
    // The length is unknown, so each byte is resolved on its own and nothing past the terminator
    // is touched. A name of 520 bytes or more without a terminator is refused.
    for (;; n++) {
      const char *c = n < k_name_bytes
                          ? static_cast<const char *>(g.p.resolve(g.p.memory_user, a[0] + n, 1, 0))
                          : nullptr;
      if (!c) return refuse_open("", "could not be opened: its name cannot be read");
      name[n] = *c;
      if (!*c) break;
    }
    if (!g.p.open_path || !g.p.open_path(g.p.callback_user, name, &source))
      return refuse_open(name, "could not be opened: no such file");
  }
  uint8_t bytes[SMK_HEADER_SIZE];
  smk_header header;
  // From here the source is open, and each failure must close it: by hand until v owns it, then
  // through destroy.
  if (source.read(source.handle, 0, bytes, sizeof bytes) < sizeof bytes ||
      !smk_header_parse(bytes, sizeof bytes, &header)) {
    if (g.p.close_source) g.p.close_source(g.p.callback_user, &source);
    return refuse_open(name, "is not a Smacker video: its header is short or damaged");
  }

  smk_video *v = static_cast<smk_video *>(calloc(1, sizeof(smk_video)));
  if (!v) {
    if (g.p.close_source) g.p.close_source(g.p.callback_user, &source);
    return refuse_open(name, "could not be opened: out of memory");
  }
  // Copied before the decoders open, because they are given the address of this copy, which lives
  // as long as v.
  v->source = source;
  v->header = header;
  v->shown_height = smk_shown_height(&header);
  v->row_step = (header.flags & (SMK_FLAG_INTERLACED | SMK_FLAG_DOUBLED)) ? 2 : 1;
  v->sound_on = 1;
  // Zero would name track 0, so -1 stands for no clock track.
  v->clock_track = -1;
  const size_t size = size_t(header.width) * header.height;
  v->picture = static_cast<uint8_t *>(calloc(size, 1));
  v->previous = static_cast<uint8_t *>(calloc(size, 1));
  // Each step runs only if the one before succeeded, so a zero record below covers a failure in
  // any of them.
  if (v->picture && v->previous) v->video = g.p.backend->open(&v->source, &v->header, SMK_KIND_VIDEO);
  if (v->video) v->record = g.p.alloc(g.p.memory_user, SMK_RECORD_SIZE);
  if (!v->record) {
    // Worked out before destroy frees v. It tells a refusing decoder from a failed allocation.
    const bool decoder = v->picture && v->previous && !v->video;
    destroy(v);
    return refuse_open(name, decoder ? "could not be decoded: the decoder refused its frames"
                                     : "could not be opened: out of memory");
  }
  open_audio(v, flags);

  if (uint8_t *r = static_cast<uint8_t *>(g.p.resolve(g.p.memory_user, v->record, 4, 1)))
    memcpy(r, "SMK2", 4);
  put32(v->record + 4, header.width);
  put32(v->record + 8, v->shown_height);
  put32(v->record + 12, header.frames);
  put32(v->record + 16, uint32_t(header.frame_rate));
  put32(v->record + 20, header.flags);
  put32(v->record + SMK_REC_FRAME, 0);

  // Linked only once complete, so find and the opened callback never meet a half-built video.
  v->next = g.videos;
  g.videos = v;
  g.count++;
  g_stats.videos_opened++;
  if (g.p.video_opened) g.p.video_opened(g.p.callback_user, v->record, name, &v->source, header.frames);
  logf("SmackOpen: %ux%u, %u frames, %u ms per frame, %s, %s", header.width, v->shown_height, header.frames,
       unsigned(smk_frame_duration_us(header.frame_rate) / 1000),
       v->audio ? "audio into the mixer" : "no audio", by_handle ? "from a handle" : "from a file name");
  return v->record;
}

uint32_t smk_close(const uint32_t *a) {
  smk_video *v = find(a[0]);
  if (!v) return 0;
  logf("SmackClose: %u of %u frames decoded%s", v->decoded, v->header.frames,
       v->end_of_file ? ", end of file reached" : "");
  g_stats.videos_closed++;
  destroy(v);
  return 0;
}

// Switching off drops what is queued and stops the pumping in smk_wait and smk_do_frame. Switching
// on resumes the streams only if playback has begun; otherwise the first smk_wait starts them.
uint32_t smk_sound_on_off(const uint32_t *a) {
  smk_video *v = find(a[0]);
  if (!v) return 0;
  v->sound_on = a[1] != 0;
  for (smk_track &t : v->tracks) {
    if (!t.stream) continue;
    if (!v->sound_on) {
      audio_stream_flush(t.stream);
      audio_stream_pause(t.stream, 1);
    } else if (v->playing) {
      audio_stream_pause(t.stream, 0);
    }
  }
  return 0;
}

// The clock track runs until it has ended, its staged bytes are pushed and its ring is drained.
int track_running(const smk_track &t) {
  return !t.ended || t.position < t.length || audio_stream_queued(t.stream) > 0;
}

// Returns 1 while the next frame is not due and 0 once it is. The first call starts the clock and
// returns 1. Time follows the sound if there is a clock track, else the wall clock.
uint32_t smk_wait(const uint32_t *a) {
  smk_video *v = find(a[0]);
  if (!v) return 0;
  const uint64_t d = smk_frame_duration_us(v->header.frame_rate);
  const uint64_t now = g.p.now ? g.p.now(g.p.callback_user) : 0;
  const int sound = v->audio && v->sound_on;
  const int audio_clock = sound && v->clock_track >= 0;
  if (sound) pump(v);
  if (!v->playing) {
    v->start = now;
    v->next_due = d;
    if (sound) pump(v);
    if (v->sound_on)
      for (smk_track &t : v->tracks)
        if (t.stream) audio_stream_pause(t.stream, 0);
    v->playing = 1;
    return 1;
  }
  uint64_t elapsed = now - v->start;
  if (audio_clock) {
    if (v->anchored) {
      // The clock track has finished: time goes on from its last position at wall speed. Anchored
      // at audio 9,800,000 and wall 12,000,000, a reading of 12,050,000 gives 9,850,000.
      elapsed = now + v->anchor_audio - v->anchor_wall;
    } else {
      smk_track &t = v->tracks[v->clock_track];
      const uint64_t played = audio_stream_played_frames(t.stream) * 1000000 / t.rate;
      if (track_running(t)) {
        // With 2,000,000 elapsed, a track at 1,700,000 sets the time, but one at 1,500,000 is over
        // 0.4 seconds behind and the wall clock stands.
        if (played + k_audio_lag_us >= elapsed) elapsed = played;
      } else {
        v->anchored = 1;
        v->anchor_audio = played;
        v->anchor_wall = now;
        elapsed = played;
      }
    }
  }
  // Changing between the two clocks can step back; keeping the largest value means time never
  // does.
  if (elapsed > v->largest_elapsed) v->largest_elapsed = elapsed;
  if (v->largest_elapsed < v->next_due) return 1;
  const uint64_t old_due = v->next_due;
  v->next_due += d;
  // Without a sound clock, falling more than two frames behind restarts the schedule from now.
  // With d 100,000, a due time of 500,000 and 750,000 elapsed, the next is due at 850,000, not
  // 600,000. With a sound clock the due times stay put, so late frames are caught up.
  if (!audio_clock && old_due + 2 * d < v->largest_elapsed) v->next_due = v->largest_elapsed + d;
  return 0;
}

// Only moves the index, stopping at the last frame; smk_do_frame does the decoding.
uint32_t smk_next_frame(const uint32_t *a) {
  smk_video *v = find(a[0]);
  if (!v) return 0;
  if (v->frame + 1 < v->header.frames) v->frame++;
  g_stats.next_frame_calls++;
  put32(v->record + SMK_REC_FRAME, v->frame);
  return 0;
}

// Copies the picture to the guest's buffer in 4 x 4 tiles, only the changed ones unless full is
// set, and records the rectangle they cover for smk_to_buffer_rect.
void convert(smk_video *v, int full) {
  const uint32_t bpp = v->pixel_flags ? 2 : 1;
  // The 1 GiB limit keeps the 32-bit product below from overflowing.
  if (!v->destination_set || !v->pitch || !v->dest_height ||
      uint64_t(v->pitch) * v->dest_height > 0x40000000u || v->pitch < bpp)
    return;
  const uint32_t bytes = v->pitch * v->dest_height;
  uint8_t *dest = static_cast<uint8_t *>(g.p.resolve(g.p.memory_user, v->buffer, bytes, 1));
  if (!dest) return;
  if (bpp == 2) {
    for (int i = 0; i < 256; i++) {
      const uint32_t r = v->palette[3 * i], gr = v->palette[3 * i + 1], b = v->palette[3 * i + 2];
      // Red 255, green 128, blue 0 becomes 0x7E00 in 555 and 0xFC00 in the other layout.
      v->palette16[i] = uint16_t(v->pixel_flags == SMK_DEST_555 ? (r >> 3) << 10 | (gr >> 3) << 5 | (b >> 3)
                                                                : (r >> 3) << 11 | (gr >> 2) << 5 | (b >> 3));
    }
  }
  const uint32_t w = v->header.width, h = v->header.height;
  // A doubled video writes each row twice. An interlaced one also steps by two rows but writes
  // one, leaving the row between untouched.
  const int copies = (v->header.flags & SMK_FLAG_DOUBLED) ? 2 : 1;
  const int64_t columns = int64_t(v->pitch / bpp);
  int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = -1, max_y = -1;
  for (uint32_t ty = 0; ty < h; ty += 4) {
    const uint32_t th = h - ty < 4 ? h - ty : 4;
    for (uint32_t tx = 0; tx < w; tx += 4) {
      const uint32_t tw = w - tx < 4 ? w - tx : 4;
      if (!full) {
        int same = 1;
        for (uint32_t r = 0; r < th && same; r++) {
          const size_t at = size_t(ty + r) * w + tx;
          same = memcmp(v->picture + at, v->previous + at, tw) == 0;
        }
        if (same) continue;
      }
      for (uint32_t r = 0; r < th; r++) {
        const uint8_t *src = v->picture + size_t(ty + r) * w + tx;
        for (int k = 0; k < copies; k++) {
          // Doubled, with top 10, picture row 3 lands on rows 16 and 17.
          const int64_t row = int64_t(v->row_step) * (ty + r) + k + v->top;
          if (row < 0 || row >= int64_t(v->dest_height)) continue;
          int64_t x = int64_t(v->left) + tx, n = tw, skip = 0;
          // Clips on the left: at x -2 a 4-pixel tile skips 2 source pixels and writes 2 at column
          // 0.
          if (x < 0) {
            skip = -x;
            n += x;
            x = 0;
          }
          if (n > columns - x) n = columns - x;
          if (n <= 0) continue;
          uint8_t *out = dest + size_t(row) * v->pitch + size_t(x) * bpp;
          if (bpp == 1) {
            memcpy(out, src + skip, size_t(n));
          } else {
            for (int64_t i = 0; i < n; i++) {
              const uint16_t c = v->palette16[src[skip + i]];
              out[2 * i] = uint8_t(c);
              out[2 * i + 1] = uint8_t(c >> 8);
            }
          }
        }
      }
      // Bounds are in picture pixels and include tiles clipped away; the clamping below deals with
      // those.
      if (tx < min_x) min_x = tx;
      if (ty < min_y) min_y = ty;
      if (int64_t(tx + tw) - 1 > max_x) max_x = int64_t(tx + tw) - 1;
      if (int64_t(ty + th) - 1 > max_y) max_y = int64_t(ty + th) - 1;
    }
  }
  if (max_x < 0) return;
  // Picture rows 4 to 7 with a step of 2 and top 0 give y0 8 and y1 16, the end being exclusive.
  int64_t x0 = v->left + min_x, y0 = v->top + int64_t(v->row_step) * min_y;
  int64_t x1 = v->left + max_x + 1, y1 = v->top + int64_t(v->row_step) * (max_y + 1);
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > columns) x1 = columns;
  if (y1 > int64_t(v->dest_height)) y1 = v->dest_height;
  v->rect_x = int32_t(x0);
  v->rect_y = int32_t(y0);
  v->rect_w = int32_t(x1 - x0);
  v->rect_h = int32_t(y1 - y0);
  v->rect_pending = x0 < x1 && y0 < y1;
}

// Decodes up to the guest's frame, updates the record's palette and draws. Calling it again for
// the same frame decodes nothing, but still draws, in full if smk_to_buffer was called since.
uint32_t smk_do_frame(const uint32_t *a) {
  smk_video *v = find(a[0]);
  if (!v) return 0;
  if (v->audio && v->sound_on) pump(v);
  v->rect_pending = 0;
  v->new_palette = 0;
  int full = 0, decode = 1;
  if (!v->decoded_any) {
    full = 1;
  } else {
    full = v->redraw != 0;
    if (v->frame < v->decoded) decode = 0;
  }
  if (decode) {
    uint8_t palette[768];
    while (v->decoded <= v->frame && !v->end_of_file) {
      const size_t size = size_t(v->header.width) * v->header.height;
      // Saved both for the tile comparison in convert and to restore the picture if decoding
      // fails.
      memcpy(v->previous, v->picture, size);
      if (!g.p.backend->next_video(v->video, v->picture, palette)) {
        g_stats.decode_failures++;
        v->end_of_file = 1;
        // The picture in hand stays what the destination shows.
        memcpy(v->picture, v->previous, size);
        break;
      }
      g_stats.frames_decoded++;
      // The first frame always counts as a new palette, even if it is all zero like the stored
      // one.
      if (!v->decoded_any || memcmp(palette, v->palette, 768) != 0) {
        memcpy(v->palette, palette, 768);
        v->new_palette = 1;
      }
      v->decoded_any = 1;
      // When frames are skipped, previous holds only the last of them, and comparing with it would
      // miss earlier changes. So the whole picture is drawn.
      if (v->decoded < v->frame) full = 1;
      v->decoded++;
    }
    if (!v->decoded_any) return 0;
  }
  if (v->destination_set && g.p.video_frame)
    g.p.video_frame(g.p.callback_user, v->record, v->frame, v->left, v->top, v->header.width,
                    v->shown_height);
  put32(v->record + SMK_REC_NEW_PALETTE, v->new_palette);
  if (v->new_palette)
    if (void *p = g.p.resolve(g.p.memory_user, v->record + SMK_REC_PALETTE, 768, 1))
      memcpy(p, v->palette, 768);
  convert(v, full);
  v->redraw = 0;
  return 0;
}

// Hands out the rectangle once, in destination pixels, and returns 1; further calls return 0 until
// another frame is drawn, so a guest loop ends.
uint32_t smk_to_buffer_rect(const uint32_t *a) {
  smk_video *v = find(a[0]);
  if (!v || !v->rect_pending) return 0;
  v->rect_pending = 0;
  put32(v->record + SMK_REC_RECT, uint32_t(v->rect_x));
  put32(v->record + SMK_REC_RECT + 4, uint32_t(v->rect_y));
  put32(v->record + SMK_REC_RECT + 8, uint32_t(v->rect_w));
  put32(v->record + SMK_REC_RECT + 12, uint32_t(v->rect_h));
  return 1;
}

// Applies to videos opened afterwards; those already open keep their mixer.
uint32_t smk_sound_use_direct_sound(const uint32_t *a) {
  g.device = a[0];
  return 0;
}

// Only notes the destination; the buffer is resolved at each draw. A zero buffer address turns
// drawing off.
uint32_t smk_to_buffer(const uint32_t *a) {
  smk_video *v = find(a[0]);
  if (!v) return 0;
  v->left = int32_t(a[1]);
  v->top = int32_t(a[2]);
  v->pitch = a[3];
  v->dest_height = a[4];
  v->buffer = a[5];
  // Only the top two bits are kept. Zero means 8-bit palette indices, anything else 16-bit pixels.
  v->pixel_flags = a[6] & 0xC0000000u;
  v->redraw = 1;
  v->destination_set = a[5] != 0;
  return 0;
}

// The Buffer exports and the colour remap are not used by the game's video path.
uint32_t smk_buffer_unavailable(const uint32_t *) {
  return 0;
}

uint32_t (*const k_handlers[SMK_EXPORTS])(const uint32_t *) = {
    smk_open,
    smk_close,
    smk_sound_on_off,
    smk_wait,
    smk_buffer_unavailable,
    smk_next_frame,
    smk_buffer_unavailable,
    smk_do_frame,
    smk_to_buffer_rect,
    smk_sound_use_direct_sound,
    smk_to_buffer,
    smk_buffer_unavailable,
    smk_buffer_unavailable,
    smk_buffer_unavailable,
};

}  // namespace

// Returns 0 and changes nothing if a required callback is missing; the others may be null and are
// tested where used. The table is copied, but the backend it points to must stay valid.
extern "C" int smacker_hle_install(const smk_platform_t *platform) {
  if (!platform || !platform->resolve || !platform->alloc || !platform->release || !platform->backend ||
      !platform->backend->open || !platform->backend->close || !platform->backend->next_video ||
      !platform->backend->next_audio)
    return 0;
  // The old videos must go before g is overwritten, since destroy releases them through the old
  // platform table.
  if (g.installed) destroy_all();
  g = player_t{};
  g.p = *platform;
  g.installed = 1;
  return 1;
}

extern "C" void smacker_hle_shutdown(void) {
  if (g.installed) destroy_all();
  g = player_t{};
}

// args must hold as many words as smacker_export_words gives for the index; this is not checked
// here.
extern "C" uint32_t smacker_hle_call(uint32_t index, const uint32_t *args) {
  if (index >= SMK_EXPORTS || !g.installed) return 0;
  return k_handlers[index](args);
}

extern "C" const char *smacker_export_name(uint32_t index) {
  return index < SMK_EXPORTS ? k_exports[index].name : "";
}

extern "C" uint32_t smacker_export_words(uint32_t index) {
  return index < SMK_EXPORTS ? k_exports[index].words : 0;
}

// Takes the full name or the bare one: in _SmackOpen@12 the @ is at 10, so bare is 9, the length
// of SmackOpen. Comparing lengths keeps SmackToBuffer from matching SmackToBufferRect. index may
// be null and is written only on a match.
extern "C" int smacker_find_export(const char *name, uint32_t *index) {
  if (!name || !*name) return 0;
  for (uint32_t i = 0; i < SMK_EXPORTS; i++) {
    const char *full = k_exports[i].name;
    const char *at = strchr(full, '@');
    const size_t bare = size_t(at - full) - 1;
    if (strcmp(name, full) == 0 || (strlen(name) == bare && strncmp(name, full + 1, bare) == 0)) {
      if (index) *index = i;
      return 1;
    }
  }
  return 0;
}

// Compares only the part after the last slash of either kind, ignoring case, so any folder will
// do.
extern "C" int smacker_is_library(const char *path) {
  if (!path) return 0;
  const char *last = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') last = p + 1;
  return strcasecmp(last, "smackw32.dll") == 0;
}

extern "C" int smk_binding_for_platform(uint32_t x) {
  return x != 0;
}
extern "C" int smk_binding_needs_dll(uint32_t x) {
  return x == 0;
}

extern "C" void smacker_hle_stats(smk_stats_t *out) {
  *out = g_stats;
}
// Leaves smacker_open_count alone, which comes from the live list's count in g.
extern "C" void smacker_hle_stats_reset(void) {
  g_stats = smk_stats_t{};
}
extern "C" uint32_t smacker_open_count(void) {
  return g.count;
}
