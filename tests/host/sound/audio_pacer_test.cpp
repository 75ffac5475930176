// The pacer on a fake clock, and the producer's real loop on a fake clock and device stream.
#include "audio_pacer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio_backend.h"
#include "audio_producer.h"

namespace {

TEST(AudioPacer, PeriodsFollowTheRate) {
  struct Case {
    uint32_t rate, period;
  } cases[] = {{22050, 256}, {44100, 512},   {48000, 512}, {8000, 128},
               {11025, 128}, {192000, 2048}, {1, 64},      {96000, 1024}};
  // The periods in the table are the smallest powers of two that cover 10 ms, with 64 as the
  // floor: 22050 Hz needs 220.5 frames and gets 256, while 1 Hz gets 64.
  for (const Case &c : cases) EXPECT_EQ(audio_pacer_period_frames(c.rate), c.period) << c.rate;
  audio_pacer p;
  // Zero for the rate and the frame size selects the defaults, 22050 Hz and 8 bytes, the size of a
  // stereo float frame.
  audio_pacer_init(&p, 0, 0);
  EXPECT_EQ(p.rate, 22050u);
  EXPECT_EQ(p.frame_bytes, 8u);
  EXPECT_EQ(p.period_ns, 256LL * 1000000000LL / 22050);
  // The limit is 13 periods in bytes: 13 x 256 x 8 = 26624.
  EXPECT_EQ(audio_pacer_queue_limit_bytes(&p), 13u * 256 * 8);
}

// A pacer at 22,050 Hz ticked on time by a fake clock.
struct Clocked {
  audio_pacer p;
  int64_t now = 1000000000;
  // Bytes in one period, 256 x 8 = 2048, the unit in which the tests state queue levels.
  uint32_t pb;
  Clocked() {
    audio_pacer_init(&p, 22050, 8);
    pb = p.period * 8;
  }
  audio_pacer_step_t tick(uint32_t queued) {
    const audio_pacer_step_t s = audio_pacer_tick(&p, now, queued);
    // Moving the clock to the wake-up time just returned makes the next tick exactly punctual;
    // tests that want a late tick change now themselves.
    now = s.wake_ns;
    return s;
  }
  // Four ticks use up the warm-up, during which an empty queue is not an underrun. Three queued
  // periods sit above the starting target of two, so the target stays as it was.
  void warm() {
    for (int i = 0; i < 4; ++i) tick(3 * pb);
  }
};

TEST(AudioPacer, TheFirstTickFillsTwoPeriodsOfSilenceAndMixesOne) {
  Clocked c;
  const int64_t start = c.now;
  const audio_pacer_step_t s = c.tick(0);
  EXPECT_EQ(s.drop_backlog, 0u);
  // The starting target is two periods, and the queue is empty: 2 x 256 frames of silence are
  // added before the mixed period.
  EXPECT_EQ(s.silence_frames, 512u);
  EXPECT_EQ(s.mix_frames, 256u);
  EXPECT_EQ(s.wake_ns, start + c.p.period_ns);
  EXPECT_EQ(c.p.stats.underruns, 0u) << "warm-up counts no underrun";
  EXPECT_EQ(c.p.stats.silence_frames, 512u);
}

TEST(AudioPacer, AFourteenPeriodBacklogIsDroppedAndRefilled) {
  Clocked c;
  c.warm();
  // The limit is 13 periods, so 14 is the first whole level over it. The entire queue is dropped,
  // not just the excess.
  const audio_pacer_step_t s = c.tick(14 * c.pb);
  EXPECT_EQ(s.drop_backlog, 1u);
  EXPECT_EQ(s.silence_frames, 512u) << "two periods after the drop";
  EXPECT_EQ(c.p.stats.backlog_drops, 1u);
  EXPECT_EQ(c.p.stats.frames_dropped, 14u * 256);
  EXPECT_EQ(c.p.warmup, 3u) << "warm-up restarted and counted down once";
  EXPECT_EQ(c.tick(13 * c.pb).drop_backlog, 0u) << "13 periods is the limit itself";
}

TEST(AudioPacer, UnderrunsRaiseTheTargetUpToEight) {
  Clocked c;
  c.warm();
  const audio_pacer_step_t s = c.tick(100);
  EXPECT_EQ(c.p.target, 3u);
  // The target rises from 2 to 3 before the fill is worked out, so the shortfall is 6144 - 100 =
  // 6044 bytes, or 755 whole frames.
  EXPECT_EQ(s.silence_frames, (3 * c.pb - 100) / 8);
  EXPECT_EQ(c.p.stats.underruns, 1u);
  // Five of these underruns take the target from 3 to 8. The other three are counted but raise it
  // no further, which gives 1 + 8 = 9 in all.
  for (int i = 0; i < 8; ++i) c.tick(0);
  EXPECT_EQ(c.p.target, 8u);
  EXPECT_EQ(c.p.stats.target_max, 8u);
  EXPECT_EQ(c.p.stats.underruns, 9u);
  EXPECT_EQ(c.p.stats.queued_min, 0u);
  EXPECT_EQ(c.tick(0).silence_frames, 8u * 256) << "the target stays at 8";
}

TEST(AudioPacer, WindowsCorrectTheWakeUpInterval) {
  struct Case {
    // Half periods allow the level of 1.5 periods to be written as a whole number.
    uint32_t queued_periods_x2;  // the level held through the window, in half periods
    int64_t correction_sign;
  } cases[] = {{10, 1}, {3, -1}, {6, 0}};  // 5 periods: drains; 1.5: fills; 3: in range
  for (const Case &k : cases) {
    Clocked c;
    // The first tick opens the first window; 31 more close it.
    std::vector<int64_t> wakes;
    int64_t last = c.now;
    // Sixty-four ticks cover two windows of 32, so the second half also shows that the correction
    // is held and does not add up from window to window.
    for (int i = 0; i < 64; ++i) {
      c.tick(k.queued_periods_x2 * c.pb / 2);
      wakes.push_back(c.now - last);
      last = c.now;
    }
    // One part in 32 of a period of 11609977 ns is 362811 ns. A queue that is too full gets longer
    // waits so that the device can drain it, and one that is too low gets shorter waits.
    const int64_t expected = c.p.period_ns + k.correction_sign * (c.p.period_ns / 32);
    // Index 30 is the 31st tick, the last before the window closes; the corrected wait starts with
    // the 32nd.
    EXPECT_EQ(wakes[30], c.p.period_ns) << k.queued_periods_x2;
    for (int i = 31; i < 64; ++i)
      EXPECT_EQ(wakes[i], expected) << "tick " << i << ", " << k.queued_periods_x2;
    EXPECT_EQ(c.p.stats.underruns, 0u);
  }
}

TEST(AudioPacer, OneHundredSixtyCleanWindowsLowerTheTarget) {
  Clocked c;
  c.warm();
  c.tick(0);  // an underrun: target 3
  ASSERT_EQ(c.p.target, 3u);
  while (c.p.window_ticks != 0) c.tick(3 * c.pb);  // the window with the underrun closes
  int windows = 0;
  // The cap of 200 ends the test if the target does not fall.
  while (c.p.target == 3 && windows < 200) {
    for (int i = 0; i < 32; ++i) c.tick(3 * c.pb);
    ++windows;
    // The target must still be 3 one window before the change. The full 160 windows are 5120 ticks
    // of 11.6 ms, close to a minute without an underrun.
    if (windows == 159) {
      EXPECT_EQ(c.p.target, 3u);
    }
  }
  EXPECT_EQ(windows, 160);
  EXPECT_EQ(c.p.target, 2u);
  EXPECT_EQ(c.p.stats.target, 2u);
  // The peak is a record and does not follow the target down.
  EXPECT_EQ(c.p.stats.target_max, 3u);
}

TEST(AudioPacer, AStalledProducerRestartsItsScheduleFromNow) {
  Clocked c;
  c.warm();
  c.now += 8 * c.p.period_ns;  // eight periods late: still on schedule
  c.tick(3 * c.pb);
  EXPECT_EQ(c.p.stats.stalls, 0u);
  // Nine periods late is the first whole number of periods that counts as a stall; the eight above
  // do not.
  const int64_t late = c.now + 9 * c.p.period_ns;
  c.now = late;
  const audio_pacer_step_t s = c.tick(3 * c.pb);
  EXPECT_EQ(c.p.stats.stalls, 1u);
  EXPECT_EQ(s.wake_ns, late + c.p.period_ns) << "no catching up";
  // The stalled tick is itself the first of the new window, so the count is 1, not 0.
  EXPECT_EQ(c.p.window_ticks, 1u) << "a new window";
  EXPECT_GE(c.p.stats.longest_gap_ns, 9 * c.p.period_ns);
}

TEST(AudioPacer, ARateChangeStartsAfreshAndTheReportReadsTheFigures) {
  Clocked c;
  c.warm();
  // One underrun raises the target to 3, which the rate change must keep.
  c.tick(0);
  audio_pacer_set_rate(&c.p, 44100);
  EXPECT_EQ(c.p.period, 512u);
  const audio_pacer_step_t s = audio_pacer_tick(&c.p, c.now + 1, 0);
  EXPECT_EQ(s.silence_frames, 3u * 512) << "warm-up again at the raised target";
  // The queue was empty at the tick after the change too, but the new warm-up keeps that from
  // counting as a second underrun.
  EXPECT_EQ(c.p.stats.underruns, 1u);
  char text[512];
  audio_pacer_report(&c.p, text, sizeof text);
  // Finding the text at position 0 checks the start only, since the later figures vary. Three
  // periods of 512 frames at 44100 Hz last 34.8 ms.
  EXPECT_EQ(
      std::string(text).rfind("queue target 3 periods (34.8 ms), peak target 3, queued min 0.0 ms max ", 0),
      0u)
      << text;
  EXPECT_NE(
      std::string(text).find("underruns 1, backlog drops 0 (0 ms), producer stalls 0, longest wake-up gap "),
      std::string::npos)
      << text;
}

TEST(AudioOutput, DriverChoiceAndStartUpLine) {
  struct Case {
    int use_default;
    const char *env;
    int headless;
    const char *driver;
    int reason;
  } cases[] = {
      {1, nullptr, 0, nullptr, AUDIO_DRIVER_SDL_DEFAULT},      {1, "", 1, "dummy", AUDIO_DRIVER_HEADLESS},
      {1, "disk", 1, nullptr, AUDIO_DRIVER_ENVIRONMENT},       {0, nullptr, 0, "wasapi", AUDIO_DRIVER_LEGACY},
      {0, "pulseaudio", 0, nullptr, AUDIO_DRIVER_ENVIRONMENT},
  };
  // A driver named in the environment wins over the headless flag, and null then means that no
  // driver is forced. An empty name counts as unset, so the second row falls through to the dummy
  // driver.
  for (const Case &c : cases) {
    const audio_driver_choice_t got = audio_choose_driver(c.use_default, c.env, c.headless);
    EXPECT_EQ(got.reason, c.reason) << (c.env ? c.env : "(unset)") << " headless " << c.headless;
    EXPECT_STREQ(got.driver, c.driver);
  }
  // The two readers differ. Headless takes only "1" or the word true in any letter case, so a
  // trailing space defeats it. Stats takes the other non-empty values as well, except the two here
  // that begin with 0.
  struct Flag {
    const char *value;
    int headless, stats;
  } flags[] = {{nullptr, 0, 0}, {"", 0, 0},  {"1", 1, 1},  {"TRUE", 1, 1}, {"tRuE", 1, 1},
               {"yes", 0, 1},   {"0", 0, 0}, {"01", 0, 0}, {"true ", 0, 1}};
  for (const Flag &f : flags) {
    EXPECT_EQ(audio_headless_requested(f.value), f.headless) << (f.value ? f.value : "(unset)");
    EXPECT_EQ(audio_stats_requested(f.value), f.stats) << (f.value ? f.value : "(unset)");
  }
  char line[128];
  audio_backend_line(line, sizeof line, 22050, "dummy");
  EXPECT_STREQ(line, "Audio: SDL3 backend initialized, 22050 Hz, stereo, driver dummy");
  audio_backend_line(line, sizeof line, 44100, "");
  EXPECT_STREQ(line, "Audio: SDL3 backend initialized, 44100 Hz, stereo, driver unknown");
}

// A device stream that drains at its rate while the producer sleeps, on a fake clock.
struct FakeDevice {
  int64_t now = 0;
  int64_t queued = 0;
  uint32_t rate = 22050;
  int sleeps_left = 0;
  int64_t oversleep_once_at = -1;  // one sleep after this time lasts 20 periods longer
  int refuse_puts = 0;
  // Depth of the pacer lock: 1 while held, and 0 again after a run in which each lock was matched
  // by an unlock.
  int locked = 0;
  uint32_t puts = 0, largest_put = 0;
  uint64_t frames_put = 0;
  float last_left = 0;
  std::vector<std::string> logs;
};
// The callbacks below have no captures and get a null context, so they reach the fake through this
// pointer. It must be set before the producer runs.
FakeDevice *dev;

// The entries are matched by position, so their order must follow the fields of
// audio_producer_io_t.
const audio_producer_io_t k_fake = {
    nullptr,
    [](void *) { return dev->now; },
    [](void *, int64_t ns) {
      if (dev->oversleep_once_at >= 0 && dev->now >= dev->oversleep_once_at) {
        // 11609977 ns is one period at 22050 Hz, so the extra sleep is about 232 ms, well past the
        // lateness that counts as a stall.
        ns += 20 * 11609977LL;
        dev->oversleep_once_at = -1;
      }
      dev->now += ns;
      // Frames played during the sleep, times 8 bytes. The division rounds down, so a sleep of
      // exactly one period drains 255 frames, not 256. The queue level stops at 0.
      const int64_t drained = ns * dev->rate / 1000000000LL * 8;
      dev->queued = dev->queued > drained ? dev->queued - drained : 0;
      // This count sets the length of the run: the loop goes on only while it is above 0.
      --dev->sleeps_left;
    },
    [](void *) { return dev->sleeps_left > 0 ? 1 : 0; },
    [](void *) { ++dev->locked; },
    [](void *) { --dev->locked; },
    [](void *) { return dev->queued; },
    [](void *) { dev->queued = 0; },
    [](void *, const void *data, uint32_t bytes) {
      EXPECT_EQ(dev->locked, 1) << "the device stream is fed under the pacer lock";
      if (dev->refuse_puts > 0) {
        --dev->refuse_puts;
        return 0;
      }
      ++dev->puts;
      dev->largest_put = bytes > dev->largest_put ? bytes : dev->largest_put;
      dev->frames_put += bytes / 8;
      dev->queued += bytes;
      // The left sample of the last frame: for 256 frames it is index 510 of 512 floats.
      dev->last_left = static_cast<const float *>(data)[2 * (bytes / 8) - 2];
      return 1;
    },
    [](void *, const char *reason, const char *report) {
      dev->logs.push_back(std::string(reason) + ": " + report);
    },
};

TEST(AudioProducer, TheRealLoopPacesAFakeDeviceAndReportsItsTrouble) {
  FakeDevice fake;
  dev = &fake;
  audio_mixer *mixer = audio_mixer_create(22050, nullptr);
  const audio_format_t f = {22050, 1, 16};
  audio_voice *v = audio_voice_create(mixer, &f, 4);
  // Two equal frames of 16384, or 0.5, make a looping voice with a constant output, so a mixed put
  // can be told from silence by its last sample.
  static_cast<int16_t *>(audio_voice_data(v))[0] = static_cast<int16_t *>(audio_voice_data(v))[1] = 16384;
  audio_voice_play(v, 1);
  audio_pacer pacer;
  audio_pacer_init(&pacer, 22050, 8);
  static audio_producer producer;
  // A static object keeps its contents if the test is repeated in one process, so it is cleared
  // before use.
  producer = audio_producer{};
  producer.io = &k_fake;
  producer.pacer = &pacer;
  producer.mixer = mixer;
  producer.stats_logging = 1;
  fake.sleeps_left = 2000;                 // about 23 seconds
  fake.oversleep_once_at = 12000000000LL;  // one long sleep after 12 s
  audio_producer_run(&producer);

  EXPECT_EQ(pacer.stats.wakeups, 2000u);
  // Everything the pacer counted as mixed or silent must have reached the device, which holds here
  // because no put was refused during the run.
  EXPECT_EQ(fake.frames_put, pacer.stats.frames_mixed + pacer.stats.silence_frames);
  EXPECT_LE(fake.largest_put, 1024u * 8);
  EXPECT_FLOAT_EQ(fake.last_left, 0.5f) << "the last put was mixed";
  EXPECT_EQ(pacer.stats.underruns, 1u) << "the long sleep drained the queue once";
  EXPECT_EQ(pacer.stats.stalls, 1u);
  ASSERT_GE(fake.logs.size(), 4u);
  int trouble = 0, queue = 0;
  for (const std::string &line : fake.logs) {
    // The prefix separates the two kinds of log line: the one long sleep must give a single
    // trouble line, while the plain ones keep coming through the run.
    trouble += line.rfind("queue trouble: queue target ", 0) == 0;
    queue += line.rfind("queue: queue target ", 0) == 0;
  }
  EXPECT_EQ(trouble, 1) << fake.logs.back();
  EXPECT_GE(queue, 3);
  EXPECT_EQ(fake.locked, 0);

  // A refused put ends that tick's queuing; the next tick sees the shortfall.
  fake.refuse_puts = 1;
  const uint32_t puts = fake.puts;
  audio_producer_tick(&producer);
  // Only the first put is refused, so a second try within the same tick would have been accepted
  // and would have raised this count.
  EXPECT_EQ(fake.puts, puts);
  // Destroyed last, because the tick above still has the producer use this mixer.
  audio_mixer_destroy(mixer);
}

}  // namespace
