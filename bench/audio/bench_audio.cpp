// Speed of the software mixer as the game loads it: 64 playing voices (8- and 16-bit, mono and
// stereo, 11,025 to 44,100 Hz, half with 3D gains) and two streams mixed at 44,100 Hz stereo in
// 1024-frame chunks, one second of audio per iteration (goal: under 20 ms). The peer copies the
// same second of stereo f32 once per source with memcpy. Not a test.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "audio_mixer.h"

namespace {

constexpr uint32_t kRate = 44100, kChunk = 1024, kVoices = 64;

struct Scene {
  audio_mixer *mixer = audio_mixer_create(kRate, nullptr);
  audio_stream *streams[2] = {};
  std::vector<uint8_t> feed;
  Scene() {
    const uint32_t rates[] = {11025, 22050, 32000, 44100};
    audio_listener_t listener;
    audio_listener_default(&listener);
    for (uint32_t i = 0; i < kVoices; ++i) {
      const audio_format_t f = {rates[i % 4], uint16_t(1 + (i / 4) % 2), uint16_t(8 + 8 * ((i / 8) % 2))};
      const uint32_t bytes = f.rate * audio_format_block(f);  // one second
      audio_voice *v = audio_voice_create(mixer, &f, bytes);
      uint8_t *data = static_cast<uint8_t *>(audio_voice_data(v));
      for (uint32_t k = 0; k < bytes; ++k) data[k] = uint8_t(k * 37 + i);
      audio_voice_set_gain(v, audio_volume_gain(-600 - int32_t(i) * 10));
      if (i % 2) {
        audio_source_t source;
        audio_source_default(&source);
        source.position[0] = float(i % 7) - 3.0f;
        source.position[2] = float(i % 5) + 1.0f;
        float left, right;
        audio_spatial_gains(&listener, &source, &left, &right);
        audio_voice_set_spatial(v, left, right);
      }
      audio_voice_set_frequency(v, f.rate + i * 13);
      audio_voice_play(v, 1);
    }
    const audio_format_t sf = {22050, 2, 16};
    for (audio_stream *&s : streams) {
      s = audio_stream_open(mixer, &sf, 500);
      audio_stream_pause(s, 0);
    }
    feed.resize(22050 * 4);
    for (size_t k = 0; k < feed.size(); ++k) feed[k] = uint8_t(k * 11);
  }
  ~Scene() { audio_mixer_destroy(mixer); }
};

void BM_MixOneSecond(benchmark::State &state) {
  Scene scene;
  std::vector<float> out(2 * kChunk);
  for (auto _ : state) {
    for (uint32_t done = 0; done < kRate; done += kChunk) {
      const uint32_t n = kRate - done < kChunk ? kRate - done : kChunk;
      for (audio_stream *s : scene.streams) audio_stream_push(s, scene.feed.data(), n * 2);  // its share
      audio_mixer_mix(scene.mixer, out.data(), n);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetLabel("64 voices + 2 streams, 1 s of 44,100 Hz stereo");
  state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}
BENCHMARK(BM_MixOneSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerMemcpyOneSecondPerSource(benchmark::State &state) {
  std::vector<float> source(2 * kRate, 0.25f), out(2 * kRate);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kVoices + 2; ++i) {
      std::memcpy(out.data(), source.data(), out.size() * sizeof(float));
      benchmark::ClobberMemory();
    }
  }
  state.SetLabel("memcpy of 1 s of stereo f32, 66 times");
  state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}
BENCHMARK(BM_PeerMemcpyOneSecondPerSource)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
