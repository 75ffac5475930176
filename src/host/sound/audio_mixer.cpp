/*
 * Mixes voices (sample blocks, possibly shared and looped) and streams (ring buffers filled by
 * pushes) into interleaved stereo floats at the mixer's rate. A mix call walks both lists under
 * the caller-supplied lock, lets each source resample itself and add its frames to the output,
 * then clamps the sum. The control calls take the same lock for the state they change, so a change
 * falls between two mixes. The rest is arithmetic without state that turns volumes, distances,
 * cones and bearings into the gains a voice is given.
 */
#include "audio_mixer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// One playback of a block. Duplicates have their own position and gains but share the block, and
// with it the samples.
struct audio_voice {
  audio_mixer *mixer;
  audio_voice *next;
  audio_format_t format;
  audio_block *block;
  double position;  // frames, below the block's frame count while playing
  // 0 means the format's own rate; readers of this field have to make that substitution.
  uint32_t frequency;
  uint32_t playing;
  uint32_t looping;
  float gain;
  float left;
  float right;
};

// The write offset is not stored but follows as (read + queued) % capacity, which also tells a
// full ring (queued == capacity) from an empty one (queued == 0). Capacity, read and queued stay
// multiples of the frame size.
struct audio_stream {
  audio_mixer *mixer;
  audio_stream *next;
  audio_format_t format;
  uint8_t *ring;
  uint32_t capacity;
  uint32_t read;
  uint32_t queued;
  // How far playback has moved from the frame at `read` towards the next one, from 0 to below 1
  // between mixes.
  double phase;
  // Source frames consumed since opening, at the stream's rate and not the mixer's.
  uint64_t played;
  float gain;
  uint32_t paused;
};

struct audio_mixer {
  uint32_t rate;
  audio_mixer_hooks_t hooks;
  float master;
  audio_voice *voices;
  audio_stream *streams;
  uint32_t voice_count;
  uint32_t stream_count;
};

namespace {

constexpr float kPi = 3.1415927f;
constexpr float k8 = 0.0078125f;           // 1 / 128
constexpr float k16 = 0.000030517578125f;  // 1 / 32768

// 8-bit samples as f32: a load instead of a conversion in the voices' inner loop.
struct EightBit {
  float value[256];
  constexpr EightBit() : value{} {
    // Unsigned bytes centred on 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
    for (int b = 0; b < 256; ++b) value[b] = float(b - 128) * k8;
  }
};
constexpr EightBit k_eight_bit;

// Holds the mixer's lock for a scope. Either hook may be null, and then that step is skipped. No
// guard here is taken inside another, so the lock need not be recursive; keep it so when adding
// calls.
struct Guard {
  const audio_mixer *m;
  explicit Guard(const audio_mixer *mixer) : m(mixer) {
    if (m->hooks.lock) m->hooks.lock(m->hooks.user);
  }
  ~Guard() {
    if (m->hooks.unlock) m->hooks.unlock(m->hooks.user);
  }
};

// Gives up one reference. The last one hands the data to the block's release function, or to
// std::free when there is none, as for blocks allocated here.
void drop_block(audio_block *block) {
  if (--block->refs > 0) return;
  if (block->release)
    block->release(block->release_user);
  else
    std::free(block->data);
  delete block;
}

// A NaN or infinite gain silences the voice instead of spoiling the sum it is added to.
float finite_or_zero(float v) {
  return std::isfinite(v) ? v : 0.0f;
}

// One frame of a voice's block, as f32 left and right.
template <int Bits, int Channels>
inline void voice_frame(const uint8_t *data, uint32_t index, float &left, float &right) {
  if constexpr (Bits == 8) {
    const uint8_t *p = data + size_t(index) * Channels;
    left = k_eight_bit.value[p[0]];
    right = Channels == 2 ? k_eight_bit.value[p[1]] : left;
  } else {
    const uint8_t *p = data + size_t(index) * Channels * 2;
    // Little-endian bytes put together by hand, so the data needs no alignment: 00 80 becomes
    // 0x8000, that is -32768, and gives -1.0.
    left = float(int16_t(uint16_t(p[0] | p[1] << 8))) * k16;
    right = Channels == 2 ? float(int16_t(uint16_t(p[2] | p[3] << 8))) * k16 : left;
  }
}

// Adds one voice to `out`, resampling by linear interpolation. Format and channel count are
// template arguments so that the inner loop has no branch on them. The caller holds the lock and
// has checked that the voice is playing.
template <int Bits, int Channels>
void mix_voice(audio_voice *v, float master, uint32_t mixer_rate, float *out, uint32_t frames) {
  const uint8_t *data = static_cast<const uint8_t *>(v->block->data);
  const uint32_t count = v->block->size / (Bits / 8 * Channels);
  const double end = double(count);
  const uint32_t rate = v->frequency ? v->frequency : v->format.rate;
  // Source frames per output frame: a 22050 Hz voice in a 44100 Hz mixer advances by 0.5, so every
  // second output frame lies halfway between two samples.
  const double step = double(rate) / double(mixer_rate);
  const float g = master * v->gain;
  const float gl = v->left * g, gr = v->right * g;
  const bool loop = v->looping != 0;
  double pos = v->position;
  uint32_t i = 0;
  while (i < frames) {
    // A run of frames whose next frame lies inside the block and that cannot reach its end (one
    // step of margin for the rounding of the sums): no checks, and interpolating at a fraction of
    // 0 gives the frame itself exactly.
    const double room = (end - 1.0 - pos) / step - 1.0;
    const uint32_t left = frames - i;
    // With 100 frames, position 0 and step 1, room is 98: positions 0 to 97 run unchecked, 98 and
    // 99 take the checked path. Comparing before the cast keeps a huge room, from a tiny step, out
    // of the integer conversion.
    const uint32_t run = room <= 0.0 ? 0 : room < double(left) ? uint32_t(room) : left;
    for (const uint32_t stop = i + run; i < stop; ++i) {
      const uint32_t i0 = uint32_t(pos);
      float l, r, nl, nr;
      voice_frame<Bits, Channels>(data, i0, l, r);
      voice_frame<Bits, Channels>(data, i0 + 1, nl, nr);
      const float t = float(pos - double(i0));
      out[2 * i] += (l + (nl - l) * t) * gl;
      out[2 * i + 1] += (r + (nr - r) * t) * gr;
      pos += step;
    }
    if (i >= frames) break;
    // One frame near the end, with every check.
    const uint32_t i0 = uint32_t(pos);
    float l, r;
    voice_frame<Bits, Channels>(data, i0, l, r);
    const double frac = pos - double(i0);
    if (frac > 0) {
      // Past the last frame the neighbour is the first frame when looping, so the seam is
      // interpolated too; otherwise the last frame is held.
      const uint32_t n = i0 + 1 < count ? i0 + 1 : loop ? 0 : i0;
      float nl, nr;
      voice_frame<Bits, Channels>(data, n, nl, nr);
      const float t = float(frac);
      l += (nl - l) * t;
      r += (nr - r) * t;
    }
    out[2 * i] += l * gl;
    out[2 * i + 1] += r * gr;
    ++i;
    pos += step;
    // One step may pass the end by more than a whole block: with 10 frames, position 7 and step 25
    // the sum is 32, and the loop goes on at 2.
    if (pos >= end) {
      if (loop) {
        // The remainder of repeated subtraction, in bounded time (fmod is exact).
        pos = std::fmod(pos, end);
      } else {
        // Rewound as well as stopped, so the next play starts from the beginning; the remaining
        // output frames get nothing from this voice.
        v->playing = 0;
        pos = 0;
        break;
      }
    }
  }
  v->position = pos;
}

// A sample of a stream's ring at byte index k, read across the wrap.
inline float ring_sample(const audio_stream *s, uint32_t k) {
  const uint32_t at = k % s->capacity;
  if (s->format.bits == 8) return float(int(s->ring[at]) - 128) * k8;
  const uint32_t hi = (at + 1) % s->capacity;
  return float(int16_t(uint16_t(s->ring[at] | s->ring[hi] << 8))) * k16;
}

inline void ring_frame(const audio_stream *s, uint32_t offset, float &left, float &right) {
  const uint32_t bps = s->format.bits / 8u;
  if (offset + bps * s->format.channels <= s->capacity) {
    // The whole frame lies before the ring's end: no wrap to mind.
    const uint8_t *p = s->ring + offset;
    if (bps == 1) {
      left = float(int(p[0]) - 128) * k8;
      right = s->format.channels == 2 ? float(int(p[1]) - 128) * k8 : left;
    } else {
      left = float(int16_t(uint16_t(p[0] | p[1] << 8))) * k16;
      right = s->format.channels == 2 ? float(int16_t(uint16_t(p[2] | p[3] << 8))) * k16 : left;
    }
    return;
  }
  left = ring_sample(s, offset);
  right = s->format.channels == 2 ? ring_sample(s, offset + bps) : left;
}

// offset + fs reduced to the ring (offset is inside it and fs never exceeds it).
inline uint32_t ring_next(const audio_stream *s, uint32_t offset, uint32_t fs) {
  offset += fs;
  // One subtraction is enough: with a capacity of 400 and 4-byte frames, 396 moves to 400 and
  // wraps to 0.
  return offset >= s->capacity ? offset - s->capacity : offset;
}

// Adds one stream to `out`, consuming its ring as the phase passes whole frames. The caller holds
// the lock.
void mix_stream(audio_stream *s, float master, uint32_t mixer_rate, float *out, uint32_t frames) {
  const uint32_t fs = audio_format_block(s->format);
  const double step = double(s->format.rate) / double(mixer_rate);
  const float g = master * s->gain;
  for (uint32_t i = 0; i < frames; ++i) {
    // An empty ring is no error: the rest of the output stays as it is and playback goes on after
    // the next push.
    if (s->queued < fs) return;
    float l, r;
    ring_frame(s, s->read, l, r);
    // Interpolation needs a second queued frame; without one the last frame is used as it stands.
    if (s->phase > 0 && s->queued >= 2 * fs) {
      float nl, nr;
      ring_frame(s, ring_next(s, s->read, fs), nl, nr);
      const float t = float(s->phase);
      l += (nl - l) * t;
      r += (nr - r) * t;
    }
    out[2 * i] += l * g;
    out[2 * i + 1] += r * g;
    s->phase += step;
    // A step above 1 uses up several frames at once: 44100 Hz into 22050 Hz takes two per output
    // frame.
    while (s->phase >= 1.0) {
      s->read = ring_next(s, s->read, fs);
      s->phase -= 1.0;
      s->queued -= fs;
      ++s->played;
      if (s->queued < fs) {
        // Run dry: the leftover fraction is dropped, so the next pushed data starts exactly on its
        // first frame.
        s->phase = 0;
        break;
      }
    }
  }
}

void fill_silence(void *data, uint32_t bytes, const audio_format_t &format) {
  // 8-bit samples are unsigned, so their silence is the midpoint 0x80; zero bytes would be full
  // negative deflection.
  std::memset(data, format.bits == 8 ? 0x80 : 0, bytes);
}

// Demanding whole frames gives the mixing loop at least one frame and an exact frame count: 10
// bytes of 16-bit stereo (4 bytes a frame) are refused.
bool voice_args_ok(const audio_mixer *mixer, const audio_format_t *format, uint32_t bytes) {
  return mixer && format && audio_format_valid(*format) && bytes != 0 &&
         bytes % audio_format_block(*format) == 0;
}

// Once linked, a voice can be reached by a mix on another thread, so its block and format must be
// set before.
void link_voice(audio_mixer *m, audio_voice *v) {
  Guard g(m);
  v->next = m->voices;
  m->voices = v;
  ++m->voice_count;
}

// The rest stays zero: stopped, at frame 0, at the format's own rate. Neither links the voice nor
// counts a reference; both are the caller's part.
audio_voice *new_voice(audio_mixer *m, const audio_format_t &format, audio_block *block) {
  audio_voice *v = new (std::nothrow) audio_voice{};
  if (!v) return nullptr;
  v->mixer = m;
  v->format = format;
  v->block = block;
  v->gain = v->left = v->right = 1.0f;
  return v;
}

float length3(const float *v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

extern "C" {

int audio_format_valid(audio_format_t format) {
  return format.rate != 0 && (format.channels == 1 || format.channels == 2) &&
         (format.bits == 8 || format.bits == 16);
}

uint32_t audio_format_block(audio_format_t format) {
  // Bytes per frame over all channels: 16-bit stereo gives 4, 8-bit mono 1.
  return uint32_t(format.bits / 8) * format.channels;
}

audio_mixer *audio_mixer_create(uint32_t rate, const audio_mixer_hooks_t *hooks) {
  if (rate == 0) return nullptr;
  audio_mixer *m = new (std::nothrow) audio_mixer{};
  if (!m) return nullptr;
  m->rate = rate;
  // The table is copied, so it need not outlive the call, but what its user pointer refers to
  // must. Without hooks nothing is locked.
  if (hooks) m->hooks = *hooks;
  m->master = 1.0f;
  return m;
}

// Frees the remaining voices and streams too, so their handles are dead afterwards. No lock is
// taken: mixing and the control calls must have ended. A shared block goes with the last voice
// that uses it.
void audio_mixer_destroy(audio_mixer *mixer) {
  if (!mixer) return;
  for (audio_voice *v = mixer->voices; v;) {
    audio_voice *next = v->next;
    drop_block(v->block);
    delete v;
    v = next;
  }
  for (audio_stream *s = mixer->streams; s;) {
    audio_stream *next = s->next;
    std::free(s->ring);
    delete s;
    s = next;
  }
  delete mixer;
}

uint32_t audio_mixer_rate(const audio_mixer *mixer) {
  return mixer ? mixer->rate : 0;
}

void audio_mixer_set_rate(audio_mixer *mixer, uint32_t rate) {
  if (!mixer || rate == 0) return;
  Guard g(mixer);
  // Positions are kept in source frames, so sounds that are playing keep their place and pitch;
  // only their step changes at the next mix.
  mixer->rate = rate;
}

void audio_mixer_set_master_gain(audio_mixer *mixer, float gain) {
  if (!mixer) return;
  Guard g(mixer);
  mixer->master = gain < 0 ? 0.0f : gain;
}

uint32_t audio_mixer_voice_count(const audio_mixer *mixer) {
  return mixer ? mixer->voice_count : 0;
}
uint32_t audio_mixer_stream_count(const audio_mixer *mixer) {
  return mixer ? mixer->stream_count : 0;
}

// Writes `frames` stereo pairs, so `out` needs room for 2 * frames floats. It is cleared first
// because the sources add to it; a null mixer therefore gives silence.
void audio_mixer_mix(audio_mixer *mixer, float *out, uint32_t frames) {
  if (!out) return;
  std::memset(out, 0, sizeof(float) * 2 * size_t(frames));
  if (!mixer || frames == 0) return;
  {
    Guard g(mixer);
    const float master = mixer->master;
    const uint32_t rate = mixer->rate;
    for (audio_voice *v = mixer->voices; v; v = v->next) {
      if (!v->playing) continue;
      // Bit 1 stands for 16-bit and bit 0 for stereo, so 16-bit stereo is 3 and takes the default
      // case.
      const int kind = (v->format.bits == 16 ? 2 : 0) + (v->format.channels == 2 ? 1 : 0);
      switch (kind) {
        case 0:
          mix_voice<8, 1>(v, master, rate, out, frames);
          break;
        case 1:
          mix_voice<8, 2>(v, master, rate, out, frames);
          break;
        case 2:
          mix_voice<16, 1>(v, master, rate, out, frames);
          break;
        default:
          mix_voice<16, 2>(v, master, rate, out, frames);
          break;
      }
    }
    for (audio_stream *s = mixer->streams; s; s = s->next)
      if (!s->paused) mix_stream(s, master, rate, out, frames);
  }
  for (size_t i = 0; i < 2 * size_t(frames); ++i) {
    const float v = out[i];
    // Clamped only after everything is summed: two voices at 0.75 make 1.5 and come out as 1.0. A
    // NaN fails v == v and becomes 0. This touches only the caller's buffer, so it runs outside
    // the lock.
    out[i] = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v == v ? v : 0.0f;
  }
}

audio_voice *audio_voice_create(audio_mixer *mixer, const audio_format_t *format, uint32_t bytes) {
  return audio_voice_create_in(mixer, format, bytes, nullptr);
}

// Creates a voice over the caller's memory, or over a fresh allocation when `memory` is null. The
// caller's memory must hold `bytes` bytes, and its contents are overwritten with silence.
audio_voice *audio_voice_create_in(audio_mixer *mixer, const audio_format_t *format, uint32_t bytes,
                                   const audio_voice_memory_t *memory) {
  if (!voice_args_ok(mixer, format, bytes)) return nullptr;
  if (memory && !memory->data) return nullptr;
  audio_block *block = new (std::nothrow) audio_block{};
  if (!block) return nullptr;
  block->data = memory ? memory->data : std::malloc(bytes);
  if (!block->data) {
    delete block;
    return nullptr;
  }
  block->size = bytes;
  block->refs = 1;
  fill_silence(block->data, bytes, *format);
  audio_voice *v = new_voice(mixer, *format, block);
  if (!v) {
    if (!memory) std::free(block->data);
    delete block;  // the caller keeps its memory
    return nullptr;
  }
  link_voice(mixer, v);
  // The release function is set only after everything has succeeded, so no failing return above
  // can release memory that still belongs to the caller.
  if (memory) {
    block->release = memory->release;
    block->release_user = memory->release_user;
  }
  return v;
}

// A second voice on the same samples: data written through one is heard in both. It starts stopped
// at frame 0 and takes over frequency and gain, but not the left and right factors, which begin at
// 1.
audio_voice *audio_voice_duplicate(audio_mixer *mixer, audio_voice *voice) {
  if (!mixer || !voice) return nullptr;
  {
    Guard g(mixer);
    // Counted before the new voice exists, so the block cannot go away in between; a failed
    // allocation gives the reference back.
    ++voice->block->refs;
  }
  audio_voice *v = new_voice(mixer, voice->format, voice->block);
  if (!v) {
    drop_block(voice->block);
    return nullptr;
  }
  link_voice(mixer, v);
  Guard g(mixer);
  v->frequency = voice->frequency;
  v->gain = voice->gain;
  return v;
}

void audio_voice_destroy(audio_voice *voice) {
  if (!voice) return;
  audio_mixer *m = voice->mixer;
  {
    Guard g(m);
    // Walks the links rather than the voices, so the head of the list needs no special case.
    for (audio_voice **at = &m->voices; *at; at = &(*at)->next)
      if (*at == voice) {
        *at = voice->next;
        --m->voice_count;
        break;
      }
  }
  // Unlinked by now, so no later mix can reach the voice, and the freeing can happen outside the
  // lock.
  drop_block(voice->block);
  delete voice;
}

void *audio_voice_data(const audio_voice *voice) {
  return voice ? voice->block->data : nullptr;
}
uint32_t audio_voice_size(const audio_voice *voice) {
  return voice ? voice->block->size : 0;
}
audio_format_t audio_voice_format(const audio_voice *voice) {
  return voice ? voice->format : audio_format_t{};
}
uint32_t audio_voice_frequency(const audio_voice *voice) {
  if (!voice) return 0;
  return voice->frequency ? voice->frequency : voice->format.rate;
}

void audio_voice_play(audio_voice *voice, int loop) {
  if (!voice) return;
  Guard g(voice->mixer);
  // The position is not touched: a stopped voice resumes where it was, and a playing one only
  // takes the new loop flag.
  voice->playing = 1;
  voice->looping = loop != 0;
}

void audio_voice_stop(audio_voice *voice) {
  if (!voice) return;
  Guard g(voice->mixer);
  voice->playing = 0;
}

uint32_t audio_voice_status(audio_voice *voice) {
  if (!voice) return 0;
  Guard g(voice->mixer);
  // 0 stopped, 1 playing once, 5 playing looped; the loop flag of a stopped voice is not reported.
  return voice->playing ? (voice->looping ? 5u : 1u) : 0u;
}

// Reports byte offsets, with the fraction of the play position cut off. Either output may be null,
// and for a null voice neither is written.
void audio_voice_positions(audio_voice *voice, uint32_t *play, uint32_t *write) {
  if (!voice) return;
  const uint32_t fs = audio_format_block(voice->format);
  Guard g(voice->mixer);
  const uint32_t p = uint32_t(voice->position) * fs;
  uint32_t w = p;
  if (voice->playing) {
    const uint32_t rate = voice->frequency ? voice->frequency : voice->format.rate;
    // The write position runs 10 ms ahead and wraps: 16-bit mono at 22050 Hz gives 220 frames, or
    // 440 bytes. A stopped voice has both at the same place.
    w = uint32_t((uint64_t(p) + uint64_t(fs) * (rate / 100)) % voice->block->size);
  }
  if (play) *play = p;
  if (write) *write = w;
}

int audio_voice_set_position(audio_voice *voice, uint32_t offset) {
  // An offset equal to the size is refused too, which keeps the position below the frame count as
  // the mixing loop requires.
  if (!voice || offset >= voice->block->size) return 0;
  Guard g(voice->mixer);
  // Rounded down to a whole frame: byte 10 of 16-bit stereo is frame 2, byte 8.
  voice->position = double(offset / audio_format_block(voice->format));
  return 1;
}

void audio_voice_set_gain(audio_voice *voice, float gain) {
  if (!voice) return;
  Guard g(voice->mixer);
  voice->gain = gain;
}

void audio_voice_set_frequency(audio_voice *voice, uint32_t hz) {
  if (!voice) return;
  Guard g(voice->mixer);
  // Stored unchecked; 0 returns the voice to its format's rate.
  voice->frequency = hz;
}

void audio_voice_set_spatial(audio_voice *voice, float left, float right) {
  if (!voice) return;
  Guard g(voice->mixer);
  voice->left = finite_or_zero(left);
  voice->right = finite_or_zero(right);
}

// Turns a range that may wrap into at most two plain ones: in a block of 1000, offset 900 with 300
// bytes gives 100 bytes at 900 and 200 at the start. Without a wrap the second pointer is null and
// its length 0.
int audio_voice_lock(audio_voice *voice, uint32_t offset, uint32_t bytes, void **p1, uint32_t *n1, void **p2,
                     uint32_t *n2) {
  if (!voice) return 0;
  const uint32_t size = voice->block->size;
  if (offset >= size || bytes > size) return 0;
  const uint32_t first = size - offset < bytes ? size - offset : bytes;
  uint8_t *data = static_cast<uint8_t *>(voice->block->data);
  if (p1) *p1 = data + offset;
  if (n1) *n1 = first;
  if (p2) *p2 = first < bytes ? data : nullptr;
  if (n2) *n2 = bytes - first;
  return 1;
}

audio_stream *audio_stream_open(audio_mixer *mixer, const audio_format_t *format, uint32_t milliseconds) {
  if (!mixer || !format || !audio_format_valid(*format) || milliseconds == 0) return nullptr;
  // The product is taken in 64 bits: 100 ms at 44100 Hz is 4410 frames, or 17640 bytes in 16-bit
  // stereo. Very short times still get one frame, and a ring beyond 32 bits is refused.
  uint64_t frames = uint64_t(milliseconds) * format->rate / 1000;
  if (frames < 1) frames = 1;
  const uint64_t bytes = frames * audio_format_block(*format);
  if (bytes > 0xFFFFFFFFull) return nullptr;
  audio_stream *s = new (std::nothrow) audio_stream{};
  if (!s) return nullptr;
  s->ring = static_cast<uint8_t *>(std::calloc(size_t(bytes), 1));
  if (!s->ring) {
    delete s;
    return nullptr;
  }
  s->mixer = mixer;
  s->format = *format;
  s->capacity = uint32_t(bytes);
  s->gain = 1.0f;
  // Starts paused, so data can be queued before anything is heard; it plays once
  // audio_stream_pause is called with 0.
  s->paused = 1;
  Guard g(mixer);
  s->next = mixer->streams;
  mixer->streams = s;
  ++mixer->stream_count;
  return s;
}

// Takes what fits, in whole frames, and returns the bytes taken; the caller has to offer the rest
// again. With 4-byte frames and ample space, 10 bytes give 8.
uint32_t audio_stream_push(audio_stream *stream, const void *data, uint32_t bytes) {
  if (!stream || !data) return 0;
  const uint32_t fs = audio_format_block(stream->format);
  Guard g(stream->mixer);
  uint32_t n = stream->capacity - stream->queued;
  if (bytes < n) n = bytes;
  n -= n % fs;
  const uint32_t at = (stream->read + stream->queued) % stream->capacity;
  const uint32_t first = stream->capacity - at < n ? stream->capacity - at : n;
  std::memcpy(stream->ring + at, data, first);
  // The part that wrapped to the ring's start; its length is 0 when everything fitted before the
  // end.
  std::memcpy(stream->ring, static_cast<const uint8_t *>(data) + first, n - first);
  stream->queued += n;
  return n;
}

uint32_t audio_stream_queued(audio_stream *stream) {
  if (!stream) return 0;
  Guard g(stream->mixer);
  return stream->queued;
}

uint64_t audio_stream_played_frames(audio_stream *stream) {
  if (!stream) return 0;
  Guard g(stream->mixer);
  return stream->played;
}

uint32_t audio_stream_paused(audio_stream *stream) {
  if (!stream) return 0;
  Guard g(stream->mixer);
  return stream->paused;
}

void audio_stream_set_gain(audio_stream *stream, float gain) {
  if (!stream) return;
  Guard g(stream->mixer);
  stream->gain = gain < 0 ? 0.0f : gain;
}

void audio_stream_pause(audio_stream *stream, int paused) {
  if (!stream) return;
  Guard g(stream->mixer);
  stream->paused = paused != 0;
}

void audio_stream_flush(audio_stream *stream) {
  if (!stream) return;
  Guard g(stream->mixer);
  // The old bytes stay in the ring but are out of reach with nothing queued. The played count and
  // the pause state are kept.
  stream->read = stream->queued = 0;
  stream->phase = 0;
}

void audio_stream_close(audio_stream *stream) {
  if (!stream) return;
  audio_mixer *m = stream->mixer;
  {
    Guard g(m);
    for (audio_stream **at = &m->streams; *at; at = &(*at)->next)
      if (*at == stream) {
        *at = stream->next;
        --m->stream_count;
        break;
      }
  }
  std::free(stream->ring);
  delete stream;
}

int32_t audio_clamp_volume(int32_t v) {
  return v < -10000 ? -10000 : v > 0 ? 0 : v;
}

// Attenuation only: -20 dB gives 0.1, and anything from 0 up gives 1.
float audio_db_gain(float db) {
  return db >= 0 ? 1.0f : std::pow(10.0f, db / 20.0f);
}

float audio_volume_gain(int32_t v) {
  // The bottom of the range is true silence; the formula would still give 0.00001.
  if (v <= -10000) return 0.0f;
  if (v > 0) v = 0;
  // Volumes are in hundredths of a decibel: -2000 is -20 dB and gives 0.1.
  const float x = float(v) / 100.0f;
  return std::pow(10.0f, x / 20.0f);
}

uint32_t audio_resolve_frequency(uint32_t hz, uint32_t fallback) {
  if (hz == 0) return fallback;
  // 0xFFFFFFFF marks a refused rate and must not reach a voice; the fallback is returned without a
  // range check.
  return hz >= 100 && hz <= 200000 ? hz : 0xFFFFFFFFu;
}

// At the origin, looking along +z with +y up, which puts +x on the right in the panning below.
void audio_listener_default(audio_listener_t *listener) {
  *listener = audio_listener_t{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
}

// Full 360-degree cones switch the cone off; distance starts to count beyond 1.
void audio_source_default(audio_source_t *source) {
  *source = audio_source_t{{0, 0, 0}, {0, 0, 1}, 360, 360, 0, 1.0f, 1000000000.0f};
}

// Gain falls as min / distance: with a minimum of 1, distance 4 gives 0.25. It stops falling at
// the maximum: with 10 there, distance 50 still gives 0.1.
float audio_distance_gain(float distance, float min_distance, float max_distance) {
  if (min_distance <= 0 || distance <= min_distance) return 1.0f;
  const float m = max_distance < distance ? max_distance : distance;
  return min_distance >= m ? 1.0f : min_distance / m;
}

// Compares the angle between the source's orientation and the direction to the listener with half
// of each cone angle: full gain inside, the outside volume beyond, a blend in between.
float audio_cone_gain(const audio_source_t *source, const audio_listener_t *listener) {
  if (source->inside_angle >= 360 && source->outside_angle >= 360) return 1.0f;
  const float v[3] = {listener->position[0] - source->position[0],
                      listener->position[1] - source->position[1],
                      listener->position[2] - source->position[2]};
  const float d = length3(v);
  const float o = length3(source->orientation);
  // A listener at the source's position, or a source without orientation, has no angle and counts
  // as inside the cone.
  if (d <= 0 || o <= 0) return 1.0f;
  const float *ov = source->orientation;
  float c = (v[0] * ov[0] + v[1] * ov[1] + v[2] * ov[2]) / (o * d);
  if (c != c) return c;  // a non-finite position or orientation: no angle (the caller counts it as 0)
  // Rounding can push the cosine just past 1, where acos would give NaN.
  c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
  const float angle = std::acos(c) * 180.0f / kPi;
  const float half_in = float(source->inside_angle) * 0.5f, half_out = float(source->outside_angle) * 0.5f;
  if (angle <= half_in) return 1.0f;
  int32_t vol = source->outside_volume;
  // Interpolates the volume, not the gain: cones of 90 and 180 degrees with outside volume -2000
  // give -1000 at 67.5 degrees, a gain of about 0.316. Cones of equal width never get here, which
  // avoids a division by zero.
  if (!(angle >= half_out || half_in >= half_out))
    vol = int32_t((angle - half_in) / (half_out - half_in) * float(source->outside_volume));
  return audio_volume_gain(vol);
}

// Lowers only the ear turned away from the source; the nearer one stays at 1. Straight ahead and
// straight behind sound the same.
void audio_pan_for_bearing(const audio_listener_t *listener, const audio_source_t *source, float *left,
                           float *right) {
  *left = *right = 1.0f;
  const float v[3] = {source->position[0] - listener->position[0],
                      source->position[1] - listener->position[1],
                      source->position[2] - listener->position[2]};
  const float d = length3(v);
  if (d <= 0) return;
  const float *t = listener->top, *f = listener->front;
  // The listener's right is top x front; neither needs unit length, since the result is divided by
  // its own length.
  const float r[3] = {t[1] * f[2] - t[2] * f[1], t[2] * f[0] - t[0] * f[2], t[0] * f[1] - t[1] * f[0]};
  const float rl = length3(r);
  // Parallel or zero vectors define no right side, so the sound stays centred.
  if (rl <= 0) return;
  float s = (r[0] * v[0] + r[1] * v[1] + r[2] * v[2]) / (rl * d);
  s = s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s;
  // s is the sine of the bearing: 0.5 to the right leaves the left ear at cos(45 degrees), about
  // 0.707. At s = 1 the float cosine comes out slightly below 0, hence the floor at 0 below.
  const float far = std::cos(s * kPi * 0.5f);
  if (s > 0)
    *left = far > 0 ? far : 0.0f;
  else if (s < 0)
    *right = far > 0 ? far : 0.0f;
}

// Multiplies distance, cone and pan: a default source 2 units directly to the right of the default
// listener gives left 0 and right 0.5. A non-finite position ends as 0 in both ears.
void audio_spatial_gains(const audio_listener_t *listener, const audio_source_t *source, float *left,
                         float *right) {
  const float v[3] = {source->position[0] - listener->position[0],
                      source->position[1] - listener->position[1],
                      source->position[2] - listener->position[2]};
  const float g = audio_distance_gain(length3(v), source->min_distance, source->max_distance) *
                  audio_cone_gain(source, listener);
  float pl, pr;
  audio_pan_for_bearing(listener, source, &pl, &pr);
  *left = finite_or_zero(pl * g);
  *right = finite_or_zero(pr * g);
}

}  // extern "C"
