// The boot's custom-level tables over an active level: the heaps' texture tries numbered the
// other way round, the grey picture, and the lz32 open's scene adaptation with its lines.
#include "lx_boot_level.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvh_gate.h"
#include "dvh_play_session.h"
#include "dvh_save.h"
#include "dvh_temp_folder.h"
#include "hle_binding.h"
#include "lx_log.h"

namespace {

namespace fs = std::filesystem;

TempFolder *g_game;
int game_file(const char *path, char *out, size_t size) {
  const fs::path host = fs::path(g_game->path()) / path;
  return fs::exists(host) && std::snprintf(out, size, "%s", host.c_str()) < int(size);
}

struct BootLevel : ::testing::Test {
  TempFolder user{"dvh-boot-level"};
  TempFolder game{"dvh-boot-level-game"};
  fs::path package = fs::path(user.path()) / "custom_levels" / "pkg";

  void SetUp() override {
    fs::create_directories(package / "lvl");
    fs::create_directories(fs::path(game.path()) / "tex");
    std::ofstream(package / "lvl" / "a.scn") << "x";
    std::ofstream(package / "lvl" / "wall.bmp") << "BM";
    std::ofstream(fs::path(game.path()) / "tex" / "wall.bmp") << "BM";
    std::ofstream(package / "runtime.map")
        << "dravenholt-runtime 1\nscene lvl/a.scn\ncompat lvl/a.scn|ready\n"
           "file data/tex/wall.bmp|lvl/wall.bmp\n";
    lx_log_quiet(1);
    lx_log_open(nullptr, (fs::path(user.path()) / "run.log").c_str());
    g_game = &game;
  }
  void TearDown() override {
    lx_level_end();
    lx_log_close();
    lx_log_quiet(0);
  }
  std::string log() const {
    std::ifstream in(fs::path(user.path()) / "run.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int start(const char *scene, char *message, size_t size) {
    dvh_custom_level_request_t request = {};
    std::snprintf(request.package, sizeof request.package, "pkg");
    std::snprintf(request.scene, sizeof request.scene, "%s", scene);
    dvh_vpath *paths = dvh_vpath_new();
    dvh_vpath_mount(paths, 'C', game.path().c_str());
    const int started = lx_level_start(&request, user.path().c_str(), paths, game_file, message, size);
    dvh_vpath_free(paths);
    return started;
  }
};

TEST_F(BootLevel, TexturesAndScenesThroughTheTables) {
  char message[512];
  ASSERT_EQ(start("lvl/a.scn", message, sizeof message), 1) << message;
  // The level's candidate 0 is the package's, 1 the game's; the heaps count the game as 0.
  engine_texture_try_t t;
  ASSERT_EQ(lx_level_texture_try("tex/wall.bmp", 0, &t), 1);
  EXPECT_EQ(t.package, 1);
  EXPECT_STREQ(t.path, "tex/wall.bmp");
  EXPECT_EQ(t.state, 1) << "too short for an 8-bit BMP";
  EXPECT_EQ(std::string(t.detail), (package / "lvl" / "wall.bmp").string());
  ASSERT_EQ(lx_level_texture_try("tex/wall.bmp", 1, &t), 1);
  EXPECT_EQ(t.package, 0);
  EXPECT_EQ(std::string(t.detail), (fs::path(game.path()) / "tex" / "wall.bmp").string());
  EXPECT_EQ(lx_level_texture_try("tex/wall.bmp", 2, &t), 0);

  const engine_heaps_level_t *heaps = lx_level_heaps();
  uint32_t size = 0;
  const void *grey = heaps->missing_texture(0, &size);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(size, 1094u);
  EXPECT_EQ(heaps->missing_texture(0, &size), grey) << "built once";
  EXPECT_EQ(heaps->missing_texture(1, &size) != nullptr && size == 4195382u, true);
  EXPECT_EQ(heaps->requires_capability(-1), 0);

  // A package scene whose version cannot be read is refused at the open, with its line; other
  // files and files the package did not supply pass untouched.
  const hle_lz32_hooks_t *lz = lx_level_lz32_hooks();
  const std::string scene = (package / "lvl" / "a.scn").string();
  uint8_t *bytes = static_cast<uint8_t *>(std::malloc(1));
  bytes[0] = 'x';
  size_t length = 1;
  EXPECT_EQ(lz->adapt("C:\\data\\a.txt", scene.c_str(), 1, &bytes, &length), 1);
  EXPECT_EQ(lz->adapt("C:\\data\\a.scn", scene.c_str(), 0, &bytes, &length), 1);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(lz->adapt("C:\\data\\a.SCN", scene.c_str(), 1, &bytes, &length), 0);
  std::free(bytes);
  EXPECT_NE(log().find("[custom-level] C:\\data\\a.SCN cannot be read: its scene version could not be read"),
            std::string::npos)
      << log();

  // A package world the game cannot play ends it with exit code 6, its report line logged.
  static uint32_t s_exit;
  s_exit = 0;
  hle_set_exit_handler([](uint32_t code) { s_exit = code; });
  bytes = static_cast<uint8_t *>(std::malloc(64));
  std::memset(bytes, 'x', 64);
  length = 64;
  EXPECT_EQ(lz->adapt("C:\\data\\bad.grf", scene.c_str(), 1, &bytes, &length), 0);
  hle_set_exit_handler(nullptr);
  EXPECT_EQ(s_exit, 6u);
  EXPECT_NE(log().find("[custom-level] bad.grf: not a world file\n"), std::string::npos) << log();

  char saves[64];
  EXPECT_EQ(lx_level_saves_dir("/s", saves, sizeof saves), 1);
  EXPECT_STREQ(saves, "/s/custom_levels/pkg");
  lx_level_end();
  EXPECT_EQ(lx_level_saves_dir("/s", saves, sizeof saves), 1);
  EXPECT_STREQ(saves, "/s") << "no level: the edition's own saves";
  EXPECT_EQ(dvh_custom_level_has_game(), 0) << "the finder goes with the level";
}

std::vector<std::string> g_notices;

// A save that fails its end is told to the player; the game's close answers as before.
TEST_F(BootLevel, AFailedSaveIsToldToThePlayer) {
  char message[512];
  ASSERT_EQ(start("lvl/a.scn", message, sizeof message), 1) << message;
  lx_level_set_notice([](const char *english) { g_notices.push_back(english); });
  const msvcrt_services_t *services = lx_level_msvcrt_services();
  const std::string target = (fs::path(user.path()) / "SAVEGAME.001").string();
  char temporary[1024], reason[160];
  ASSERT_EQ(services->save_begin(target.c_str(), temporary, sizeof temporary), 1);
  std::ofstream(temporary) << "not a save";
  g_notices.clear();
  EXPECT_EQ(services->save_end(target.c_str(), temporary, reason, sizeof reason), 0);
  EXPECT_EQ(g_notices, (std::vector<std::string>{"Save failed"}));
  EXPECT_EQ(dvh_gate_save_failed(), 1);
  // A save for which no temporary could be made is told the same way.
  g_notices.clear();
  services->save_not_made(target.c_str());
  EXPECT_EQ(g_notices, (std::vector<std::string>{"Save failed"}));
  EXPECT_EQ(dvh_gate_save_failed(), 1);
  EXPECT_EQ(dvh_gate_save_failed(), 0) << "read once";
  // The spare temporary is the save module's own name, which the boot's sweep knows.
  char spare[1100], expected[1100];
  ASSERT_EQ(services->save_spare(temporary, 2, spare, sizeof spare), 1);
  ASSERT_EQ(dvh_save_spare_temporary(temporary, 2, expected, sizeof expected), 1);
  EXPECT_STREQ(spare, expected);
  lx_level_set_notice(nullptr);
}

}  // namespace
