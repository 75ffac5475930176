// Guest threads create, fill, play and release buffers and change the output's rate while the
// producer thread mixes on SDL3's "dummy" driver: the locks go DirectSound, pacer, mixer (a
// ThreadSanitizer build of this test reports nothing).
#include <chrono>
#include <thread>

#include "dsound_fixture.h"

namespace dstest {
namespace {

class DsoundThreads : public GuestFixture, public GuestCalls {
 protected:
  void SetUp() override {
    start(k_rows, 1);
    t_site = lx_site_cache_t{};
    mem.init();
    lx_dsound_set_output(nullptr);
    lx_dsound_set_headless(1);
  }
  void TearDown() override {
    hle_dsound_shutdown();
    lx_dsound_set_headless(0);
    GuestFixture::TearDown();
  }
  GuestArea mem;
};

// One guest thread's life: buffers made, filled, played, moved, polled and released.
void guest_worker(GuestCalls *calls, uint32_t dev, uint32_t prim, int index, uint32_t *failures) {
  lx_thread_t *thread = lx_thread_new(64 * 1024);
  lx_thread_attach(thread);
  t_site = lx_site_cache_t{};
  GuestArea mem;
  mem.init();
  uint32_t bad = 0;
  for (int round = 0; round < 40; ++round) {
    mem.next = mem.base;
    const uint32_t out = mem.alloc(4), p1 = mem.alloc(4), n1 = mem.alloc(4), status = mem.alloc(4);
    const uint32_t flags = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
    bad +=
        calls->com(dev, DEV_CREATE_BUFFER, {mem.desc(flags, 2206, mem.wave(1, 1, 22050, 16)), out, 0}) != 0;
    const uint32_t buffer = mem.rd32(out);
    bad += calls->com(buffer, BUF_LOCK, {0, 2206, p1, n1, 0, 0, 0}) != 0;
    int16_t *samples = static_cast<int16_t *>(gm_ptr(mem.rd32(p1), 2206));
    for (int i = 0; i < 1103; ++i) samples[i] = int16_t((i * 97 + index * 1000) & 0x3FFF);
    bad += calls->com(buffer, BUF_UNLOCK, {mem.rd32(p1), mem.rd32(n1), 0, 0}) != 0;
    bad += calls->com(buffer, BUF_PLAY, {0, 0, uint32_t(round & 1)}) != 0;
    bad += calls->com(buffer + 8, B3D_SET_POSITION, {f32(float(index)), 0, f32(2), 0}) != 0;
    bad += calls->com(buffer, BUF_SET_FREQUENCY, {11025 + 1000u * uint32_t(round % 5)}) != 0;
    // A blocking call of the game's: the others (and the producer) run meanwhile.
    lx_thread_t *token = nullptr;
    lx_blocking_begin(&token);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    lx_blocking_end(token);
    bad += calls->com(buffer, BUF_GET_STATUS, {status}) != 0;
    bad += calls->com(buffer, BUF_GET_POSITION, {p1, n1}) != 0;
    if (index == 0 && round % 8 == 0)
      bad += calls->com(prim, BUF_SET_FORMAT, {mem.wave(1, 2, round % 16 ? 44100 : 22050, 16)}) != 0;
    lx_yield_lock();
    bad += calls->com(buffer, BUF_RELEASE, {}) != 0;
  }
  *failures = bad;
  lx_thread_detach();
  lx_thread_free(thread);
}

TEST_F(DsoundThreads, GuestThreadsChangeBuffersWhileTheProducerMixes) {
  const uint32_t out = mem.alloc(4);
  ASSERT_EQ(create(0, out, 0), DS_OK);
  const uint32_t dev = mem.rd32(out);
  ASSERT_EQ(com(dev, DEV_SET_LEVEL, {0, 2}), DS_OK);
  ASSERT_EQ(com(dev, DEV_CREATE_BUFFER, {mem.desc(DSBCAPS_PRIMARYBUFFER, 0, 0), out, 0}), DS_OK);
  const uint32_t prim = mem.rd32(out);

  uint32_t failures[3] = {99, 99, 99};
  lx_thread_detach();  // the workers need the big lock
  std::thread workers[3];
  for (int i = 0; i < 3; ++i) workers[i] = std::thread(guest_worker, this, dev, prim, i, &failures[i]);
  for (std::thread &w : workers) w.join();
  lx_thread_attach(thread);

  for (uint32_t f : failures) EXPECT_EQ(f, 0u);
  audio_pacer_stats_t stats;
  sdl_audio_stats(&stats);
  EXPECT_GE(stats.wakeups, 3u) << "the producer ran all along";
  dsound_counts_t counts;
  dsound_compat_counts(&counts);
  EXPECT_EQ(counts.buffers_created, 121u);
  EXPECT_EQ(counts.buffers_released, 120u);
  EXPECT_EQ(audio_mixer_voice_count(dsound_compat_mixer()), 0u);
}

}  // namespace
}  // namespace dstest
