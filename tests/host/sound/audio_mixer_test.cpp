// The software mixer: interpolation at a voice's end, wrapping, voices and streams that end in
// the middle of a call, the ring's wrap, gains, the 3D model and the output clamp.
#include "audio_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Scales by 32768, so 0.5 gives 16384 and -1 gives -32768. The value 1 itself would give 32768,
// which does not fit, so samples must stay below it.
int16_t s16(float v) {
  return int16_t(std::lround(v * 32768.0f));
}

// Owns the mixer for the length of a test. Its mix returns interleaved stereo: frame i has its
// left sample at 2 * i and its right at 2 * i + 1.
struct Mixer {
  audio_mixer *m;
  explicit Mixer(uint32_t rate) : m(audio_mixer_create(rate, nullptr)) {}
  ~Mixer() { audio_mixer_destroy(m); }
  std::vector<float> mix(uint32_t frames) {
    // The fill of -7 lies outside the clamped range of -1 to 1, so a sample the mixer failed to
    // write shows up in the checks.
    std::vector<float> out(2 * frames, -7.0f);
    audio_mixer_mix(m, out.data(), frames);
    return out;
  }
};

// A 16-bit mono voice holding the given samples.
audio_voice *mono16(audio_mixer *m, uint32_t rate, const std::vector<float> &samples) {
  const audio_format_t f = {rate, 1, 16};
  // The size is in bytes, two for each mono 16-bit sample; the samples are then written straight
  // into the voice's own memory.
  audio_voice *v = audio_voice_create(m, &f, uint32_t(samples.size() * 2));
  int16_t *data = static_cast<int16_t *>(audio_voice_data(v));
  for (size_t i = 0; i < samples.size(); ++i) data[i] = s16(samples[i]);
  return v;
}

TEST(AudioMixer, TheLastFrameInterpolatesTowardItselfOrTowardFrameZeroWhenLooping) {
  struct Case {
    int loop;
    // From the last frame, 0.5, the voice moves halfway toward its partner. Without looping the
    // partner is the same frame and the result stays 0.5; with looping it is frame 0, and (0.5 +
    // 0) / 2 gives 0.25.
    float second;  // the output between the last frame and the end
    uint32_t status_after;
  } cases[] = {{0, 0.5f, 0}, {1, 0.25f, 5}};
  for (const Case &c : cases) {
    Mixer mx(8000);
    audio_voice *v = mono16(mx.m, 4000, {0.0f, 0.5f});  // half a frame per output frame
    // Positions are byte offsets, so 2 is frame 1, the last one.
    ASSERT_EQ(audio_voice_set_position(v, 2), 1);
    audio_voice_play(v, c.loop);
    const std::vector<float> out = mx.mix(2);
    EXPECT_FLOAT_EQ(out[0], 0.5f) << "loop " << c.loop;
    EXPECT_FLOAT_EQ(out[2], c.second) << "loop " << c.loop;
    EXPECT_FLOAT_EQ(out[3], c.second) << "mono gives both channels";
    // The two outputs were read at frames 1.0 and 1.5, which brings the position to 2.0, the end.
    // There the plain voice stops with status 0, while the looping one wraps and keeps 5.
    EXPECT_EQ(audio_voice_status(v), c.status_after) << "loop " << c.loop;
  }
}

TEST(AudioMixer, EveryFormatConvertsToStereoFloat) {
  struct Case {
    uint16_t channels, bits;
    // Raw bytes as stored. 8-bit samples are unsigned around 0x80, so 0xC0 is 64 / 128 = 0.5 and
    // 0x20 is -96 / 128 = -0.75. 16-bit samples are signed with the low byte first, so 00 C0 is
    // -16384, or -0.5.
    std::vector<uint8_t> frame;
    float left, right;
  } cases[] = {
      {1, 8, {0xC0}, 0.5f, 0.5f},
      {2, 8, {0xC0, 0x20}, 0.5f, -0.75f},
      {1, 16, {0x00, 0xC0}, -0.5f, -0.5f},
      {2, 16, {0x00, 0x20, 0x00, 0x80}, 0.25f, -1.0f},
  };
  for (const Case &c : cases) {
    Mixer mx(8000);
    const audio_format_t f = {8000, c.channels, c.bits};
    audio_voice *v = audio_voice_create(mx.m, &f, uint32_t(c.frame.size()));
    std::memcpy(audio_voice_data(v), c.frame.data(), c.frame.size());
    // The voice holds a single frame, so it must loop to fill two output frames.
    audio_voice_play(v, 1);
    const std::vector<float> out = mx.mix(2);
    // The second output frame is checked, which is read after the voice has wrapped once. Exact
    // comparison works because these values are fractions that a float holds exactly.
    EXPECT_EQ(out[2], c.left) << c.channels << " x " << c.bits;
    EXPECT_EQ(out[3], c.right) << c.channels << " x " << c.bits;
  }
}

TEST(AudioMixer, AOneFrameLoopAt200000HzMixedAt8000HzWrapsInsideItsBlock) {
  Mixer mx(8000);
  // The step is 200000 / 8000 = 25 source frames while the block holds one, so a single
  // subtraction of the length would leave the position outside the block.
  audio_voice *v = mono16(mx.m, 200000, {0.25f});
  audio_voice_play(v, 1);
  const std::vector<float> out = mx.mix(100);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.25f) << i;
  uint32_t play = 99, write = 99;
  audio_voice_positions(v, &play, &write);
  EXPECT_EQ(play, 0u) << "25 frames per output frame, wrapped each time";
  EXPECT_EQ(audio_voice_status(v), 5u);
}

TEST(AudioMixer, AVoiceEndingMidCallStopsAtPositionZero) {
  Mixer mx(8000);
  audio_voice *v = mono16(mx.m, 8000, {0.1f, 0.2f, 0.3f, 0.4f});
  // A 16-bit mono frame takes 2 bytes, so offset 3 becomes 2, which is frame 1, and the first
  // output is 0.2.
  ASSERT_EQ(audio_voice_set_position(v, 3), 1) << "an odd offset moves to the frame below";
  audio_voice_play(v, 0);
  const std::vector<float> out = mx.mix(5);
  // Three frames remain from frame 1 on; the last two outputs fall after the end and must be
  // silence within the same call.
  const float expected[] = {0.2f, 0.3f, 0.4f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[2 * i], expected[i], 1e-4) << i;
  EXPECT_EQ(audio_voice_status(v), 0u);
  uint32_t play = 9, write = 9;
  audio_voice_positions(v, &play, &write);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 0u) << "a stopped voice's cursors are equal";
}

TEST(AudioMixer, AStreamRunningDryMidCallEndsWithPhaseZero) {
  Mixer mx(8000);
  const audio_format_t f = {12000, 1, 16};  // 1.5 source frames per output frame
  audio_stream *s = audio_stream_open(mx.m, &f, 100);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(audio_stream_paused(s), 1u) << "streams start paused";
  const int16_t first[] = {s16(0.1f), s16(0.2f)};
  // Five bytes hold two whole 2-byte frames; the odd byte is refused and not kept for a later
  // push.
  EXPECT_EQ(audio_stream_push(s, first, 5), 4u) << "whole frames only";
  audio_stream_pause(s, 0);
  std::vector<float> out = mx.mix(4);
  EXPECT_NEAR(out[0], 0.1f, 1e-4);
  // The second output is read at source position 1.5. Frame 1 is the last one queued, so its value
  // is used as it is.
  EXPECT_NEAR(out[2], 0.2f, 1e-4) << "one frame left: no interpolation partner";
  EXPECT_EQ(out[4], 0.0f);
  EXPECT_EQ(out[6], 0.0f);
  EXPECT_EQ(audio_stream_queued(s), 0u);
  // The count is in source frames really consumed: the step to position 3.0 goes past the end, but
  // only two frames existed.
  EXPECT_EQ(audio_stream_played_frames(s), 2u);
  // With the phase back at 0 the next push starts on its own first frame exactly.
  const int16_t second[] = {s16(0.5f), s16(-0.5f)};
  audio_stream_push(s, second, 4);
  out = mx.mix(1);
  // A phase of 0.5 left over from the first push would give the midpoint of 0.5 and -0.5, which is
  // 0.
  EXPECT_NEAR(out[0], 0.5f, 1e-4);
  // The 1.5 step consumes one whole frame of the second push, bringing the count from 2 to 3; the
  // other frame is still queued for the flush to discard.
  EXPECT_EQ(audio_stream_played_frames(s), 3u);
  audio_stream_flush(s);
  EXPECT_EQ(audio_stream_queued(s), 0u);
  EXPECT_EQ(audio_stream_played_frames(s), 3u) << "a flush keeps the count";
}

TEST(AudioMixer, A16BitStereoFrameIsReadAcrossTheRingsEnd) {
  Mixer mx(8000);
  const audio_format_t f = {4000, 2, 16};  // 1 ms: a ring of 4 frames, 16 bytes
  audio_stream *s = audio_stream_open(mx.m, &f, 1);
  ASSERT_NE(s, nullptr);
  std::vector<int16_t> frames;
  // Left and right have opposite signs, so swapped channels or a read that is off by one sample
  // would change the results.
  for (int i = 0; i < 4; ++i) frames.insert(frames.end(), {s16(0.1f * i), s16(-0.1f * i)});
  ASSERT_EQ(audio_stream_push(s, frames.data(), 16), 16u);
  EXPECT_EQ(audio_stream_push(s, frames.data(), 4), 0u) << "the ring is full";
  audio_stream_pause(s, 0);
  // Six outputs at half a source frame each free the first 12 bytes of the ring and leave frame 3
  // in the last 4.
  mx.mix(6);  // two output frames per source frame: three consumed
  ASSERT_EQ(audio_stream_queued(s), 4u);
  const int16_t wrapped[] = {s16(0.9f), s16(-0.9f)};
  // The write position has reached the end of the 16 bytes, so this frame lands at byte 0, in
  // space that the mix has just freed.
  ASSERT_EQ(audio_stream_push(s, wrapped, 4), 4u) << "written at the ring's start";
  const std::vector<float> out = mx.mix(2);
  EXPECT_NEAR(out[0], 0.3f, 1e-4);
  EXPECT_NEAR(out[1], -0.3f, 1e-4);
  // The midpoint of 0.3 and 0.9 is 0.6. Reading on past the ring's end instead of wrapping would
  // miss the 0.9.
  EXPECT_NEAR(out[2], 0.6f, 1e-4) << "halfway from the last frame to the one at the start";
  EXPECT_NEAR(out[3], -0.6f, 1e-4);
}

// Volumes are in hundredths of a decibel, so the gain is 10 to the power of volume / 2000: -600
// gives 10^-0.3, about 0.501. Values above 0 count as 0, and -10000 or less is cut to true
// silence. audio_db_gain takes whole decibels, so -20 gives 0.1.
TEST(AudioMixer, VolumeGainsAndFrequencies) {
  EXPECT_EQ(audio_volume_gain(-10000), 0.0f) << "silence, not 10^-5";
  EXPECT_EQ(audio_volume_gain(-20000), 0.0f);
  EXPECT_NEAR(audio_volume_gain(-9999), 0.0000100115f, 1e-10);
  EXPECT_EQ(audio_volume_gain(300), 1.0f);
  EXPECT_EQ(audio_volume_gain(0), 1.0f);
  EXPECT_NEAR(audio_volume_gain(-600), 0.501187f, 1e-6);
  EXPECT_EQ(audio_clamp_volume(-12000), -10000);
  EXPECT_EQ(audio_clamp_volume(5), 0);
  EXPECT_EQ(audio_db_gain(3.0f), 1.0f);
  EXPECT_NEAR(audio_db_gain(-20.0f), 0.1f, 1e-7);
  // A frequency of 0 selects the fallback given as second argument. The range of 100 to 200000
  // includes both ends, and anything outside it gives 0xFFFFFFFF.
  struct F {
    uint32_t hz, expected;
  } freqs[] = {{0, 22050}, {99, 0xFFFFFFFFu}, {100, 100}, {200000, 200000}, {200001, 0xFFFFFFFFu}};
  for (const F &c : freqs) EXPECT_EQ(audio_resolve_frequency(c.hz, 22050), c.expected) << c.hz;

  // A gain of -10000 silences a full-scale voice completely.
  Mixer mx(8000);
  audio_voice *v = mono16(mx.m, 8000, {0.9f, 0.9f});
  audio_voice_set_gain(v, audio_volume_gain(-10000));
  audio_voice_play(v, 1);
  for (float x : mx.mix(4)) EXPECT_EQ(x, 0.0f);
}

TEST(AudioMixer, TheOutputIsClampedAndNaNBecomesZero) {
  struct Case {
    float sample, voice_gain, left, right;
    float out_left, out_right;
  } cases[] = {
      {0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},     // two in-phase full voices: 1.8 clamps to 1
      {0.9f, kNaN, 1.0f, 1.0f, 0.0f, 0.0f},     // a NaN gain reaches the clamp
      {0.0f, kInf, 1.0f, 1.0f, 0.0f, 0.0f},     // 0 x inf is NaN
      {0.5f, kInf, 1.0f, 1.0f, 1.0f, 1.0f},     // +inf clamps to 1
      {-0.5f, kInf, 1.0f, 1.0f, -1.0f, -1.0f},  // -inf clamps to -1
      {0.25f, 1.0f, kNaN, kInf, 0.0f, 0.0f},    // non-finite spatial gains count as 0
      {0.25f, 1.0f, -kInf, 0.5f, 0.0f, 0.25f},
  };
  for (const Case &c : cases) {
    Mixer mx(8000);
    // Two identical voices are summed, so each expected output is twice one voice's share: in the
    // last row the right side is 2 x 0.25 x 0.5 = 0.25.
    for (int k = 0; k < 2; ++k) {
      audio_voice *v = mono16(mx.m, 8000, {c.sample});
      audio_voice_set_gain(v, c.voice_gain);
      audio_voice_set_spatial(v, c.left, c.right);
      audio_voice_play(v, 1);
    }
    const std::vector<float> out = mx.mix(3);
    for (int i = 0; i < 3; ++i) {
      // NaN compares unequal to everything, so a NaN that got through the clamp would fail this
      // check.
      EXPECT_EQ(out[2 * i], c.out_left) << c.sample << " gain " << c.voice_gain << " left " << c.left;
      EXPECT_EQ(out[2 * i + 1], c.out_right) << c.sample << " gain " << c.voice_gain << " right " << c.right;
    }
  }
}

TEST(AudioMixer, NonFinitePositionsAndVectorsGiveFiniteSpatialGains) {
  struct Case {
    const char *what;
    float source[3], orientation[3], front[3], top[3];
    // Full cone angles in degrees. The rows with 360 for both leave the cone without effect, so
    // they test only position and distance.
    uint32_t inside, outside;
    float min_distance;
    // A source straight to one side is silent on the other. At distance 2 with a minimum distance
    // of 1 the gain is 1 / 2, hence 0.5.
    float left, right;
  } cases[] = {
      {"ahead", {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, 360, 360, 1, 1.0f, 1.0f},
      {"right", {1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, 360, 360, 1, 0.0f, 1.0f},
      {"left, 2 away", {-2, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, 360, 360, 1, 0.5f, 0.0f},
      {"NaN position", {kNaN, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, 360, 360, 1, 0.0f, 0.0f},
      {"inf position", {0, kInf, 0}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, 360, 360, 1, 1e-9f, 1e-9f},
      {"-inf position, cone", {0, 0, -kInf}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, 90, 180, 1, 0.0f, 0.0f},
      {"NaN orientation", {0, 0, 2}, {kNaN, 0, 0}, {0, 0, 1}, {0, 1, 0}, 90, 180, 1, 0.0f, 0.0f},
      {"inf orientation", {0, 0, 2}, {0, 0, kInf}, {0, 0, 1}, {0, 1, 0}, 90, 180, 1, 0.0f, 0.0f},
      {"NaN front", {0, 0, 2}, {0, 0, 1}, {kNaN, 0, 1}, {0, 1, 0}, 360, 360, 1, 0.5f, 0.5f},
      {"inf top", {0, 0, 2}, {0, 0, 1}, {0, 0, 1}, {0, kInf, 0}, 360, 360, 1, 0.5f, 0.5f},
      {"NaN minimum distance", {0, 0, 2}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, 360, 360, kNaN, 0.0f, 0.0f},
  };
  for (const Case &c : cases) {
    audio_listener_t listener;
    audio_listener_default(&listener);
    // Only the two direction vectors are replaced; the listener's position stays at its default.
    // An unusable front or top does not silence the source: those rows still expect the centred
    // 0.5 on both sides.
    std::memcpy(listener.front, c.front, sizeof c.front);
    std::memcpy(listener.top, c.top, sizeof c.top);
    audio_source_t source;
    audio_source_default(&source);
    std::memcpy(source.position, c.source, sizeof c.source);
    std::memcpy(source.orientation, c.orientation, sizeof c.orientation);
    source.inside_angle = c.inside;
    source.outside_angle = c.outside;
    // Full silence outside the cone makes the cone's effect plain: the rows with angles of 90 and
    // 180 all expect 0.
    source.outside_volume = -10000;
    source.min_distance = c.min_distance;
    // No gain is negative, so -1 shows a result that was not written.
    float left = -1, right = -1;
    audio_spatial_gains(&listener, &source, &left, &right);
    EXPECT_TRUE(std::isfinite(left) && std::isfinite(right)) << c.what << ": " << left << ", " << right;
    EXPECT_NEAR(left, c.left, 1e-6) << c.what;
    EXPECT_NEAR(right, c.right, 1e-6) << c.what;
  }
}

TEST(AudioMixer, ConeAndDistanceGains) {
  // Inside the minimum distance the gain stays 1. Beyond it the gain is minimum / distance, so 1 /
  // 4 at 4, and the distance stops counting at the maximum, so 400 gives 1 / 100. A minimum of 0
  // gives full gain rather than 0.
  EXPECT_EQ(audio_distance_gain(0.5f, 1.0f, 100.0f), 1.0f);
  EXPECT_EQ(audio_distance_gain(4.0f, 1.0f, 100.0f), 0.25f);
  EXPECT_EQ(audio_distance_gain(400.0f, 1.0f, 100.0f), 0.01f) << "beyond the maximum it stays at min / max";
  EXPECT_EQ(audio_distance_gain(4.0f, 0.0f, 100.0f), 1.0f);
  audio_listener_t listener;
  audio_listener_default(&listener);
  audio_source_t source;
  audio_source_default(&source);
  source.position[2] = 2;  // the listener is behind the source's cone (it faces +z)
  // The angles span the whole cone, so each side gets half: full volume up to 45 degrees off the
  // axis, the outside volume from 135 degrees on.
  source.inside_angle = 90;
  source.outside_angle = 270;
  source.outside_volume = -2000;
  EXPECT_NEAR(audio_cone_gain(&source, &listener), audio_volume_gain(-2000), 1e-7)
      << "180 degrees is outside";
  source.orientation[2] = -1;  // facing the listener
  EXPECT_EQ(audio_cone_gain(&source, &listener), 1.0f);
  source.orientation[2] = 0;
  source.orientation[0] = -1;  // 90 degrees: halfway between 45 and 135
  // The blend is made in hundredths of a decibel, not in gain: halfway between 0 and -2000 is
  // -1000, a gain of about 0.316, where averaging the gains 1 and 0.1 would give 0.55.
  EXPECT_NEAR(audio_cone_gain(&source, &listener), audio_volume_gain(-1000), 1e-4);
}

TEST(AudioMixer, DuplicatesShareTheBlockUntilTheLastVoiceGoes) {
  // Static because the release callback is a lambda without captures, which cannot reach an
  // ordinary local. It is set to 0 again for runs that repeat the test in one process.
  static int released = 0;
  released = 0;
  // Filled with 0x11 so that the silence written on creation can be seen. It is declared before
  // the mixer and is therefore destroyed after it.
  std::vector<uint8_t> memory(8, 0x11);
  Mixer mx(22050);
  const audio_format_t f = {22050, 1, 8};
  const audio_voice_memory_t mem = {memory.data(), [](void *) { ++released; }, nullptr};
  audio_voice *a = audio_voice_create_in(mx.m, &f, 8, &mem);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(memory[0], 0x80) << "8-bit silence";
  audio_voice_set_frequency(a, 11025);
  audio_voice_set_gain(a, 0.5f);
  audio_voice_play(a, 1);
  audio_voice *b = audio_voice_duplicate(mx.m, a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(audio_voice_data(b), memory.data());
  // The frequency set on the original is carried over, but its playing state is not.
  EXPECT_EQ(audio_voice_frequency(b), 11025u);
  EXPECT_EQ(audio_voice_status(b), 0u) << "a duplicate starts stopped";
  EXPECT_EQ(audio_mixer_voice_count(mx.m), 2u);
  audio_voice_destroy(a);
  // The duplicate still reads the block, so releasing it with the first voice would leave the
  // second with freed memory.
  EXPECT_EQ(released, 0);
  audio_voice_destroy(b);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(audio_mixer_voice_count(mx.m), 0u);
  // A rate of zero, three channels and 12 bits are each refused with null.
  const audio_format_t bad[] = {{0, 1, 8}, {8000, 3, 8}, {8000, 1, 12}};
  for (const audio_format_t &x : bad) EXPECT_EQ(audio_voice_create(mx.m, &x, 8), nullptr);
  const audio_format_t st16 = {8000, 2, 16};
  // A 16-bit stereo frame takes 4 bytes, so 6 bytes would end in half a frame.
  EXPECT_EQ(audio_voice_create(mx.m, &st16, 6), nullptr) << "not a whole number of frames";
}

TEST(AudioMixer, WriteCursorLeadsByTenMillisecondsAndLockSplitsAtTheEnd) {
  Mixer mx(22050);
  const audio_format_t f = {22050, 1, 16};
  audio_voice *v = audio_voice_create(mx.m, &f, 1000);
  ASSERT_TRUE(audio_voice_set_position(v, 800));
  audio_voice_play(v, 1);
  uint32_t play = 0, write = 0;
  audio_voice_positions(v, &play, &write);
  EXPECT_EQ(play, 800u);
  // Ten milliseconds at 22050 Hz are 220 whole frames, or 440 bytes.
  EXPECT_EQ(write, 240u) << "800 + 440 wrapped at 1000";
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  // From offset 900 only 100 bytes remain before the end, so the other 200 come back as a second
  // piece at the start of the block.
  ASSERT_EQ(audio_voice_lock(v, 900, 300, &p1, &n1, &p2, &n2), 1);
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(n2, 200u);
  EXPECT_EQ(p2, audio_voice_data(v));
  // An offset equal to the size is already outside, and a length may not exceed the whole block,
  // even though locks can wrap.
  EXPECT_EQ(audio_voice_lock(v, 1000, 1, &p1, &n1, &p2, &n2), 0);
  EXPECT_EQ(audio_voice_lock(v, 0, 1001, &p1, &n1, &p2, &n2), 0);
}

}  // namespace
