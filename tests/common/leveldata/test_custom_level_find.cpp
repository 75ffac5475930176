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
  std::string b(54, '\0');
  auto put = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = char(v >> (8 * i));
  };
  const uint32_t offset = bits == 8 ? 1078 : 54;
  b[0] = 'B', b[1] = 'M';
  put(10, offset, 4), put(14, 40, 4), put(18, 4, 4), put(22, 4, 4), put(26, 1, 2), put(28, bits, 2);
  b.resize(offset + 16 * (bits / 8), '\0');
  return b;
}

TempFolder *g_game;
int game_finder(const char *path, char *out, size_t size) {
  const std::string host = *g_game / path;
  if (!std::filesystem::exists(host)) return 0;
  return snprintf(out, size, "%s", host.c_str()) < int(size);
}

struct Lookups : ::testing::Test {
  TempFolder root{"dvh-custom-find"};
  TempFolder game{"dvh-custom-game"};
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
    ASSERT_EQ(dvh_custom_level_activate(root.path().c_str(), &request, message, sizeof message), 1)
        << message;
    g_game = &game;
    dvh_custom_level_set_game(game_finder);
  }
  void TearDown() override { dvh_custom_level_deactivate(); }

  // The answer as "pkg:" or "game:" and the path below that root, or "" for none.
  std::string answer(int (*lookup)(const char *, char *, size_t), const char *path) {
    char out[1024] = "";
    if (!lookup(path, out, sizeof out)) return "";
    const std::string host = out;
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
  const Case cases[] = {
      {"good", 0, 'B', good.size(), 1},      {"short file", 0, 'B', good.size() - 1, 0},
      {"bad magic", 1, 'X', good.size(), 0}, {"24-bit", 28, 24, good.size(), 0},
      {"compressed", 30, 1, good.size(), 0}, {"width 0", 18, 0, good.size(), 0},
      {"offset 53", 10, 53, good.size(), 0}, {"257 colours", 47, 1, good.size(), 0},
  };
  for (const Case &c : cases) {
    std::string b = good;
    b[c.at] = char(c.value);
    if (c.at == 10) b[11] = 0;
    if (c.at == 47) b[46] = 1;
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
  EXPECT_EQ(dvh_custom_level_map_path("abc", small, sizeof small), 0) << "maps/abc needs 9";
  EXPECT_EQ(dvh_custom_level_map_path("ab", small, sizeof small), 1);
}

}  // namespace
