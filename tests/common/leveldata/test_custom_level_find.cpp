/*
 * Asks an active custom level for files the way a running game would and checks which host path
 * comes back. Two fixtures build a package and a game folder, activate the package and install a
 * finder for the game folder; answers are shortened to "pkg:" or "game:" plus a relative path so
 * they compare as text. The lookups depend on the scene being tracked, so the order of calls
 * inside a test matters: loading or restarting a scene changes later answers. Further tests cover
 * the BMP check, the grey placeholder and map picture paths, which need no active level.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dvh_custom_level.h"
#include "dvh_temp_folder.h"

namespace {

// A 4 x 4 BMP header and body with the given bits per pixel.
std::string bmp(int bits) {
  // 54 bytes are the 14-byte file header and the 40-byte info header; fields not set below stay
  // zero, among them compression and colours used.
  std::string b(54, '\0');
  auto put = [&b](size_t at, uint32_t v, int n) {
    // BMP fields are little-endian, lowest byte first.
    for (int i = 0; i < n; ++i) b[at + i] = char(v >> (8 * i));
  };
  // An 8-bit BMP has 256 palette entries of 4 bytes between header and pixels: 54 + 1024 = 1078.
  const uint32_t offset = bits == 8 ? 1078 : 54;
  b[0] = 'B', b[1] = 'M';
  put(10, offset, 4), put(14, 40, 4), put(18, 4, 4), put(22, 4, 4), put(26, 1, 2), put(28, bits, 2);
  // Adds 16 pixels: 1078 + 16 = 1094 bytes at 8 bits, 54 + 48 = 102 at 24 bits. Rows of 4 or 12
  // bytes are already multiples of four and need no padding.
  b.resize(offset + 16 * (bits / 8), '\0');
  return b;
}

// The finder is passed as a plain function pointer, so the game folder reaches it through this
// global; SetUp points it at the folder of the running test.
TempFolder *g_game;
int game_finder(const char *path, char *out, size_t size) {
  const std::string host = *g_game / path;
  if (!std::filesystem::exists(host)) return 0;
  // snprintf returns the full length without the terminator, so a path as long as size or longer
  // was cut and counts as not found.
  return snprintf(out, size, "%s", host.c_str()) < int(size);
}

struct Lookups : ::testing::Test {
  TempFolder root{"dvh-custom-find"};
  TempFolder game{"dvh-custom-game"};
  // Built from root, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string package = root / "custom_levels/pkg";

  void file(const std::string &path, const std::string &text = "x") {
    const std::filesystem::path full = package + "/" + path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << text;
  }
  void SetUp() override {
    for (const char *path :
         {"lvl/a.scn", "lvl/a.wtd", "other/b.scn", "other/b.pid", "a/world.grf", "b/world.grf",
          "deep/unique.asa", "lvl/x.spz", "only/y.pid", "sounds/amb.kva", "pics/load.tga"})
      file(path);
    file("textures/wall.bmp", bmp(8));
    file("tex/bad.bmp", bmp(24));
    // The scene a.scn is played from lvl/, which decides what counts as beside it. Two placements
    // share lvl/a.wtd as their source, one below data/ and one outside it, so the three lookups
    // can be told apart.
    file("runtime.map",
         "dravenholt-runtime 1\nscene lvl/a.scn\ncompat lvl/a.scn|ready\n"
         "file data/placed.txt|lvl/a.wtd\nfile art/logo.txt|lvl/a.wtd\n"
         "kva= ambient|*|sounds/amb.kva\nloading a.scn|pics/load.tga\n"
         "file data/textures/wall.bmp|textures/wall.bmp\nfile data/tex/bad.bmp|tex/bad.bmp\n");
    std::filesystem::create_directories(game / "gametex");
    std::ofstream(game / "gametex/g.bmp", std::ios::binary) << bmp(8);
    dvh_custom_level_request_t request = {};
    strcpy(request.package, "pkg");
    strcpy(request.scene, "lvl/a.scn");
    char message[256];
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no lookup runs without a
    // level.
    ASSERT_EQ(dvh_custom_level_activate(root.path().c_str(), &request, message, sizeof message), 1)
        << message;
    g_game = &game;
    dvh_custom_level_set_game(game_finder);
  }
  // Runs before the fixture's members are destroyed, so the level ends while the folder objects
  // still exist.
  void TearDown() override { dvh_custom_level_deactivate(); }

  // The answer as "pkg:" or "game:" and the path below that root, or "" for none.
  std::string answer(int (*lookup)(const char *, char *, size_t), const char *path) {
    char out[1024] = "";
    return lookup(path, out, sizeof out) ? answer_of(out) : "";
  }
  std::string answer_of(const std::string &host) {
    // rfind from position 0 tests only the start of the string. The added "/" keeps a sibling
    // folder such as "pkg2" from matching, and the + 1 skips it in the answer.
    if (host.rfind(package + "/", 0) == 0) return "pkg:" + host.substr(package.size() + 1);
    if (host.rfind(game.path() + "/", 0) == 0) return "game:" + host.substr(game.path().size() + 1);
    return "other:" + host;
  }
};

TEST_F(Lookups, Table) {
  using Lookup = int (*)(const char *, char *, size_t);
  struct Case {
    Lookup lookup;
    const char *path;
    const char *expected;
  };
  const Lookup find = dvh_custom_level_find, in_game = dvh_custom_level_find_in_game,
               relative = dvh_custom_level_find_relative;
  // An answer need not name an existing file: x.spp gives pkg:x.spp although the package only
  // holds lvl/x.spz. The three lookups differ in their root: find takes names below data/,
  // find_in_game takes paths from the game root and accepts data/, and find_relative refuses
  // data/, allows one leading separator, and refuses two or a drive.
  const Case cases[] = {
      {find, "placed.txt", "pkg:lvl/a.wtd"},              // placement
      {find, "A.WTD", "pkg:lvl/a.wtd"},                   // beside the scene played
      {find, "b.pid", "pkg:other/b.pid"},                 // beside another scene
      {find, "world.grf", ""},                            // two by that name, neither beside
      {find, "UNIQUE.ASA", "pkg:deep/unique.asa"},        // unique name
      {find, "x.spp", "pkg:x.spp"},                       // shadowed by lvl/x.spz
      {find, "x.pid", "pkg:x.pid"},                       // .pid asked: shadowed too
      {find, "y.spp", ""},                                // only y.pid: no shadow
      {find, "readme.txt", ""},                           // no further type
      {find, "ambient.kva", "pkg:sounds/amb.kva"},        // replaced sound
      {find, "menu/li_abc_0.tga", "pkg:pics/load.tga"},   // loading picture
      {find, "MENU\\li_xyz_0.TGA", "pkg:pics/load.tga"},  // any such name
      {find, "menu/li_0.tga", ""},                        // 13 characters
      {find, "A.SCN", "pkg:lvl/a.scn"},                   // scene lookup
      {find, "b.scn", "pkg:other/b.scn"},
      {find, "../a.wtd", ""},
      {find, "lvl//a.wtd", ""},
      {in_game, "DATA/a.wtd", "pkg:lvl/a.wtd"},
      {in_game, "art/logo.txt", "pkg:lvl/a.wtd"},
      {in_game, "logo.txt", ""},
      {in_game, "textures/wall.bmp", "pkg:textures/wall.bmp"},
      {in_game, "tex/bad.bmp", ""},  // a 24-bit BMP is never served
      {in_game, "gametex/g.bmp", "game:gametex/g.bmp"},
      {relative, "data\\a.wtd", ""},  // the data overlay serves it
      {relative, "\\art\\logo.txt", "pkg:lvl/a.wtd"},
      {relative, "//art/logo.txt", ""},
      {relative, "c:art/logo.txt", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(answer(c.lookup, c.path), c.expected) << c.path;
}

TEST_F(Lookups, TextureCandidates) {
  dvh_custom_level_texture_try_t attempt;
  // Candidates are numbered from 0 and the call returns 0 past the last one. The first is the
  // package's 24-bit file, found but rejected; the second has source 1, finds nothing and leaves
  // the host path empty.
  ASSERT_EQ(dvh_custom_level_texture_try("tex/bad.bmp", 0, &attempt), 1);
  EXPECT_EQ(attempt.source, 0);
  EXPECT_STREQ(attempt.candidate, "tex/bad.bmp");
  EXPECT_EQ(attempt.state, 1) << "found but not usable";
  ASSERT_EQ(dvh_custom_level_texture_try("tex/bad.bmp", 1, &attempt), 1);
  EXPECT_EQ(attempt.source, 1);
  EXPECT_EQ(attempt.state, 0);
  EXPECT_STREQ(attempt.host, "");
  EXPECT_EQ(dvh_custom_level_texture_try("tex/bad.bmp", 2, &attempt), 0);
  EXPECT_EQ(dvh_custom_level_texture_try("textures/wall.tga", 0, &attempt), 0)
      << "without texhw a non-BMP texture has no candidates";
}

TEST(CustomLevelTexture, BmpTest) {
  const std::string good = bmp(8);
  struct Case {
    const char *name;
    size_t at;
    uint8_t value;
    uint64_t size;
    int ok;
  };
  // Each case changes one byte of a valid image or the size passed with it; rows that write 'B' at
  // 0 change no byte, so there only the size counts.
  const Case cases[] = {
      {"good", 0, 'B', good.size(), 1},      {"short file", 0, 'B', good.size() - 1, 0},
      {"bad magic", 1, 'X', good.size(), 0}, {"24-bit", 28, 24, good.size(), 0},
      {"compressed", 30, 1, good.size(), 0}, {"width 0", 18, 0, good.size(), 0},
      {"offset 53", 10, 53, good.size(), 0}, {"257 colours", 47, 1, good.size(), 0},
  };
  for (const Case &c : cases) {
    std::string b = good;
    b[c.at] = char(c.value);
    // The offset 1078 is stored as 36 04 in hex, so writing 53 to the low byte alone would give
    // 1077; clearing the high byte makes it 53.
    if (c.at == 10) b[11] = 0;
    // Byte 47 is the second byte of the colours-used field: 1 there means 256, and 1 in byte 46
    // brings it to 257, one more than 8 bits can index.
    if (c.at == 47) b[46] = 1;
    // Only the 54 header bytes are passed along with the whole file's size, so a short file is
    // recognised by the number: 1093 where 1094 are needed.
    EXPECT_EQ(dvh_custom_level_texture_ok(b.data(), 54, c.size), c.ok) << c.name;
  }
  EXPECT_EQ(dvh_custom_level_texture_ok(good.data(), 53, good.size()), 0);
}

}  // namespace

namespace {

// The placeholder's header as written out by hand, then its palette and pixels.
TEST(CustomLevelTexture, GreyPlaceholder) {
  struct Case {
    int large;
    const char *header;
    size_t size;
  };
  // The sizes follow from the headers: 1078 + 4 x 4 = 1094 (hex 446) for the small image and 1078
  // + 2048 x 2048 = 4195382 (hex 400436) for the large one.
  const Case cases[] = {
      {0,
       "424d 46040000 00000000 36040000 28000000 04000000 04000000 0100 0800 00000000 10000000 "
       "0000000000000000 00010000 00000000",
       1094},
      {1,
       "424d 36044000 00000000 36040000 28000000 00080000 00080000 0100 0800 00000000 00004000 "
       "0000000000000000 00010000 00000000",
       4195382},
  };
  for (const Case &c : cases) {
    size_t size = 0;
    uint8_t *b = dvh_custom_level_missing_texture(c.large, &size);
    ASSERT_NE(b, nullptr);
    std::string hex;
    // The spaces only group the fields for reading and are dropped before the comparison.
    for (const char *p = c.header; *p; ++p)
      if (*p != ' ') hex += *p;
    std::string got;
    for (size_t i = 0; i < 54; ++i) {
      char two[3];
      snprintf(two, sizeof two, "%02x", b[i]);
      got += two;
    }
    EXPECT_EQ(got, hex);
    EXPECT_EQ(size, c.size);
    const uint8_t grey[4] = {127, 127, 127, 0};
    // All 256 palette entries hold the same grey, and each pixel is index 1, so the picture is one
    // flat colour.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(memcmp(b + 54 + 4 * i, grey, 4), 0) << i;
    for (size_t i = 1078; i < size; ++i) ASSERT_EQ(b[i], 1) << i;
    EXPECT_EQ(dvh_custom_level_texture_ok(b, 54, size), 1) << "the placeholder passes the BMP test";
    free(b);
  }
}

TEST(CustomLevelMapPath, Names) {
  const std::pair<const char *, const char *> cases[] = {{"\\a\\\\b\\", "maps/a/b"},
                                                         {"lvl", "maps/lvl"},
                                                         {"..", ""},
                                                         {"", ""},
                                                         {"\\\\", ""},
                                                         {"a/./b", ""},
                                                         {"c:x", ""}};
  for (const auto &[name, expected] : cases) {
    char out[64] = "";
    EXPECT_EQ(std::string(dvh_custom_level_map_path(name, out, sizeof out) ? out : ""), expected) << name;
  }
  char small[8];
  // "maps/abc" is 8 characters plus the terminator, one too many for the buffer; "maps/ab" is 7
  // plus the terminator and fills it exactly.
  EXPECT_EQ(dvh_custom_level_map_path("abc", small, sizeof small), 0) << "maps/abc needs 9";
  EXPECT_EQ(dvh_custom_level_map_path("ab", small, sizeof small), 1);
}

}  // namespace

namespace {

std::string read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A package that uses what the play asks for: replacement textures, added sounds, skies, a
// hint text, a video, a map picture, settings, limits, actions, scripts and the ending skip.
struct Play : Lookups {
  // Replaces the base SetUp without calling it, so the files and map of Lookups are absent here;
  // the folders, helpers and TearDown are still inherited.
  void SetUp() override {
    for (const char *path :
         {"lvl/b.scn", "sub/deep/c.scn", "lvl/a.sky", "lvl/sky1.dds", "sub/c.sky", "sub/cloud.tga",
          "hw/wall.dds", "hw/rock.tga", "snd/all.kva", "snd/b.kva", "snd/fx.kva", "snd/amb.kva",
          "text/menu/hint_strings.txt", "vid/intro.smk", "pics/map.bmp", "pics/rock.png", "scripts/a.nut"})
      file(path);
    file("lvl/a.scn");
    // The only scene here with real scene bytes, needed by the adapter check; the others hold a
    // single "x", which is enough to activate and track them.
    file("lvl/v25.scn", read_bytes(DVH_LEVELDATA_FIXTURES "/scene_v25.scn"));
    // Only a.scn and sub/deep/c.scn have scene lines. b.scn is in the package without one, and the
    // sound and ending checks rely on that difference.
    file("runtime.map",
         "dravenholt-runtime 1\nscene lvl/a.scn\nscene sub/deep/c.scn\ncompat lvl/a.scn|limited\n"
         "file data/texhw/textures/wall.dds|hw/wall.dds\nfile data/texhw/Map/rock_n.tga|hw/rock.tga\n"
         "kva+ stream|*|snd/all.kva\nkva+ stream|b.scn|snd/b.kva\nkva+ effects|a.scn|snd/fx.kva\n"
         "kva= stream|*|snd/amb.kva\nfile maps/lvl1|pics/map.bmp\nneed sky\nskip win\n"
         "set dual_stow|0\nset active_ai|original\nlimit mesh_faces|4096\naction 99\naction 121\n"
         "nut scripts/a.nut\nscript lvl1|scripts/a.nut|Guard|1\nuses lvl1|scripts/a.nut\n");
    std::filesystem::create_directories(game / "texhw/textures");
    std::ofstream(game / "texhw/textures/stone.bmp") << "x";
    std::ofstream(game / "cloud2.dds") << "x";
    dvh_custom_level_request_t request = {};
    strcpy(request.package, "pkg");
    strcpy(request.scene, "lvl/a.scn");
    strcpy(request.layout, "mod-root");
    request.play_anyway = 1;
    strcpy(request.play_anyway_scenes, "lvl/a.scn");
    char message[256];
    ASSERT_EQ(dvh_custom_level_activate(root.path().c_str(), &request, message, sizeof message), 1)
        << message;
    g_game = &game;
    dvh_custom_level_set_game(game_finder);
  }
  // Gives the n-th added sound of a pack for the scene being tracked, or "" when there is none.
  std::string kva(int pack, int n) {
    char out[1024];
    return dvh_custom_level_kva(pack, n, out, sizeof out) ? answer_of(out) : "";
  }
};

TEST_F(Play, Lookups) {
  char out[1024];
  auto texhw = [&](const char *path, const char *suffix) {
    return dvh_custom_level_texhw(path, suffix, out, sizeof out) ? answer_of(out) : "";
  };
  // The type asked for does not bind the answer: a .bmp request is served by the .dds placed under
  // texhw.
  EXPECT_EQ(texhw("textures/wall.bmp", ""), "pkg:hw/wall.dds");
  EXPECT_EQ(texhw("models/rock.bmp", "_n"), "pkg:hw/rock.tga") << "the Map folder by file name";
  // The package has no stone texture, so the game's own texhw folder answers, again with another
  // type than the one asked for.
  EXPECT_EQ(texhw("textures/stone.tga", nullptr), "game:texhw/textures/stone.bmp");
  EXPECT_EQ(texhw("textures/none.bmp", ""), "");

  // Added sounds of a pack, for every scene and for the scene being loaded; a replacement is not.
  EXPECT_EQ(kva(0, 0), "pkg:snd/all.kva");
  EXPECT_EQ(kva(0, 1), "");
  EXPECT_EQ(kva(1, 0), "pkg:snd/fx.kva");
  EXPECT_EQ(kva(2, 0), "");

  auto with = [&](int (*lookup)(char *, size_t)) { return lookup(out, sizeof out) ? answer_of(out) : ""; };
  EXPECT_EQ(with(dvh_custom_level_hint_strings), "pkg:text/menu/hint_strings.txt");
  EXPECT_EQ(with(dvh_custom_level_sky), "pkg:lvl/a.sky");
  auto sky_texture = [&](const char *path) {
    return dvh_custom_level_sky_texture(path, out, sizeof out) ? answer_of(out) : "";
  };
  EXPECT_EQ(sky_texture("data\\sky1.bmp"), "pkg:lvl/sky1.dds") << "beside the scene, by replacement type";
  EXPECT_EQ(sky_texture("cloud2"), "game:cloud2.dds");
  EXPECT_EQ(sky_texture("cloud"), "");

  // The name is turned into maps/lvl1 first, which the map file places at pics/map.bmp.
  EXPECT_EQ(dvh_custom_level_map("\\lvl1\\", out, sizeof out), 1);
  EXPECT_EQ(answer_of(out), "pkg:pics/map.bmp");
  EXPECT_EQ(dvh_custom_level_map("lvl2", out, sizeof out), 0);

  // The video is in the package, but a plain lookup does not find it until it has been asked for
  // as a video.
  EXPECT_EQ(answer(dvh_custom_level_find, "intro.smk"), "");
  EXPECT_EQ(dvh_custom_level_play_video("INTRO.smk"), 1);
  EXPECT_EQ(answer(dvh_custom_level_find, "intro.smk"), "pkg:vid/intro.smk") << "the video asked for";
  EXPECT_EQ(dvh_custom_level_play_video("outro.smk"), 0);
  // Asking for a video the package lacks also clears the one remembered before.
  EXPECT_STREQ(dvh_custom_level_record()->video, "");

  EXPECT_EQ(dvh_custom_level_is_texture_request("\\textures\\x.BMP"), 1);
  EXPECT_EQ(dvh_custom_level_is_texture_request("x.txt"), 0);
  EXPECT_EQ(dvh_custom_level_is_texture_request("c:x.bmp"), 0);
  EXPECT_EQ(dvh_custom_level_texture_other("textures/ROCK.bmp", out, sizeof out), 1);
  EXPECT_STREQ(out, "hw/rock.tga") << "the first in file order, as a package path";
  // The whole name before the type has to match, so "roc" does not find rock.
  EXPECT_EQ(dvh_custom_level_texture_other("textures/roc.bmp", out, sizeof out), 0);

  // A restart tracks its scene and finds its file; other names are not restarts.
  const int serial = dvh_custom_level_serial();
  EXPECT_EQ(dvh_custom_level_restart("x.txt", out, sizeof out), 0);
  EXPECT_EQ(dvh_custom_level_serial(), serial);
  EXPECT_EQ(dvh_custom_level_restart("B.SCN", out, sizeof out), 1);
  EXPECT_EQ(answer_of(out), "pkg:lvl/b.scn");
  EXPECT_EQ(dvh_custom_level_serial(), serial + 1);
  EXPECT_STREQ(dvh_custom_level_current_scene(), "lvl/b.scn");
  EXPECT_EQ(kva(0, 0), "") << "b.scn is not listed: no sounds";
}

TEST_F(Play, SceneTrackingAndAccessors) {
  EXPECT_STREQ(dvh_custom_level_layout(), "mod-root");
  EXPECT_STREQ(dvh_custom_level_compat_name(), "limited");
  EXPECT_EQ(dvh_custom_level_experimental(), 1);
  const char *key = nullptr, *value = nullptr;
  // Settings are numbered in map order: 0 is dual_stow, 1 is active_ai, and 2 is past the end.
  ASSERT_EQ(dvh_custom_level_setting(1, &key, &value), 1);
  EXPECT_STREQ(key, "active_ai");
  EXPECT_STREQ(value, "original");
  EXPECT_EQ(dvh_custom_level_setting(2, &key, &value), 0);
  EXPECT_EQ(dvh_custom_level_limit("mesh_faces"), 4096u);
  // A limit the map does not set reads as 0.
  EXPECT_EQ(dvh_custom_level_limit("mesh_heap_mb"), 0u);
  EXPECT_EQ(dvh_custom_level_action(99) + dvh_custom_level_action(121), 2);
  // The neighbours of the two listed actions stay off.
  EXPECT_EQ(dvh_custom_level_action(100) + dvh_custom_level_action(122), 0);
  EXPECT_EQ(dvh_custom_level_requires(17), 1);
  EXPECT_EQ(dvh_custom_level_requires(18), 0);
  const char *level = nullptr, *file = nullptr, *name = nullptr;
  int kind = 0;
  ASSERT_EQ(dvh_custom_level_script_reference(0, &level, &file, &name, &kind), 1);
  EXPECT_EQ(std::string(level) + "|" + file + "|" + name + "|" + std::to_string(kind),
            "lvl1|scripts/a.nut|Guard|1");
  EXPECT_EQ(dvh_custom_level_script_reference(1, &level, &file, &name, &kind), 0);
  ASSERT_EQ(dvh_custom_level_script_use(0, &level, &file), 1);
  EXPECT_STREQ(file, "scripts/a.nut");
  EXPECT_STREQ(dvh_custom_level_script_file(0), "scripts/a.nut");
  EXPECT_EQ(dvh_custom_level_script_file(1), nullptr);

  // The ending is skipped while the last package scene is listed; a foreign scene keeps it.
  EXPECT_EQ(dvh_custom_level_skips_ending(), 1);
  dvh_custom_level_scene_loading("levels\\b.scn");
  EXPECT_STREQ(dvh_custom_level_current_scene(), "lvl/b.scn");
  EXPECT_EQ(dvh_custom_level_skips_ending(), 0);
  // The folders of the request are ignored; the name c.scn alone leads to sub/deep/c.scn.
  dvh_custom_level_scene_loading("C:\\data\\c.scn");
  EXPECT_STREQ(dvh_custom_level_current_scene(), "sub/deep/c.scn");
  char out[1024];
  ASSERT_EQ(dvh_custom_level_sky(out, sizeof out), 1);
  // There is no c.sky in sub/deep, so the search goes up one folder to sub/.
  EXPECT_EQ(answer_of(out), "pkg:sub/c.sky") << "the folder above the scene's";
  ASSERT_EQ(dvh_custom_level_sky_texture("cloud.bmp", out, sizeof out), 1);
  EXPECT_EQ(answer_of(out), "pkg:sub/cloud.tga");
  const int serial = dvh_custom_level_serial();
  // A scene from outside the package still counts as a load: the serial rises and the current
  // scene becomes empty, while loading_name keeps the bare name in its own letter case.
  dvh_custom_level_scene_loading("retail/m01.SCN");
  EXPECT_EQ(dvh_custom_level_serial(), serial + 1);
  EXPECT_STREQ(dvh_custom_level_current_scene(), "");
  EXPECT_STREQ(dvh_custom_level_record()->loading_name, "m01.SCN");
  EXPECT_EQ(dvh_custom_level_skips_ending(), 1) << "the last package scene is still c.scn";
  // A name that is not a scene leaves the serial alone.
  dvh_custom_level_scene_loading("readme.txt");
  EXPECT_EQ(dvh_custom_level_serial(), serial + 1);

  // A newer package scene read through the adapter: its version and the scene bits.
  EXPECT_EQ(dvh_custom_level_caps() & 3u, 0u);
  const std::string bytes = read_bytes(package + "/lvl/v25.scn");
  // Starts at 9 so that the 0 expected after the refused call must have been written by it.
  size_t size = 9;
  dvh_scene_report_t report;
  EXPECT_EQ(
      dvh_custom_level_adapt_scene((game / "v25.scn").c_str(), bytes.data(), bytes.size(), &size, &report),
      nullptr)
      << "not a package scene";
  EXPECT_EQ(size, 0u);
  uint8_t *adapted = dvh_custom_level_adapt_scene((package + "/lvl/v25.scn").c_str(), bytes.data(),
                                                  bytes.size(), &size, &report);
  ASSERT_NE(adapted, nullptr) << report.reason;
  // The caller owns the adapted buffer; the checks below need only its size and the report.
  free(adapted);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(report.version, 25);
  EXPECT_EQ(dvh_custom_level_scene_version(), 25);
  EXPECT_EQ(dvh_custom_level_caps() & 3u, 1u);
  // Loading a scene resets the version to 0, even for the same scene, since it describes what the
  // adapter last read.
  dvh_custom_level_scene_loading("v25.scn");
  EXPECT_EQ(dvh_custom_level_scene_version(), 0);

  dvh_custom_level_deactivate();
  // With no level active each of these accessors answers 0 instead of its last value.
  EXPECT_EQ(dvh_custom_level_setting(0, &key, &value) + dvh_custom_level_skips_ending() +
                dvh_custom_level_action(99) + int(dvh_custom_level_limit("mesh_faces")),
            0);
  EXPECT_STREQ(dvh_custom_level_current_scene(), "");
  EXPECT_EQ(dvh_custom_level_kva(0, 0, out, sizeof out), 0);
}

}  // namespace
