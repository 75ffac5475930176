// The software mixer: voices (sample blocks played once or looping, each with its own rate, gain
// and left/right spatial gains) and streams (rings a producer pushes PCM into), rendered on
// request as clamped interleaved stereo f32 at the mixer's rate. It also holds the gain
// conversions and the small 3D model (distance, cone and bearing) that gives a voice its left
// and right gains. No thread and no device: every operation on shared state runs between the
// owner's lock hooks. Nothing here logs.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// rate in frames per second; 1 or 2 interleaved channels (left first); 8-bit unsigned (128 is
// silence) or 16-bit signed little-endian samples.
typedef struct audio_format_t {
  uint32_t rate;
  uint16_t channels;
  uint16_t bits;
} audio_format_t;

// The owner's lock; either function may be null (skipped).
typedef struct audio_mixer_hooks_t {
  void *user;
  void (*lock)(void *user);
  void (*unlock)(void *user);
} audio_mixer_hooks_t;

// A sample block shared by the voices that play it. When the last reference goes, release
// (with release_user) is called when set, else data is freed; then the record is freed.
typedef struct audio_block {
  void *data;
  uint32_t size;
  int32_t refs;
  void (*release)(void *release_user);
  void *release_user;
} audio_block;

// The caller's memory for a voice; the block never frees it itself.
typedef struct audio_voice_memory_t {
  void *data;
  void (*release)(void *release_user);
  void *release_user;
} audio_voice_memory_t;

typedef struct audio_listener_t {
  float position[3];
  float front[3];
  float top[3];
} audio_listener_t;

typedef struct audio_source_t {
  float position[3];
  float orientation[3];
  uint32_t inside_angle;   // degrees
  uint32_t outside_angle;  // degrees
  int32_t outside_volume;  // hundredths of a decibel
  float min_distance;
  float max_distance;
} audio_source_t;

typedef struct audio_mixer audio_mixer;
typedef struct audio_voice audio_voice;
typedef struct audio_stream audio_stream;

int audio_format_valid(audio_format_t format);
// Bytes per frame: bits / 8 x channels.
uint32_t audio_format_block(audio_format_t format);

// ---- Mixer ----

// Null for a rate of 0 or short memory; hooks may be null.
audio_mixer *audio_mixer_create(uint32_t rate, const audio_mixer_hooks_t *hooks);
// Frees every voice (dropping block references), stream and the mixer; takes no lock: the
// owner calls it when nothing else can reach the mixer.
void audio_mixer_destroy(audio_mixer *mixer);
uint32_t audio_mixer_rate(const audio_mixer *mixer);
void audio_mixer_set_rate(audio_mixer *mixer, uint32_t rate);      // 0 ignored
void audio_mixer_set_master_gain(audio_mixer *mixer, float gain);  // negative counts as 0
uint32_t audio_mixer_voice_count(const audio_mixer *mixer);
uint32_t audio_mixer_stream_count(const audio_mixer *mixer);
// Renders frames x 2 floats (left, right) into out, each clamped to -1..1 (NaN gives 0). Allocates
// nothing.
void audio_mixer_mix(audio_mixer *mixer, float *out, uint32_t frames);

// ---- Voices ----

// A stopped voice over a new silent block of `bytes` (a whole number of frames); null when refused.
audio_voice *audio_voice_create(audio_mixer *mixer, const audio_format_t *format, uint32_t bytes);
// The same over the caller's memory when `memory` is given (filled with silence too).
audio_voice *audio_voice_create_in(audio_mixer *mixer, const audio_format_t *format, uint32_t bytes,
                                   const audio_voice_memory_t *memory);
// A stopped voice at position 0 sharing the source's block, with its frequency and gain.
audio_voice *audio_voice_duplicate(audio_mixer *mixer, audio_voice *voice);
void audio_voice_destroy(audio_voice *voice);
void *audio_voice_data(const audio_voice *voice);
uint32_t audio_voice_size(const audio_voice *voice);
audio_format_t audio_voice_format(const audio_voice *voice);
// The playback rate: the stored frequency, or the format's rate when it is 0.
uint32_t audio_voice_frequency(const audio_voice *voice);
void audio_voice_play(audio_voice *voice, int loop);
void audio_voice_stop(audio_voice *voice);
// 0 stopped, 1 playing, 5 playing and looping.
uint32_t audio_voice_status(audio_voice *voice);
// Play cursor in bytes and a write cursor 10 ms of the voice's rate ahead (equal when stopped).
void audio_voice_positions(audio_voice *voice, uint32_t *play, uint32_t *write);
// Moves to the whole frame at or below offset; 0 when offset is not inside the block.
int audio_voice_set_position(audio_voice *voice, uint32_t offset);
void audio_voice_set_gain(audio_voice *voice, float gain);
void audio_voice_set_frequency(audio_voice *voice, uint32_t hz);
// Non-finite gains count as 0.
void audio_voice_set_spatial(audio_voice *voice, float left, float right);
// The block's range [offset, offset + bytes) as up to two pieces, the second at the block's
// start; 0 when offset >= size or bytes > size. Copies nothing and takes no lock.
int audio_voice_lock(audio_voice *voice, uint32_t offset, uint32_t bytes, void **p1, uint32_t *n1, void **p2,
                     uint32_t *n2);

// ---- Streams ----

// A paused, empty stream whose ring holds max(1, milliseconds x rate / 1000) frames.
audio_stream *audio_stream_open(audio_mixer *mixer, const audio_format_t *format, uint32_t milliseconds);
// Copies in as many whole frames as fit; the bytes taken.
uint32_t audio_stream_push(audio_stream *stream, const void *data, uint32_t bytes);
uint32_t audio_stream_queued(audio_stream *stream);
uint64_t audio_stream_played_frames(audio_stream *stream);
uint32_t audio_stream_paused(audio_stream *stream);
void audio_stream_set_gain(audio_stream *stream, float gain);
void audio_stream_pause(audio_stream *stream, int paused);
// Empties the ring; the count of frames played stays.
void audio_stream_flush(audio_stream *stream);
void audio_stream_close(audio_stream *stream);

// ---- Gains and conversions ----

int32_t audio_clamp_volume(int32_t v);  // -10000..0
float audio_db_gain(float db);          // 1 for db >= 0, else 10^(db / 20)
// Hundredths of a decibel to a linear gain: exactly 0 at -10000 and below, 1 for v >= 0.
float audio_volume_gain(int32_t v);
// fallback for 0; hz when 100..200,000; else 0xFFFFFFFF (out of range).
uint32_t audio_resolve_frequency(uint32_t hz, uint32_t fallback);
void audio_listener_default(audio_listener_t *listener);
void audio_source_default(audio_source_t *source);
float audio_distance_gain(float distance, float min_distance, float max_distance);
float audio_cone_gain(const audio_source_t *source, const audio_listener_t *listener);
// The far ear's attenuation from the source's bearing; the near ear stays at 1.
void audio_pan_for_bearing(const audio_listener_t *listener, const audio_source_t *source, float *left,
                           float *right);
// Distance x cone x bearing; a gain that comes out non-finite counts as 0.
void audio_spatial_gains(const audio_listener_t *listener, const audio_source_t *source, float *left,
                         float *right);

#ifdef __cplusplus
}
#endif
