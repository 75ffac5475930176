/*
 * Checks how a session's settings are put together: the defaults, then the settings file, then the
 * command line's overrides, then what a custom level asks for. lx_settings_load returns 1 for a
 * file it has read and 0 when the defaults stand in, and fills both the caller's record and the
 * current settings. The fixture installs plain functions as hooks, which share globals with the
 * cases, so SetUp resets those each time. Most results are read back from the log in the case's
 * own folder. When the level's end callback is called, the settings are worked out again without
 * the level's values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "dvh_temp_folder.h"
#include "lx_log.h"
#include "lx_session.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// In a process of its own (the "threadsafe" style runs the case again in a fresh one), where
// nothing was built yet whatever the other cases of this program did before it.
TEST(SessionSettings, CurrentBeforeTheBootIsTheDefaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through stderr and its exit code, the two things EXPECT_EXIT can check.
  // _Exit leaves at once, without running exit handlers or static destructors.
  EXPECT_EXIT(
      {
        const dvh_config_t *current = lx_settings_current();
        if (current)
          std::fprintf(stderr, "window %dx%d, fov %d\n", current->window_width, current->window_height,
                       current->fov);
        std::_Exit(current ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "window 0x0, fov 75\n");
}

// The custom level stand-in: the settings it asks for, and the end-of-play callback it keeps.
const char *g_level_keys[3] = {"active_ai", "msaa", "fov"};
// The refused "3" stands between two valid values, so the 100 for fov arrives only if the loop
// goes on after a refusal.
const char *g_level_values[3] = {"original", "3", "100"};
// How many of the entries above the level offers; 0 means that it asks for nothing.
int g_level_count = 0;
void (*g_level_ended)(void) = nullptr;
// Called with a rising index until it returns 0, which ends the list and leaves key and value
// untouched.
int level_setting(int index, const char **key, const char **value) {
  if (index >= g_level_count) return 0;
  *key = g_level_keys[index];
  *value = g_level_values[index];
  return 1;
}
// Keeps the callback so that a case can end the level's play itself by calling it.
void level_on_end(void (*ended)(void)) {
  g_level_ended = ended;
}

int g_resets = 0;
const dvh_config_t *g_configured = nullptr;
void reset_modules() {
  ++g_resets;
}
void configure_modules(const dvh_config_t *session) {
  g_configured = session;
}
const char *choose_vulkan(const dvh_config_t *) {
  return "vulkan";
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_folder("dvh-session");
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(lx_log_open(dir_.c_str(), (dir_ / "run.log").c_str()), 1);
    lx_log_quiet(1);
    g_level_count = 0;
    g_level_ended = nullptr;
    g_resets = 0;
    g_configured = nullptr;
    // The last hook chooses the renderer. Without one the log says "auto"; with choose_vulkan it
    // says "vulkan".
    lx_session_hooks_t hooks{level_setting, level_on_end, reset_modules, configure_modules, nullptr};
    lx_settings_set_hooks(&hooks);
    // Overrides belong to the whole program and not to one case, so those of the case before must
    // be dropped.
    lx_settings_set_overrides(nullptr, nullptr, 0);
  }
  // The log is closed before its folder is removed. One case runs TearDown and SetUp by hand, so
  // the pair must work more than once in a test.
  void TearDown() override {
    lx_log_close();
    lx_settings_set_hooks(nullptr);
    fs::remove_all(dir_);
  }
  std::string ini() const { return (dir_ / "dravenholt.ini").string(); }
  std::string log() const { return slurp(dir_ / "run.log"); }
  fs::path dir_;
};

TEST_F(SessionTest, OverridesChangeTheSessionOnly) {
  const std::string file = "show_frame_counter = 0\nmsaa = 2\nwindow_size = 1024x768\n";
  std::ofstream(ini()) << file;
  const char *keys[] = {"show_frame_counter", "msaa", "unknown_key"};
  // The "3" for msaa is not a valid value, so the file's 2 stays, and the unknown key does not
  // stop the load.
  const char *values[] = {"1", "3", "1"};
  lx_settings_set_overrides(keys, values, 3);
  dvh_config_t record;
  EXPECT_EQ(lx_settings_load(ini().c_str(), &record), 1);
  EXPECT_EQ(record.show_frame_counter, 1);
  EXPECT_EQ(record.msaa, 2) << "a refused override leaves the file's value";
  EXPECT_EQ(record.window_width, 1024);
  EXPECT_EQ(lx_settings_current()->show_frame_counter, 1);
  EXPECT_EQ(slurp(ini()), file) << "the settings file is never written";
  const std::string text = log();
  EXPECT_NE(text.find("[Linux settings] show_frame_counter = 1 (command line)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Linux settings] msaa = 3 (command line) is not a valid value and is ignored\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[Linux settings] read: renderer auto, frame counter on, mouse sensitivity 1.00, "
                      "Quick Save key 0x76, Quick Load key 0x77\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(g_resets, 1);
  // The modules are given the current settings themselves and not the caller's record.
  EXPECT_EQ(g_configured, lx_settings_current());
}

TEST_F(SessionTest, CustomLevelSettingsLastForItsPlay) {
  // Each source gives fov another value: 80 here, 90 on the command line, 100 from the level. The
  // result shows which came last.
  std::ofstream(ini()) << "active_ai = enhanced\nfov = 80\n";
  const char *keys[] = {"fov"};
  const char *values[] = {"90"};
  lx_settings_set_overrides(keys, values, 1);
  g_level_count = 3;
  dvh_config_t record;
  lx_settings_load(ini().c_str(), &record);
  EXPECT_EQ(record.active_ai, DVH_AI_ORIGINAL);
  EXPECT_EQ(record.fov, 100) << "the level comes after the command line";
  // The file does not set msaa, so 4 is the default showing through.
  EXPECT_EQ(record.msaa, 4) << "a refused level value is skipped";
  const std::string text = log();
  EXPECT_NE(text.find("[custom-level] active_ai = original for this session (the saved setting stays)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("msaa = 3 for this session"), std::string::npos) << "refused silently";
  ASSERT_NE(g_level_ended, nullptr);
  g_level_ended();
  EXPECT_EQ(lx_settings_current()->active_ai, DVH_AI_ENHANCED);
  // With the level's 100 gone, the command line's 90 applies again and not the file's 80.
  EXPECT_EQ(lx_settings_current()->fov, 90) << "file and overrides stay";
}

TEST_F(SessionTest, NoFileGivesTheDefaults) {
  lx_session_hooks_t hooks{nullptr, nullptr, nullptr, nullptr, choose_vulkan};
  lx_settings_set_hooks(&hooks);
  dvh_config_t record;
  EXPECT_EQ(lx_settings_load((dir_ / "missing.ini").c_str(), &record), 0);
  // Both the path and the record may be null; the defaults then become the current settings.
  EXPECT_EQ(lx_settings_load(nullptr, nullptr), 0);
  EXPECT_NE(log().find("[Linux settings] defaults: renderer vulkan, frame counter off"), std::string::npos)
      << log();
  EXPECT_EQ(log().find("cannot read"), std::string::npos) << "no file is a first start: " << log();
}

// How many times `part` appears in the log.
int count_lines(const std::string &log, const std::string &part) {
  int n = 0;
  for (size_t at = 0; (at = log.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// A settings file that is there but cannot be read gives the defaults and one line with its
// cause; the summary says "defaults", never "read".
TEST_F(SessionTest, AFileThatCannotBeReadGivesTheDefaultsAndItsCause) {
  struct Case {
    const char *what;
    // Puts something at the settings file's path that cannot be read as a file.
    std::function<void(const std::string &)> plant;
    std::string why;
  };
  const Case cases[] = {
      {"a named pipe", [](const std::string &p) { EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is a named pipe"},
      {"a folder", [](const std::string &p) { fs::create_directory(p); }, "is a folder"},
      {"a symbolic link to itself",
       [](const std::string &p) { EXPECT_EQ(::symlink(p.c_str(), p.c_str()), 0); }, std::strerror(ELOOP)},
  };
  ::alarm(30);  // a read that waits on the pipe ends the program rather than hanging it
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture has already been set up once. Starting over for each entry frees the path and
    // empties the log, so the counts of one below hold for this entry alone.
    TearDown();
    SetUp();
    c.plant(ini());
    dvh_config_t record;
    EXPECT_EQ(lx_settings_load(ini().c_str(), &record), 0);
    dvh_config_t defaults;
    dvh_config_defaults(&defaults);
    // Comparing the whole record also covers any field added to it later.
    EXPECT_EQ(std::memcmp(&record, &defaults, sizeof record), 0);
    const std::string text = log();
    EXPECT_EQ(count_lines(text, "[Linux settings] cannot read the settings file " + ini() + ": " + c.why +
                                    "; the defaults are used\n"),
              1)
        << text;
    // The path appears once in the whole log, so the cause is not reported a second time in other
    // words.
    EXPECT_EQ(count_lines(text, ini()), 1) << "one line names the file: " << text;
    EXPECT_EQ(count_lines(text, "[Linux settings] defaults: renderer auto"), 1) << text;
    EXPECT_EQ(text.find("[Linux settings] read: "), std::string::npos) << text;
  }
  ::alarm(0);
}

TEST_F(SessionTest, AFileWithoutReadPermissionGivesTheDefaultsAndItsCause) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads a file of mode 000 all the same";
  std::ofstream(ini()) << "show_frame_counter = 1\n";
  ASSERT_EQ(::chmod(ini().c_str(), 0), 0);
  dvh_config_t record;
  EXPECT_EQ(lx_settings_load(ini().c_str(), &record), 0);
  // The file asks for 1, so a 0 shows that nothing was taken from it.
  EXPECT_EQ(record.show_frame_counter, 0);
  EXPECT_NE(log().find("[Linux settings] cannot read the settings file " + ini() + ": " +
                       std::strerror(EACCES) + "; the defaults are used\n"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("[Linux settings] defaults: "), std::string::npos) << log();
}

TEST_F(SessionTest, AtMost32Overrides) {
  const char *keys[40];
  const char *values[40];
  for (int i = 0; i < 40; ++i) {
    keys[i] = "fov";
    // The first 32 entries say 61 and the last 8 say 99, all for the same key, so applying even
    // one entry past the limit would change the result to 99.
    values[i] = i < 32 ? "61" : "99";
  }
  lx_settings_set_overrides(keys, values, 40);
  dvh_config_t record;
  lx_settings_load(nullptr, &record);
  EXPECT_EQ(record.fov, 61) << "overrides past the 32nd are dropped";
}

}  // namespace
