// The replacement texture table over an active package whose runtime map places pictures under
// "texhw": registration caps, shared names, the decoding budget and its reset, per-frame limits,
// picture kinds and the message cap.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_temp_folder.h"
#include "dvh_texhw.h"

namespace {

namespace fs = std::filesystem;

// A 32-bit TGA, top row first; rle: one colour in 128-pixel packets.
std::string tga(uint32_t width, uint32_t height, const std::vector<uint32_t> &pixels, bool rle) {
  // The 18-byte TGA header starts as zeros, so the fields not set below (id length, colour map,
  // origin) mean "none". Type 2 is plain true colour and type 10 its run-length form.
  std::string t(18, '\0');
  t[2] = rle ? 10 : 2;
  // Sizes are little-endian 16-bit: 1024 becomes the bytes 0x00, 0x04.
  t[12] = char(width), t[13] = char(width >> 8), t[14] = char(height), t[15] = char(height >> 8);
  // 32 bits a pixel; in 0x28 the low four bits say 8 alpha bits and 0x20 says the top row comes
  // first.
  t[16] = 32, t[17] = 0x28;
  // Lowest byte first, which gives TGA's blue, green, red, alpha order: 0x7F00FF00 is written 00
  // FF 00 7F.
  auto put = [&t](uint32_t argb) {
    for (int i = 0; i < 4; ++i) t += char(argb >> (8 * i));
  };
  if (rle) {
    // The product is taken in 64 bits. A 1024 x 1024 picture becomes 8,192 packets of 5 bytes, so
    // big pictures stay small on disk.
    for (uint64_t left = uint64_t(width) * height; left > 0;) {
      const uint32_t n = left < 128 ? uint32_t(left) : 128;
      // The high bit marks a run and the low seven bits hold its length less one: 128 pixels give
      // 0xFF.
      t += char(0x80 | (n - 1));
      put(pixels.at(0));
      left -= n;
    }
  } else {
    // The caller must pass width x height pixels; the count is not checked against the header.
    for (uint32_t p : pixels) put(p);
  }
  return t;
}

// A test writes its pictures and places them first, then calls activate(), then name(): the map
// reaches the disk in activate(), so a later place() has no effect on the active level.
struct Texhw : ::testing::Test {
  // Declared before package, whose initializer reads root's path; members are initialized in this
  // order.
  TempFolder root{"dvh-texhw"};
  fs::path package = fs::path(root.path()) / "custom_levels" / "pkg";
  std::string map = "dravenholt-runtime 1\nscene lvl/a.scn\ncompat lvl/a.scn|ready\n";
  std::vector<std::string> logged;
  // The log callback is a plain function pointer and cannot capture the fixture, so it finds the
  // running test through this pointer.
  static Texhw *s_current;

  void SetUp() override {
    fs::create_directories(package / "lvl");
    fs::create_directories(package / "pics");
    std::ofstream(package / "lvl" / "a.scn") << "x";
    s_current = this;
    dvh_texhw_set_log([](const char *text) { s_current->logged.push_back(text); });
  }
  // The level ends while its folder still exists, since root removes it later. The log is taken
  // away because its callback would otherwise write into a destroyed fixture.
  void TearDown() override {
    dvh_custom_level_deactivate();
    dvh_texhw_set_log(nullptr);
  }
  // Places pics/<file> as the replacement of texture "t/<stem>".
  void place(const std::string &stem, const std::string &file) {
    // The key takes the picture file's extension: place("p0", "p0.tga") adds "file
    // data/texhw/t/p0.tga|pics/p0.tga".
    map += "file data/texhw/t/" + stem + fs::path(file).extension().string() + "|pics/" + file + "\n";
  }
  void write(const std::string &file, const std::string &bytes) {
    std::ofstream(package / "pics" / file, std::ios::binary) << bytes;
  }
  void activate() {
    // The temporary stream closes at the end of this statement, so the whole map is on disk before
    // activation.
    std::ofstream(package / "runtime.map") << map;
    dvh_custom_level_request_t request = {};
    std::strcpy(request.package, "pkg");
    std::strcpy(request.scene, "lvl/a.scn");
    char message[256];
    ASSERT_EQ(dvh_custom_level_activate(root.path().c_str(), &request, message, sizeof message), 1)
        << message;
    ASSERT_EQ(dvh_custom_level_requires(2), 1);
  }
  static void name(uint32_t id, const std::string &texture) {
    dvh_groff_texture t{};
    std::snprintf(t.name, sizeof t.name, "%s", texture.c_str());
    dvh_texhw_name(id, &t);
  }
  static dvh_texhw_counts_t counts() {
    dvh_texhw_counts_t c;
    dvh_texhw_counts(&c);
    return c;
  }
};
Texhw *Texhw::s_current;

TEST_F(Texhw, RegistrationCapsAndSharedNames) {
  // Pictures p0 to p2048 are one more than the 2,048 names the table holds, even before the normal
  // map takes a name too.
  for (int i = 0; i < 2049; ++i) {
    const std::string file = "p" + std::to_string(i) + ".tga";
    std::ofstream(package / "pics" / file) << "x";
    place("p" + std::to_string(i), file);
  }
  std::ofstream(package / "pics" / "p0.norm.tga") << "x";
  map += "file data/texhw/t/p0.norm.tga|pics/p0.norm.tga\n";
  // Two textures of one picture: the path is the picture's, so one name.
  map += "file data/texhw/t/alias.tga|pics/p1.tga\n";
  activate();
  const uint32_t generation = dvh_texhw_generation();
  name(7, "t/p0");
  // The backslash form must find the entry the map spells with a slash.
  name(8, "t\\alias");
  EXPECT_EQ(dvh_texhw_find(7), 1);
  EXPECT_EQ(dvh_texhw_normal(7), 2) << "the normal map is a name of its own";
  EXPECT_EQ(dvh_texhw_normals(), 1);
  EXPECT_EQ(dvh_texhw_find(8), 3);
  name(9, "t/p1");
  EXPECT_EQ(dvh_texhw_find(9), 3) << "the same host path shares its name";
  EXPECT_EQ(dvh_texhw_find(10), 0);
  EXPECT_EQ(dvh_texhw_normal(9), 0);
  name(10, "t/none");
  EXPECT_EQ(dvh_texhw_find(10), 0) << "no picture: nothing registered";

  // Names 1 to 3 went to p0, its normal map and p1, so picture i gets name i + 2: p2046 gets 2048,
  // and p2047 finds the table full.
  for (int i = 2; i < 2049; ++i) name(100 + uint32_t(i), "t/p" + std::to_string(i));
  EXPECT_EQ(counts().names, 2048);
  EXPECT_EQ(dvh_texhw_find(100 + 2046), 2048) << "p2046 took the last name";
  EXPECT_EQ(dvh_texhw_find(100 + 2047), 0) << "the 2049th picture is dropped";

  // Starting from the current count makes i = 16383 the 16,384th entry, however many ids got in
  // above. They all use p0, which needs no new name.
  const int32_t before = counts().entries;
  for (int32_t i = before; i < 16384; ++i) name(0x100000u + uint32_t(i), "t/p0");
  EXPECT_EQ(counts().entries, 16384);
  name(0xFFFFFFFEu, "t/p0");
  EXPECT_EQ(counts().entries, 16384) << "the 16,385th registration is dropped";
  EXPECT_EQ(dvh_texhw_find(0xFFFFFFFEu), 0);
  EXPECT_EQ(dvh_texhw_find(0x100000u + 16383), 1) << "the 16,384th is kept";
  EXPECT_TRUE(logged.empty()) << "dropped registrations are not told";

  dvh_custom_level_deactivate();
  EXPECT_EQ(dvh_texhw_active(), 0) << "the level's end empties the table";
  EXPECT_GT(dvh_texhw_generation(), generation);
}

// 1024 x 1024 pictures with their mip chains take 5,592,404 bytes: 48 of them leave 64 bytes of
// the 256 MiB budget.
TEST_F(Texhw, BudgetResetsOnceThenHalvesThenRefuses) {
  write("big.tga", tga(1024, 1024, {0xFF336699u}, true));
  for (int i = 0; i < 50; ++i) {
    const std::string file = "b" + std::to_string(i) + ".tga";
    // Each link is a path of its own and so gets its own name, while the picture's bytes are
    // stored once.
    fs::create_hard_link(package / "pics" / "big.tga", package / "pics" / file);
    place("b" + std::to_string(i), file);
  }
  activate();
  for (int i = 0; i < 50; ++i) name(uint32_t(i + 1), "t/b" + std::to_string(i));
  ASSERT_EQ(counts().names, 50);
  // Opens a new frame before each decode, so the per-frame limit never answers in place of the
  // budget. The caller frees the picture when the result is 1.
  auto load = [](int32_t id, dvh_picture *picture) {
    dvh_texhw_frame();
    return dvh_texhw_picture(id, DVH_TEXHW_OPAQUE, picture);
  };
  dvh_picture p;
  for (int32_t id = 1; id <= 48; ++id) {
    ASSERT_EQ(load(id, &p), 1) << id;
    dvh_picture_free(&p);
  }
  // Freeing the pictures did not lower this count: it sums what was handed out since the last
  // reset.
  EXPECT_EQ(counts().resident, 48ull * 5592404);
  const uint32_t generation = dvh_texhw_generation();
  ASSERT_EQ(load(49, &p), 1);
  EXPECT_EQ(p.width, 1024u) << "after the reset it fits whole";
  dvh_picture_free(&p);
  EXPECT_EQ(dvh_texhw_generation(), generation + 1) << "every texture made from the table is stale";
  EXPECT_EQ(counts().resident, 5592404ull);

  // The loaded flags were cleared: names 1 to 47 count again, filling the budget once more.
  for (int32_t id = 1; id <= 47; ++id) {
    ASSERT_EQ(load(id, &p), 1) << id;
    dvh_picture_free(&p);
  }
  // Names 49 and 1 to 47 fill the budget. The 64 bytes left cannot hold even a 64 x 64 picture
  // with its mips, 4 x 5,461 = 21,844 bytes.
  ASSERT_EQ(counts().resident, 48ull * 5592404);
  // No registration since the reset: the picture halves down to 64 and still does not fit.
  EXPECT_EQ(load(50, &p), 0);
  EXPECT_EQ(p.pixels, nullptr);
  EXPECT_EQ(dvh_texhw_generation(), generation + 1) << "no second reset";
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "texhw: no room is left for " + (package / "pics" / "b49.tga").string());
  EXPECT_EQ(load(50, &p), 0) << "failed for this kind: not tried again";
  EXPECT_EQ(logged.size(), 1u);

  // A new registration allows one more reset; kind 0 of that name stays failed, kind 1 is another.
  name(99, "t/b49");
  // The remembered failure answers before any reset, so the reset that the registration allowed is
  // still there for the other kind below.
  EXPECT_EQ(load(50, &p), 0);
  EXPECT_EQ(dvh_texhw_generation(), generation + 1);
  dvh_texhw_frame();
  // Called directly because load() always asks for the opaque kind.
  ASSERT_EQ(dvh_texhw_picture(50, DVH_TEXHW_BINARY, &p), 1);
  dvh_picture_free(&p);
  EXPECT_EQ(dvh_texhw_generation(), generation + 2);
}

TEST_F(Texhw, FrameLimitKindsAndMessages) {
  // 2 x 2: transparent, half, nearly opaque and opaque.
  write("alpha.tga", tga(2, 2, {0x00FF0000u, 0x7F00FF00u, 0x800000FFu, 0xFFFFFFFFu}, false));
  // 2048 x 2048 pixels of 4 bytes are 16 MiB before any mips, enough to use up one frame's
  // decoding.
  write("big.tga", tga(2048, 2048, {0x80808080u}, true));
  place("alpha", "alpha.tga");
  place("big", "big.tga");
  for (int i = 0; i < 18; ++i) {
    std::ofstream(package / "pics" / ("bad" + std::to_string(i) + ".tga")) << "not a picture";
    place("bad" + std::to_string(i), "bad" + std::to_string(i) + ".tga");
  }
  activate();
  name(1, "t/alpha");
  name(2, "t/big");
  for (int i = 0; i < 18; ++i) name(uint32_t(10 + i), "t/bad" + std::to_string(i));

  dvh_picture p;
  ASSERT_EQ(dvh_texhw_picture(1, DVH_TEXHW_OPAQUE, &p), 1);
  for (uint64_t at = 3; at < p.bytes; at += 4) ASSERT_EQ(p.pixels[at], 255) << at;
  EXPECT_EQ(p.has_alpha, 0u);
  dvh_picture_free(&p);
  ASSERT_EQ(dvh_texhw_picture(1, DVH_TEXHW_BINARY, &p), 1);
  // Both values must occur; otherwise a picture made all clear or all solid would pass the loop.
  bool zero = false, full = false;
  for (uint64_t at = 3; at < p.bytes; at += 4) {
    ASSERT_TRUE(p.pixels[at] == 0 || p.pixels[at] == 255) << int(p.pixels[at]);
    zero = zero || p.pixels[at] == 0;
    full = full || p.pixels[at] == 255;
  }
  EXPECT_TRUE(zero && full);
  dvh_picture_free(&p);

  dvh_texhw_frame();
  ASSERT_EQ(dvh_texhw_picture(2, DVH_TEXHW_ALPHA, &p), 1) << "16 MiB decoded in this frame";
  dvh_picture_free(&p);
  // -1 means "ask again in a later frame", unlike 0, which means no picture will come.
  EXPECT_EQ(dvh_texhw_picture(1, DVH_TEXHW_ALPHA, &p), -1);
  EXPECT_EQ(dvh_texhw_picture(999, DVH_TEXHW_ALPHA, &p), 0) << "an unknown name is not worth a retry";
  dvh_texhw_frame();
  ASSERT_EQ(dvh_texhw_picture(1, DVH_TEXHW_ALPHA, &p), 1) << "the next frame";
  dvh_picture_free(&p);

  // The bad pictures were registered one after another, so their names are consecutive from this
  // one, though their texture ids start at 10.
  const int32_t first_bad = dvh_texhw_find(10);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(dvh_texhw_picture(first_bad + i, DVH_TEXHW_NORMAL_MAP, &p), 0);
  // An unreadable file fails for all kinds, whereas a picture refused for lack of room fails for
  // the kind asked.
  EXPECT_EQ(dvh_texhw_picture(first_bad, DVH_TEXHW_OPAQUE, &p), 0) << "failed for every kind";
  ASSERT_EQ(logged.size(), 16u) << "the 17th message is not passed";
  const std::string path15 = (package / "pics" / "bad15.tga").string();
  EXPECT_EQ(logged[0], "texhw: the picture cannot be read and the level's own texture stays: " +
                           (package / "pics" / "bad0.tga").string());
  EXPECT_EQ(logged[15], "texhw: the picture cannot be read and the level's own texture stays: " + path15 +
                            " (later ones are not logged)");
  // The reset clears the message count as well as the bytes counted against the budget.
  dvh_texhw_reset();
  EXPECT_EQ(counts().logged, 0);
  EXPECT_EQ(counts().resident, 0u);
}

}  // namespace
