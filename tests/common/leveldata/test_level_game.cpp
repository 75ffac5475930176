// A custom level at game time over a package built from the generated fixtures: worlds prepared
// as the game opens them (texture sets from the package or the game, the hand-over, the report
// lines), the checked read and file hash, and the load gates with their codes and reasons.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dvh_custom_level.h"
#include "dvh_gate.h"
#include "dvh_hash.h"
#include "dvh_level_world.h"
#include "dvh_save.h"
#include "dvh_temp_folder.h"
#include "dvh_texhw.h"
#include "leveldata_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Global because game_finder is passed as a bare function pointer with no argument that could
// carry the folder. SetUp points it at the current test's game folder.
fs::path g_game_root;
// snprintf returns the length without the zero, so a path of exactly size characters would be cut
// and counts as not found. For an absent file, out is left unwritten.
int game_finder(const char *path, char *out, size_t size) {
  const fs::path host = g_game_root / path;
  return fs::exists(host) && std::snprintf(out, size, "%s", host.c_str()) < int(size);
}

struct LevelGame : ::testing::Test {
  TempFolder root{"dvh-level-game"};
  TempFolder game{"dvh-level-game-installed"};
  // Declared after root because its initialiser reads root's path. The last folder is the name
  // that activate gives as request.package; the library itself gets just root.
  fs::path package = fs::path(root.path()) / "custom_levels" / "pkg";
  // Written to disk by activate, so a test that needs more lines appends them before that call.
  // The compat lines give the states the gates tell apart: ready loads, limited needs Play Anyway,
  // invalid is refused.
  std::string map =
      "dravenholt-runtime 1\nscene lvl/start.scn\ncompat lvl/start.scn|ready\ncompat lvl/hard.scn|limited\n"
      "compat lvl/other.scn|limited\ncompat lvl/broken.scn|invalid\n";

  void SetUp() override {
    fs::create_directories(package / "lvl");
    // The four scenes have the same bytes, so a different answer from a gate comes from the
    // scene's name or its compat line, not from its content.
    for (const char *scene : {"start.scn", "hard.scn", "other.scn", "broken.scn"})
      copy("scene_v22.scn", std::string("lvl/") + scene);
    copy("base.grf", "lvl/world1.grf");
    std::ofstream(package / "lvl" / "terrain01.wtd") << "x";
    g_game_root = game.path();
  }
  // The active level and the finder belong to the library, not to the fixture object.
  // LevelGatesOfACustomLevel relies on starting without a finder and CampaignGates on no level
  // being active.
  void TearDown() override {
    dvh_custom_level_deactivate();
    dvh_custom_level_set_game(nullptr);
  }
  void copy(const std::string &fixture, const std::string &to, const fs::path &base = {}) {
    const fs::path target = (base.empty() ? package : base) / to;
    fs::create_directories(target.parent_path());
    fs::copy_file(fixture_path(fixture), target, fs::copy_options::overwrite_existing);
  }
  void activate(const char *play_anyway_scenes = "") {
    std::ofstream(package / "runtime.map") << map;
    dvh_custom_level_request_t request = {};
    std::strcpy(request.package, "pkg");
    std::strcpy(request.scene, "lvl/start.scn");
    request.play_anyway = play_anyway_scenes[0] != 0;
    std::snprintf(request.play_anyway_scenes, sizeof request.play_anyway_scenes, "%s", play_anyway_scenes);
    char message[256];
    ASSERT_EQ(dvh_custom_level_activate(root.path().c_str(), &request, message, sizeof message), 1)
        << message;
  }
  std::string pkg(const std::string &path) const { return (package / path).string(); }
  static std::string lines(const dvh_level_world_t &r) {
    std::string out;
    char line[512];
    for (int n = 0; dvh_level_world_line(&r, n, line, sizeof line); ++n) out += std::string(line) + "\n";
    return out;
  }
};

TEST(LevelWorld, SetNamesHashesAndReads) {
  // The set's name is the last path component without its extension, plus -130.pid. A path that
  // ends in a slash or has just an extension leaves nothing to name and is refused.
  // long_world-130.pid is 18 characters and needs 19 bytes, so 10 are too few.
  struct Case {
    const char *path;
    size_t size;
    const char *name;  // null: refused
  } cases[] = {{"levels\\be.grf", 64, "be-130.pid"},
               {"C:\\data\\", 64, nullptr},
               {"a/b/.grf", 64, nullptr},
               {"x/world", 64, "world-130.pid"},
               {"long_world.grf", 10, nullptr}};
  for (const Case &c : cases) {
    char out[64] = "";
    EXPECT_EQ(dvh_level_world_set_name(c.path, out, c.size), c.name ? 1 : 0) << c.path;
    if (c.name) {
      EXPECT_STREQ(out, c.name);
    }
  }
  TempFolder folder{"dvh-level-world"};
  // A file that cannot be read hands the seed back unchanged. A readable one continues the CRC
  // from the seed, so a result can be passed on as the seed for the next file.
  EXPECT_EQ(dvh_level_world_file_hash((folder / "missing.grf").c_str(), 0x1234u), 0x1234u);
  const Bytes base = read_file(fixture_path("base.grf"));
  EXPECT_EQ(dvh_level_world_file_hash(fixture_path("base.grf").c_str(), 7u),
            dvh_crc32(7u, base.data(), base.size()));

  // A mesh limit is read back as its fault line; a world within the limits passes.
  char terrain[64], error[128];
  // The result is 1 although the world is over a limit: the file was read as a world, and a caller
  // has to look at error as well to learn of the fault.
  EXPECT_EQ(dvh_level_world_read(fixture_path("limit_polygon_past.grf").c_str(), terrain, sizeof terrain,
                                 error, sizeof error),
            1);
  const Bytes past = read_file(fixture_path("limit_polygon_past.grf"));
  dvh_groff *world = dvh_groff_open("limit_polygon_past.grf", past.data(), past.size(), nullptr, 0);
  ASSERT_NE(world, nullptr);
  static dvh_groff_report_t report;
  ASSERT_TRUE(dvh_groff_describe(world, &report));
  dvh_groff_close(world);
  const std::string first = fault_lines(report).substr(0, fault_lines(report).find('\n'));
  EXPECT_EQ(first.rfind("POLYGON_EXCEEDS_LIMIT ", 0), 0u) << first;
  EXPECT_EQ(std::string(error), first);
  // error still holds the fault from the call above, so the empty text checked below also proves
  // that a good world clears it.
  EXPECT_EQ(
      dvh_level_world_read(fixture_path("base.grf").c_str(), terrain, sizeof terrain, error, sizeof error),
      1);
  EXPECT_STREQ(error, "");
  EXPECT_STREQ(terrain, "terrain01.wtd");
  EXPECT_EQ(dvh_level_world_read(fixture_path("error_bad_magic.grf").c_str(), terrain, sizeof terrain, error,
                                 sizeof error),
            0);
  EXPECT_STREQ(error, "not a world file");
  EXPECT_EQ(dvh_level_world_read((folder / "none.grf").c_str(), terrain, sizeof terrain, error, sizeof error),
            0);
  EXPECT_STREQ(error, "it cannot be read");
}

// The package holds a world and its set under the name curved, while the game has that set as
// gameset-130.pid and gets a world of that name later. The world's name therefore decides which
// set is found. Each prepare replaces the state the one before it left, so the order of the steps
// matters.
TEST_F(LevelGame, PreparedWorldsAndTheSetHandedOverOnce) {
  copy("curved.grf", "lvl/curved.grf");
  copy("curved-130.pid", "lvl/curved-130.pid");
  copy("curved.grf", "curved.grf", game.path());
  copy("curved-130.pid", "gameset-130.pid", game.path());
  activate();
  dvh_custom_level_set_game(game_finder);

  Bytes bytes = read_file(fixture_path("curved.grf"));
  dvh_level_world_t r;
  ASSERT_EQ(dvh_level_world_prepare("C:\\data\\curved.grf", bytes.data(), bytes.size(), &r), 1) << r.error;
  EXPECT_EQ(
      lines(r),
      "curved.grf: 1 of its 1 textures are in the texture set curved-130.pid, the package's own\n"
      "1 of its 2 polygons with a curved bump map have none in that set, which was made for another build "
      "of the world: 0 are lit flat, 1 textures without a picture of their own are read as missing ones\n");
  // A wrong name gets null and does not use up the set, as the next call still receives it.
  EXPECT_EQ(dvh_level_world_take_set("C:\\data\\other-130.pid", nullptr), nullptr) << "not the set's name";
  size_t size = 0;
  // The name matches in any letter case. The returned buffer belongs to the caller, who releases
  // it with free.
  uint8_t *set = dvh_level_world_take_set("C:\\DATA\\CURVED-130.PID", &size);
  ASSERT_NE(set, nullptr);
  const Bytes stored = read_file(pkg("lvl/curved-130.pid"));
  EXPECT_EQ(size, stored.size());
  EXPECT_NE(std::memcmp(set, stored.data(), size), 0) << "the unusable texture is hidden in the copy";
  free(set);
  EXPECT_EQ(dvh_level_world_take_set("C:\\data\\curved-130.pid", &size), nullptr) << "handed over once";

  // A world without a set anywhere plays as it is; its terrain data is what the run needs.
  bytes = read_file(fixture_path("base.grf"));
  ASSERT_EQ(dvh_level_world_prepare("C:\\data\\base.grf", bytes.data(), bytes.size(), &r), 1);
  EXPECT_EQ(lines(r), "base.grf: no texture set\n");
  EXPECT_EQ(dvh_level_world_needs("C:\\data\\TERRAIN01.wtd"), 1);
  EXPECT_EQ(dvh_level_world_needs("C:\\data\\terrain02.wtd"), 0);

  // The installed game's set of a world of the same name: the curved table comes from the game's
  // own world, so the same polygon is found.
  copy("curved.grf", "gameset.grf", game.path());
  bytes = read_file(fixture_path("curved.grf"));
  // The package has no gameset-130.pid, so the set comes from the installed game through the
  // finder, which game_set records.
  ASSERT_EQ(dvh_level_world_prepare("C:\\data\\gameset.grf", bytes.data(), bytes.size(), &r), 1);
  EXPECT_EQ(lines(r).substr(0, lines(r).find('\n')),
            "gameset.grf: 1 of its 1 textures are in the texture set gameset-130.pid, the installed game's");
  EXPECT_EQ(r.game_set, 1);
  EXPECT_EQ(r.curved_missing, 1u);

  Bytes junk(64, 'x');
  EXPECT_EQ(dvh_level_world_prepare("C:\\data\\junk.grf", junk.data(), junk.size(), &r), 0);
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(lines(r), "junk.grf: not a world file\n");
  EXPECT_EQ(dvh_level_world_needs("terrain01.wtd"), 0) << "a later world replaces the state";

  bytes = read_file(fixture_path("curved.grf"));
  ASSERT_EQ(dvh_level_world_prepare("C:\\data\\curved.grf", bytes.data(), bytes.size(), nullptr), 1);
  dvh_custom_level_deactivate();
  EXPECT_EQ(dvh_level_world_take_set("C:\\data\\curved-130.pid", &size), nullptr)
      << "forgotten at the level's end";
}

// With replacement textures, the game's own worlds and package worlds without a set register
// their textures too.
TEST_F(LevelGame, WorldsRegisterTheirReplacementTextures) {
  std::ofstream(package / "lvl" / "crate.tga") << "x";
  std::ofstream(package / "lvl" / "rock.tga") << "x";
  // Appended before activate, which writes the map. Crate is listed first here, yet rock is
  // registered first, so the numbers checked below do not follow the map's order.
  map += "file data/texhw/Wood/Crate01.tga|lvl/crate.tga\nfile data/texhw/rock.tga|lvl/rock.tga\n";
  activate();
  ASSERT_EQ(dvh_custom_level_requires(2), 1);
  const FixtureLine f = fixture_lines("world").at(0);
  const uint32_t crate = uint32_t(std::stoul(f["hash_crate"], nullptr, 16));
  const uint32_t rock = uint32_t(std::stoul(f["hash_rock"], nullptr, 16));
  dvh_level_world_original(fixture_path("base.grf").c_str());
  EXPECT_EQ(dvh_texhw_find(rock), 1) << "registered in the list's order of names";
  EXPECT_EQ(dvh_texhw_find(crate), 2);
  EXPECT_EQ(dvh_texhw_find(uint32_t(std::stoul(f["hash_metal"], nullptr, 16))), 0) << "no picture for it";
  // Without this reset, the finds below could be answered by the registration just made and would
  // say nothing about prepare.
  dvh_texhw_reset();
  Bytes bytes = read_file(fixture_path("base.grf"));
  dvh_level_world_t r;
  ASSERT_EQ(dvh_level_world_prepare("C:\\data\\base.grf", bytes.data(), bytes.size(), &r), 1);
  EXPECT_EQ(r.set[0], 0);
  EXPECT_EQ(dvh_texhw_find(rock), 1);
  dvh_custom_level_deactivate();
  EXPECT_EQ(dvh_texhw_active(), 0);
}

// No custom level is activated, so the campaign's rules hold. They refuse save_level.scx, which
// carries a package's trailer, and let a scene name of 22 characters pass, though the gate of a
// custom level stops at 19.
TEST_F(LevelGame, CampaignGates) {
  char reason[256];
  struct Case {
    const char *fixture, *game_path;
    int code;
  } cases[] = {{"save_reason_cut.scx", "D:\\SAVEGAME.001", DVH_GATE_DAMAGED_SAVE},
               {"save_level.scx", "D:\\SAVEGAME.002", DVH_GATE_OTHER_SAVE},
               {"save_campaign.scx", "D:\\savegame.003", DVH_GATE_ALLOWED},
               {"scene_v22.scn", "C:\\data\\a_level_of_a_long_name.scn", DVH_GATE_ALLOWED}};
  for (const Case &c : cases)
    EXPECT_EQ(dvh_gate_load(fixture_path(c.fixture).c_str(), c.game_path, reason, sizeof reason), c.code)
        << c.fixture << ": " << reason;
  // With an empty real path there is no save to read, which counts as damaged. Scenes of a custom
  // level are asked for with an empty path too, and are judged by their name.
  EXPECT_EQ(dvh_gate_load("", "D:\\SAVEGAME.004", reason, sizeof reason), DVH_GATE_DAMAGED_SAVE);
  EXPECT_EQ(dvh_gate_reads(fixture_path("save_reason_cut.scx").c_str(), reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "it is cut short");
  EXPECT_EQ(dvh_gate_lists(fixture_path("save_campaign.scx").c_str(), reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "it is not a save's name");
  // The loop goes past both ends, so -1, 0 and 7 have to give null: a caller must test the message
  // before printing it.
  for (int code = -1; code <= 7; ++code) {
    const char *message = dvh_gate_message(code);
    EXPECT_EQ(message != nullptr, code >= 1 && code <= 6) << code;
  }
  EXPECT_STREQ(dvh_gate_message(DVH_GATE_PLAY_ANYWAY), "This level needs Play Anyway in the launcher");
}

TEST_F(LevelGame, LevelGatesOfACustomLevel) {
  activate("lvl/hard.scn");
  const std::string folder245 = "C:\\" + std::string(245, 'd') + "\\";  // 249 with world1.grf's 10: 259
  // The length rule measures the folder with the world's name, not the scene's. With 246 letters
  // the folder has 3 + 246 + 1 = 250 characters and world1.grf makes it 260, one too many. The
  // scene name of 20 letters is likewise one over its limit of 19.
  struct Case {
    std::string game_path;
    int code;
    const char *reason;
  } cases[] = {
      {"C:\\data\\start.scn", DVH_GATE_ALLOWED, ""},
      {"C:\\data\\abcdefghijklmnopqrst.scn", DVH_GATE_UNSAFE,
       "the game keeps a level's name of 19 characters at most"},
      {"C:\\data\\hard.scn", DVH_GATE_ALLOWED, ""},
      {"C:\\data\\other.scn", DVH_GATE_PLAY_ANYWAY,
       "other.scn has limited compatibility and this launch's Play Anyway does not cover it"},
      {"C:\\data\\broken.scn", DVH_GATE_UNSAFE, "broken.scn is INVALID / UNSAFE"},
      {folder245 + "start.scn", DVH_GATE_ALLOWED, ""},
      {"C:\\" + std::string(246, 'd') + "\\start.scn", DVH_GATE_UNSAFE,
       "engine limit exceeded: the paths of its worlds are longer than 259 characters together"},
      {"C:\\data\\level9.scn", DVH_GATE_ALLOWED, ""},  // no finder: the game is not asked
  };
  char reason[256];
  for (const Case &c : cases) {
    // reason is shared by the cases, so the empty text expected for an allowed scene shows that a
    // call clears what an earlier refusal wrote.
    EXPECT_EQ(dvh_gate_load("", c.game_path.c_str(), reason, sizeof reason), c.code) << c.game_path;
    EXPECT_STREQ(reason, c.reason) << c.game_path;
  }
  // Set after the loop, since with a finder level9.scn would no longer be allowed there. A scene
  // the package lacks is refused only once the game can be asked and does not have it.
  dvh_custom_level_set_game(game_finder);
  EXPECT_EQ(dvh_gate_load("", "C:\\data\\level9.scn", reason, sizeof reason), DVH_GATE_NOT_IN_PACKAGE);
  EXPECT_STREQ(
      reason,
      "neither the package nor the installed game has level9.scn: the game stays in the current level");
  std::ofstream(fs::path(game.path()) / "level9.scn") << "x";
  EXPECT_EQ(dvh_gate_load("", "C:\\data\\level9.scn", reason, sizeof reason), DVH_GATE_ALLOWED);

  // The terrain data the package answers for but that is not on disk.
  fs::remove(package / "lvl" / "terrain01.wtd");
  EXPECT_EQ(dvh_gate_load("", "C:\\data\\start.scn", reason, sizeof reason), DVH_GATE_MISSING_FILES);
  EXPECT_STREQ(
      reason,
      "the terrain data terrain01.wtd of world1.grf is neither in the package nor in the installed game");
  // The terrain file is still gone, yet the world's own fault is reported, with another code: the
  // terrain's name is learned from the world, which can no longer be read.
  fs::remove(package / "lvl" / "world1.grf");
  EXPECT_EQ(dvh_gate_load("", "C:\\data\\start.scn", reason, sizeof reason), DVH_GATE_UNSAFE);
  EXPECT_STREQ(reason, "its world world1.grf cannot be read: it cannot be read");
}

// The test plays the game's part in saving: begin gives a temporary path, a save is copied there
// as the game would write it, and end checks it, adds the package's trailer and puts it in place.
TEST_F(LevelGame, SavesOfACustomLevel) {
  activate();
  const std::string saves = root / "saves";
  fs::create_directories(saves);
  const std::string target = saves + "/SAVEGAME.001";
  char temp[1024], reason[256];
  EXPECT_EQ(dvh_gate_save_begin((saves + "/notes.txt").c_str(), temp, sizeof temp), 0);
  ASSERT_EQ(dvh_gate_save_begin(target.c_str(), temp, sizeof temp), 1);
  EXPECT_EQ(std::string(temp), saves + "/~save.tmp");
  fs::copy_file(fixture_path("save_campaign.scx"), temp);
  ASSERT_EQ(dvh_gate_save_end(target.c_str(), temp, reason, sizeof reason), 1) << reason;
  EXPECT_EQ(dvh_gate_save_failed(), 0);
  dvh_save_info_t info;
  ASSERT_EQ(dvh_save_inspect_file(target.c_str(), &info), 1);
  EXPECT_STREQ(info.trailer_package, "pkg");
  EXPECT_EQ(info.trailer_state, dvh_level_world_file_hash(pkg("lvl/world1.grf").c_str(), 0))
      << "only the package's worlds enter the state (terrain.grf is the game's)";

  // Its second world is the installed game's: without it the save cannot be loaded.
  EXPECT_EQ(dvh_gate_load(target.c_str(), "D:\\SAVEGAME.001", reason, sizeof reason), DVH_GATE_MISSING_FILES);
  EXPECT_STREQ(reason, "its world terrain.grf is neither in the package nor in the installed game");
  std::ofstream(fs::path(game.path()) / "terrain.grf") << "x";
  dvh_custom_level_set_game(game_finder);
  EXPECT_EQ(dvh_gate_load(target.c_str(), "D:\\SAVEGAME.001", reason, sizeof reason), DVH_GATE_ALLOWED)
      << reason;
  EXPECT_EQ(dvh_gate_lists(target.c_str(), reason, sizeof reason), 1);
  // A changed package world makes it another package's save.
  std::ofstream(pkg("lvl/world1.grf"), std::ios::app) << "changed";
  EXPECT_EQ(dvh_gate_load(target.c_str(), "D:\\SAVEGAME.001", reason, sizeof reason), DVH_GATE_OTHER_SAVE);

  // A damaged save is not put in place: the previous one stays and the flag is up once.
  const Bytes before = read_file(target);
  ASSERT_EQ(dvh_gate_save_begin(target.c_str(), temp, sizeof temp), 1);
  fs::copy_file(fixture_path("save_reason_cut.scx"), temp);
  EXPECT_EQ(dvh_gate_save_end(target.c_str(), temp, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "it is cut short");
  EXPECT_EQ(read_file(target), before);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(dvh_gate_save_failed(), 1);
  // Asking takes the flag down, so a caller that needs the answer twice must keep it.
  EXPECT_EQ(dvh_gate_save_failed(), 0);
}

}  // namespace
