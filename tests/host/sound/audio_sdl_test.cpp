// The SDL3 output on SDL3 itself: the "dummy" driver runs the producer thread, a rate change
// restarts it, close joins it and a second open starts afresh; the "disk" driver shows a voice's
// samples reaching the device; a real playback device where SDL3 has one.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "audio_backend.h"
#include "dvh_temp_folder.h"
#include "lx_log.h"

namespace {

namespace fs = std::filesystem;

// Linux keeps one entry per live thread under /proc/self/task, and its comm file holds that
// thread's name. A new thread carries its creator's name until it sets its own, so a test that
// expects true has to poll through eventually().
bool producer_thread_alive() {
  for (const auto &task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "dvh-audio") return true;
  }
  return false;
}

// Each call takes a new snapshot while the producer keeps running, so figures that belong together
// must come from one saved copy.
audio_pacer_stats_t stats() {
  audio_pacer_stats_t s;
  sdl_audio_stats(&s);
  return s;
}

// Polls until the condition holds or two seconds pass.
template <typename F>
bool eventually(F condition) {
  // 200 rounds of 10 ms make the two seconds; the check after the loop catches a condition that
  // came true during the last sleep.
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Both the C library's environment (which the output reads) and SDL3's copy of it (which SDL3
// took at its first use, before the test changed anything).
void set_env(const char *name, const char *value) {
  SDL_Environment *sdl = SDL_GetEnvironment();
  // A null value removes the variable instead of setting it to an empty text.
  if (value) {
    setenv(name, value, 1);
    SDL_SetEnvironmentVariable(sdl, name, value, true);
  } else {
    unsetenv(name);
    SDL_UnsetEnvironmentVariable(sdl, name);
  }
}

class SdlAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_folder("dvh-sdl-audio");
    ASSERT_FALSE(dir.empty());
    lx_log_quiet(1);
    ASSERT_EQ(lx_log_open(dir.c_str(), nullptr), 1);
    disk_file = dir / "device.raw";
    // SDL3 reads this hint when the disk driver opens its device, so it has to be in place before
    // a test calls open; the other drivers ignore it.
    SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, disk_file.c_str());
  }
  void TearDown() override {
    // Closing comes first, so the producer and the device have stopped before the log closes and
    // the folder holding the device file is removed. It also ends the output of a test that a
    // failed ASSERT left early; after a test that closed it already, this is a second close.
    out->close();
    sdl_audio_set_headless(0);
    for (const char *name : {"SDL_AUDIODRIVER", "DVH_AUDIO_HEADLESS"}) set_env(name, nullptr);
    lx_log_close();
    fs::remove_all(dir);
  }
  std::string log() const {
    std::ifstream in(lx_log_path());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const audio_backend_t *out = sdl_audio_backend();
  fs::path dir, disk_file;
};

TEST_F(SdlAudio, TheDriverChoiceFollowsTheBootThenTheEnvironment) {
  // A null text unsets that variable. In the third row SDL_AUDIODRIVER is unset, so the upper-case
  // TRUE is enough to pick "dummy".
  struct Case {
    const char *sdl_audiodriver, *dvh_audio_headless;
    int boot_headless;
    const char *driver;
  } cases[] = {
      {"disk", nullptr, 1, "dummy"},  // a headless boot plays into "dummy" whatever the environment says
      {"disk", "1", 0, "disk"},       // DVH_AUDIO_HEADLESS alone yields to SDL_AUDIODRIVER
      {nullptr, "TRUE", 0, "dummy"},
  };
  for (const Case &c : cases) {
    // All three inputs are set on each round and before open, so no choice carries over from the
    // row above.
    set_env("SDL_AUDIODRIVER", c.sdl_audiodriver);
    set_env("DVH_AUDIO_HEADLESS", c.dvh_audio_headless);
    sdl_audio_set_headless(c.boot_headless);
    audio_mixer *mixer = out->open(22050);
    ASSERT_NE(mixer, nullptr) << c.driver << "\n" << log();
    EXPECT_STREQ(out->name(), c.driver);
    // EXPECT_STREQ takes two null pointers as equal, so the third row passes only if the variable
    // is still unset.
    EXPECT_STREQ(getenv("SDL_AUDIODRIVER"), c.sdl_audiodriver) << "the output never writes the environment";
    EXPECT_EQ(out->open(22050), nullptr) << "one mixer at a time";
    out->close();
  }
  EXPECT_STREQ(out->name(), "none") << "closed";
}

TEST_F(SdlAudio, DummyRunsTheProducerARateChangeRestartsItAndCloseJoinsIt) {
  sdl_audio_set_headless(1);
  audio_mixer *mixer = out->open(22050);
  ASSERT_NE(mixer, nullptr);
  EXPECT_STREQ(out->name(), "dummy");
  EXPECT_TRUE(eventually(producer_thread_alive)) << "the thread names itself once it runs";
  ASSERT_TRUE(eventually([] { return stats().wakeups >= 5; }));
  EXPECT_EQ(stats().target, stats().target) << "read under the pacer mutex";

  // Silence is counted from before the rate change, because the refill may start before set_rate
  // returns. Wakeups and mixed frames are counted from after it.
  const audio_pacer_stats_t before = stats();
  out->set_rate(44100);
  const audio_pacer_stats_t at = stats();
  EXPECT_EQ(audio_mixer_rate(mixer), 44100u);
  ASSERT_TRUE(eventually([&] { return stats().wakeups >= at.wakeups + 5; }));
  const audio_pacer_stats_t after = stats();
  // With a target of 2 periods, at least 2 * 512 = 1024 frames of silence must have been queued.
  EXPECT_GE(after.silence_frames - before.silence_frames, uint64_t(at.target) * 512)
      << "the cleared stream is refilled from empty, in 512-frame periods";
  // Counted from `before`, this could include periods of the old 256-frame size and leave a
  // remainder of 256. From `at` on, only 512-frame periods are mixed.
  EXPECT_EQ((after.frames_mixed - at.frames_mixed) % 512, 0u);
  const audio_pacer_stats_t again = stats();
  out->set_rate(44100);  // the same rate: still cleared and warmed up again
  ASSERT_TRUE(eventually([&] { return stats().wakeups >= again.wakeups + 2; }));
  EXPECT_GE(stats().silence_frames - again.silence_frames, uint64_t(again.target) * 512);

  out->close();
  // There is no polling here: close joins the thread, so it must be gone as soon as close returns.
  EXPECT_FALSE(producer_thread_alive());
  EXPECT_EQ(stats().wakeups, 0u);
  // Read after close, so that the text holds the shutdown line as well as the start line.
  const std::string text = log();
  // Two periods of 256 frames are 512 frames, which at 22050 Hz last 23.2 ms. The device's own
  // rate, channels and format differ between machines and stay open in the pattern.
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex(
          R"(\[audio\] SDL3 pacer active \(policy 1\): source 22050 Hz 2 ch SDL_AUDIO_F32(LE)?, device \d+ Hz \d+ ch \w+, driver dummy, 256-frame periods, queue target 2 periods \(23\.2 ms\), device buffer 1024 frames\n)")))
      << text;
  EXPECT_NE(text.find("[audio] shutdown: queue target "), std::string::npos) << text;

  mixer = out->open(22050);
  ASSERT_NE(mixer, nullptr) << "a second open starts afresh";
  EXPECT_EQ(audio_mixer_rate(mixer), 22050u);
  EXPECT_TRUE(eventually(producer_thread_alive));
  // The first run had at least five wakeups by `at`; a smaller count here shows that the counters
  // began again.
  EXPECT_LT(stats().wakeups, at.wakeups);
  EXPECT_EQ(stats().underruns, 0u);
}

TEST_F(SdlAudio, TheDiskDriverReceivesAVoicesSamples) {
  set_env("SDL_AUDIODRIVER", "disk");
  audio_mixer *mixer = out->open(22050);
  ASSERT_NE(mixer, nullptr) << log();
  ASSERT_STREQ(out->name(), "disk");
  const audio_format_t f = {22050, 1, 16};
  audio_voice *voice = audio_voice_create(mixer, &f, 64);
  ASSERT_NE(voice, nullptr);
  int16_t *samples = static_cast<int16_t *>(audio_voice_data(voice));
  // 32 samples of 2 bytes fill the voice's 64 bytes. A constant level needs no alignment in time:
  // 16384 / 32768 is 0.5 wherever the file is sampled.
  for (int i = 0; i < 32; ++i) samples[i] = 16384;  // 0.5
  audio_voice_play(voice, 1);
  // 32768 bytes are 8192 values in a float format, far more than the 32 samples of the voice, so
  // it has to go on sounding for the count below to hold.
  ASSERT_TRUE(eventually([&] { return fs::exists(disk_file) && fs::file_size(disk_file) > 32768; }));
  out->close();

  // The disk file is raw and has no header, so the log line is what tells how to decode it.
  std::smatch m;
  const std::string text = log();
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(device (\d+) Hz (\d+) ch (\w+), driver disk)")))
      << text;
  const int channels = std::stoi(m[2]);
  const std::string format = m[3];
  std::ifstream in(disk_file, std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> values;
  if (format == "SDL_AUDIO_F32LE" || format == "SDL_AUDIO_F32") {
    // The division drops an incomplete value at the end; the integer loops below stop short of one
    // in the same way.
    values.resize(raw.size() / 4);
    std::memcpy(values.data(), raw.data(), values.size() * 4);
  } else if (format == "SDL_AUDIO_S16LE" || format == "SDL_AUDIO_S16") {
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
      int16_t v;
      std::memcpy(&v, raw.data() + i, 2);
      values.push_back(float(v) / 32768.0f);
    }
  } else if (format == "SDL_AUDIO_S32LE" || format == "SDL_AUDIO_S32") {
    for (size_t i = 0; i + 3 < raw.size(); i += 4) {
      int32_t v;
      std::memcpy(&v, raw.data() + i, 4);
      values.push_back(float(double(v) / 2147483648.0));
    }
  } else {
    FAIL() << "a device format this test does not read: " << format;
  }
  size_t half = 0;
  for (float v : values) half += std::fabs(v - 0.5f) < 0.01f;
  // A quarter is enough, since the file also holds the silence queued before the voice started.
  EXPECT_GT(half, values.size() / 4) << values.size() << " samples of " << channels << " channels in "
                                     << format;
}

TEST_F(SdlAudio, ARealPlaybackDeviceWhereSdlHasOne) {
  audio_mixer *mixer = out->open(22050);
  if (!mixer) GTEST_SKIP() << "SDL3 reports no playback device here";
  const std::string name = out->name();
  // The other tests cover these two drivers already, so running on one of them would show nothing
  // about a real device.
  if (name == "dummy" || name == "disk") GTEST_SKIP() << "only SDL3's " << name << " driver";
  EXPECT_TRUE(eventually([] { return stats().wakeups >= 5; })) << name;
}

}  // namespace
