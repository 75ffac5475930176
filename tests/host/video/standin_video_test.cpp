// The stand-in's video scenario booted headless on the virtual backend with a frame limit above
// the video's length: it plays "win.smk" whole, with its sound, and leaves by ExitProcess(0).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "dvh_settings.h"
#include "dvh_temp_folder.h"
#include "lx_boot.h"
#include "lx_log.h"
#include "lx_session.h"
#include "lx_vsub.h"
#include "lx_window.h"
#include "smacker_hle.h"
#include "standin_files.h"

// Every read of a settings file, through wrappers of its two readers (the one that also says
// why it read nothing, and the plain one over it).
int g_settings_reads = 0;
extern "C" int __real_dvh_config_load(const char *path, dvh_config_t *config);
extern "C" int __wrap_dvh_config_load(const char *path, dvh_config_t *config) {
  if (path) ++g_settings_reads;
  return __real_dvh_config_load(path, config);
}
extern "C" int __real_dvh_config_load_why(const char *path, dvh_config_t *config, char *why, size_t capacity);
extern "C" int __wrap_dvh_config_load_why(const char *path, dvh_config_t *config, char *why,
                                          size_t capacity) {
  if (path) ++g_settings_reads;
  return __real_dvh_config_load_why(path, config, why, capacity);
}

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Boots the video scenario headless from the stand-in installed under root, with its log in
// root/run.log, and with the settings file when given; the boot's status.
int boot_video(const fs::path &root, const std::string &settings, int features, lx_boot_result_t *result) {
  install_standin(root / "game");
  const std::string log = (root / "run.log").string();
  if (lx_log_open(nullptr, log.c_str()) != 1) return -1;
  lx_log_quiet(1);
  setenv("DVH_STANDIN_SCENARIO", "video", 1);
  lx_boot_options_t o;
  const std::string g = (root / "game").string(), u = (root / "user").string();
  lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), nullptr, nullptr, 0);
  o.features = features;
  o.play_videos = 1;
  o.frame_limit = 1000;
  o.settings_file = settings.empty() ? nullptr : settings.c_str();
  const int status = lx_boot_headless(&o, result);
  unsetenv("DVH_STANDIN_SCENARIO");
  lx_log_close();
  lx_log_quiet(0);
  return status;
}

TEST(StandinVideo, PlaysTheWholeVideoWithItsSound) {
  TempFolder temp("dvh-video-boot");
  const fs::path root = temp.path();
  const std::string log = (root / "run.log").string();
  lx_boot_result_t result{};
  ASSERT_EQ(boot_video(root, "", 0, &result), LX_BOOT_EXITED) << result.message;
  EXPECT_EQ(lx_boot_exit_code(&result), 0) << "other codes name the step that failed";

  smk_stats_t stats;
  smacker_hle_stats(&stats);
  EXPECT_EQ(stats.videos_opened, 1u);
  EXPECT_EQ(stats.videos_closed, 1u);
  EXPECT_EQ(stats.frames_decoded, 30u);
  EXPECT_EQ(stats.next_frame_calls, 29u);
  EXPECT_EQ(stats.audio_streams_opened, 1u);
  EXPECT_GT(stats.audio_bytes_pushed, 22050u * 4 / 2) << "at least half a second of sound";
  EXPECT_EQ(stats.decode_failures, 0u);
  // Every frame moves the pattern: each one reached the window.
  EXPECT_EQ(lx_virtual_state()->presents, 30u);
  EXPECT_EQ(lx_virtual_state()->last_frame.width, 320);

  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char *line :
       {"] [Linux SMACK] Smacker video decoded by FFmpeg: libavformat ",
        "] [Linux SMACK] SmackOpen: 320x240, 30 frames, 66 ms per frame, audio into the mixer, from a file "
        "name\n",
        "] [Linux SMACK] SmackClose: 30 of 30 frames decoded\n",
        "] [Linux video-subtitles] win.smk: unknown replacement video, subtitles skipped\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("smackvid"), std::string::npos) << "the libraries say nothing themselves";
}

// The subtitle layer follows the session: the settings file, then the run's override of it. The
// file is read once for the whole boot.
TEST(StandinVideo, SubtitlesFollowTheSessionAndTheSettingsAreReadOnce) {
  const struct {
    const char *file;      // the settings file's line
    const char *override;  // --video-subtitles, null when not given
    bool on;
  } cases[] = {
      {"video_subtitles = 1\n", nullptr, true},
      {"video_subtitles = 1\n", "0", false},
      {"video_subtitles = 0\n", nullptr, false},
      {"video_subtitles = 0\n", "1", true},
  };
  for (const auto &c : cases) {
    const std::string what = std::string(c.file) + (c.override ? c.override : "-");
    TempFolder temp("dvh-video-subtitles");
    const fs::path root = temp.path();
    const std::string settings = (root / "dravenholt.ini").string(), log = (root / "run.log").string();
    std::ofstream(settings) << c.file;
    const char *keys[] = {"video_subtitles"};
    const char *values[] = {c.override};
    lx_settings_set_overrides(keys, values, c.override ? 1 : 0);
    g_settings_reads = 0;
    lx_boot_result_t result{};
    const int status = boot_video(root, settings, 1, &result);
    lx_settings_set_overrides(nullptr, nullptr, 0);
    ASSERT_EQ(status, LX_BOOT_EXITED) << what << ": " << result.message;
    EXPECT_EQ(lx_boot_exit_code(&result), 0) << what;
    EXPECT_EQ(g_settings_reads, 1) << what;
    EXPECT_EQ(lx_vsub_cue(), -1) << what;
    EXPECT_EQ(lx_virtual_state()->presents, 30u) << what;

    const std::string text = read_file(log);
    const std::string state = std::string("] [Linux video-subtitles] ") + (c.on ? "enabled" : "disabled") +
                              ", language en (the English text)\n";
    EXPECT_NE(text.find(state), std::string::npos) << what << "\n" << text;
    // On, the layer looks at the video and finds no timeline for it; off, it never looks.
    EXPECT_EQ(text.find("] [Linux video-subtitles] win.smk: ") != std::string::npos, c.on) << what << "\n"
                                                                                           << text;
    if (c.override) {
      const std::string applied =
          std::string("] [Linux settings] video_subtitles = ") + c.override + " (command line)\n";
      EXPECT_NE(text.find(applied), std::string::npos) << what;
    }
  }
}

}  // namespace
