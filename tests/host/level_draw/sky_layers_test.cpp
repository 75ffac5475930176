// The layered sky at run time against a stand-in of the custom level and a recording stand-in
// of the Direct3D layer's side (its texture release and its draw callback).
#include "sky_layers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dvh_edition.h"
#include "dvh_picture.h"
#include "dvh_temp_folder.h"
#include "gm_memory.h"
#include "guest_fixture.h"
#include "picture_files.h"

namespace {

// These tests run the layered sky over a small patch of guest memory that holds a sky object, a
// camera, a view frustum and a clock. A test writes a sky description into a temporary folder, the
// level callbacks hand its path to the code under test, and a draw callback records what comes
// out. Control goes through frame(), which asks for readiness, hides the game's own sky, emits the
// layers and puts the sky back. The callbacks work on globals that SetUp resets, so no test sees
// another's log, draws or freed textures. A changed sky file is picked up when the level serial
// changes, so tests raise the serial after rewriting it.
constexpr uint32_t kBase = 0x30000000;
constexpr uint32_t kSkyObject = kBase, kCamera = kBase + 0x100, kFrustum = kBase + 0x200,
                   kClock = kBase + 0x300;

// ---- The custom level's stand-in ----
struct Level {
  // The sky is asked for once per serial, and sky_asks counts those requests so that a test can
  // prove a file was not fetched again.
  int requires_sky = 1, serial = 1, active = 1, sky_asks = 0;
  std::string sky_path;
  std::map<std::string, std::string> textures;
  std::vector<std::string> log;
  std::vector<void (*)(void)> on_end;
} g_level;

// The entries are positional, so their order must match the fields of the services struct. The two
// path lookups return 0 without touching the output buffer when they have nothing to give.
const sky_layers_services_t kStandIn = {
    [] { return g_level.active; },
    [](uint32_t bit) { return bit == 17 ? g_level.requires_sky : 0; },
    [] { return g_level.serial; },
    [](char *out, size_t size) {
      ++g_level.sky_asks;
      if (g_level.sky_path.empty()) return 0;
      snprintf(out, size, "%s", g_level.sky_path.c_str());
      return 1;
    },
    [](const char *path, char *out, size_t size) {
      auto it = g_level.textures.find(path);
      if (it == g_level.textures.end()) return 0;
      snprintf(out, size, "%s", it->second.c_str());
      return 1;
    },
    [](void (*fn)(void)) { g_level.on_end.push_back(fn); },
    [](const char *line) { g_level.log.push_back(line); },
};

// ---- The Direct3D layer's recording stand-in ----
struct Draw {
  // The pass is copied by value while the picture stays a pointer, so a test must look at the
  // picture before the level's end callback runs.
  dvh_sky_pass_t pass;
  const dvh_picture *picture;
  void **slot;
  int count;
};
std::vector<Draw> g_draws;
std::vector<void *> g_freed;
int g_textures_made = 0;

void free_texture(void *texture) {
  g_freed.push_back(texture);
}
void draw(void *context, const dvh_sky_draw_t *c) {
  EXPECT_EQ(context, &g_draws);
  // The vertices come as whole triangles, so the count has to be a multiple of three.
  EXPECT_EQ(c->count % 3, 0);
  g_draws.push_back({*c->pass, c->picture, c->texture, c->count});
  // A texture is made once per slot and kept there, as the renderer side does.
  if (c->picture && !*c->texture)
    *c->texture = reinterpret_cast<void *>(uintptr_t(0x1000 + ++g_textures_made));
}

void wrf(uint32_t a, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  vz_wr32(a, u);
}

// Four bytes per pixel fill the body, so a 32 by 32 picture carries 4096 bytes after its header.
picture_files::Bytes tga(uint16_t w, uint16_t h) {
  picture_files::Bytes data(size_t(w) * h * 4, 0xC0);
  return picture_files::tga(2, w, h, 32, 0x28, data);
}

class SkyLayers : public GuestFixture {
 protected:
  // The guest must be started before its pages are allocated, and the pages must exist before the
  // floats are written. Services go in before the install call, which takes the release function
  // that the free checks count on.
  void SetUp() override {
    start(nullptr, 0);
    ASSERT_NE(gm_alloc_pages(kBase, 0x10000, "sky test"), 0u);
    dvh_gva[322] = kFrustum, dvh_gva[323] = kCamera, dvh_gva[343] = kClock;
    // Four corners of three floats each: 1.333 to either side, 1 ahead, and from 1.2 above to 0.3
    // below, so the view is tilted upwards.
    const float corners[12] = {-1.333f, 1, 1.2f, 1.333f, 1, 1.2f, -1.333f, 1, -0.3f, 1.333f, 1, -0.3f};
    for (int i = 0; i < 12; ++i) wrf(kFrustum + 4 * i, corners[i]);
    wrf(kCamera, 100.0f), wrf(kCamera + 4, 200.0f), wrf(kCamera + 8, 50.0f);
    wrf(kClock, 3.5f);
    wrf(kSkyObject + 0x24, 1.0f);
    wrf(kSkyObject + 0x2C, 0.9f);
    wrf(kSkyObject + 0x30, 0.3f);
    wrf(kSkyObject + 0x44, 800.0f);
    vz_wr32(kSkyObject + 0x50, 0x8000);
    vz_wr32(kSkyObject + 0x54, 0x10000);
    g_level = Level{};
    g_draws.clear();
    g_freed.clear();
    g_textures_made = 0;
    sky_layers_set_services(&kStandIn);
    sky_layers_install(free_texture);
  }
  void TearDown() override {
    sky_layers_set_services(nullptr);
    GuestFixture::TearDown();
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // path is handed out. Each call overwrites the same file.
  void sky_file(const std::string &text) {
    std::ofstream(folder / "level.sky", std::ios::binary) << text;
    g_level.sky_path = folder / "level.sky";
  }
  // The key is the bare name as written after Texture=, and the value is the full path. A name
  // that was not registered here makes the lookup fail.
  void picture(const std::string &name, const picture_files::Bytes &bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    g_level.textures[name] = folder / name;
  }
  // One frame's sky as the Direct3D layer runs it: begin, the game's sky polygon, end.
  int frame(int polygon_vertices = 4) {
    if (!sky_layers_ready()) return -1;
    sky_layers_begin(kSkyObject);
    // Read as a float, these bits are -1e9.
    EXPECT_EQ(vz_rd32(kSkyObject + 0x44), 0xCE6E6B28u) << "the game's own sky is out of view while it draws";
    dvh_vk_vertex_t polygon[5] = {};
    // The first four points form the rectangle from (0, 0) to (640, 300); the fifth turns it into
    // a pentagon.
    const float xy[5][2] = {{0, 0}, {640, 0}, {640, 300}, {0, 300}, {320, 310}};
    for (int i = 0; i < 5; ++i) polygon[i].x = xy[i][0], polygon[i].y = xy[i][1];
    float rect[4];
    size_t before = g_draws.size();
    // A polygon that gives no rectangle skips the drawing, yet the end call still runs, because
    // the height hidden by the begin call has to come back either way.
    if (sky_layers_rect(polygon, polygon_vertices, rect)) sky_layers_emit(rect, draw, &g_draws);
    sky_layers_end(kSkyObject);
    float height;
    uint32_t bits = vz_rd32(kSkyObject + 0x44);
    std::memcpy(&height, &bits, 4);
    EXPECT_EQ(height, 800.0f);
    return int(g_draws.size() - before);
  }
  TempFolder folder;
};

TEST_F(SkyLayers, WithoutTheSkyCapabilityNothingIsRead) {
  sky_file("[Layer 1]\nType=DOME\n");
  g_level.requires_sky = 0;
  EXPECT_EQ(sky_layers_ready(), 0);
  // The capability is checked before the path is requested, so even the request must not happen.
  EXPECT_EQ(g_level.sky_asks, 0);
  EXPECT_TRUE(g_level.log.empty());
}

TEST_F(SkyLayers, FileSizeLimit) {
  // The closing semicolon turns the filler into a comment. The head is 21 characters, so the first
  // size takes 262123 filler characters and lands exactly on the limit.
  std::string head = "[Layer 1]\nType=DOME\n;";
  for (size_t size : {size_t(262144), size_t(262145)}) {
    SCOPED_TRACE(size);
    sky_file(head + std::string(size - head.size(), 'x'));
    ++g_level.serial;
    g_level.log.clear();
    EXPECT_EQ(sky_layers_ready(), size == 262144 ? 1 : 0);
    EXPECT_EQ(g_level.log.size(), size == 262144 ? 1u : 0u) << "an oversized file is given up silently";
  }
  // With an empty path the service answers 0, which must read as a level without a sky.
  g_level.sky_path.clear();
  ++g_level.serial;
  EXPECT_EQ(sky_layers_ready(), 0);
}

TEST_F(SkyLayers, LeftOutLayersAndTheSummary) {
  sky_file("[Layer 1]\nType=STARS\n");
  // A sky whose layers are all left out counts as not ready, though the summary is still logged.
  EXPECT_EQ(sky_layers_ready(), 0);
  ASSERT_EQ(g_level.log.size(), 2u);
  EXPECT_EQ(g_level.log[0], "sky: layer 1 (STARS) is left out: the port does not draw it");
  EXPECT_EQ(g_level.log[1], "sky: " + g_level.sky_path + ", 0 of 1 layer(s) drawn");
  g_level.log.clear();
  sky_file(
      "[Layer 3]\nType=STARS\nTexture=stars.dds\n[Layer 4]\nType=BODY\nTexture=sun.tga\n[Layer "
      "5]\nType=DOME\n");
  ++g_level.serial;
  EXPECT_EQ(sky_layers_ready(), 1);
  ASSERT_EQ(g_level.log.size(), 3u);
  EXPECT_EQ(g_level.log[0], "sky: layer 3 (STARS, stars.dds) is left out: the port does not draw it");
  EXPECT_EQ(g_level.log[1], "sky: layer 4 (BODY) is left out: its texture sun.tga cannot be read");
  EXPECT_EQ(g_level.log[2], "sky: " + g_level.sky_path + ", 1 of 3 layer(s) drawn");
  g_level.log.clear();
  sky_file("[Sky]\nFogNear=0.1\n");
  ++g_level.serial;
  EXPECT_EQ(sky_layers_ready(), 0);
  ASSERT_EQ(g_level.log.size(), 1u);
  EXPECT_EQ(g_level.log[0], "sky: " + g_level.sky_path + ", 0 of 0 layer(s) drawn");
}

TEST_F(SkyLayers, ThreeDrawsInLayerOrderTexturesFreedOnceAndReload) {
  picture("sun.tga", tga(32, 32));
  picture("hills.tga", tga(64, 16));
  sky_file(
      "[Layer 3]\nType=STRIP\nTexture=hills.tga\nBlendMode=ALPHA\n[Layer 2]\nType=BODY\nTexture=sun.tga\n"
      "BlendMode=BURN\nElevation=5\n[Layer 1]\nType=DOME\n");
  ASSERT_EQ(frame(), 3);
  EXPECT_EQ(g_draws[0].picture, nullptr) << "the dome in its colours alone";
  EXPECT_EQ(g_draws[0].pass.wrap_v, 1);
  ASSERT_NE(g_draws[1].picture, nullptr);
  EXPECT_EQ(g_draws[1].picture->width, 32u);
  EXPECT_EQ(g_draws[1].pass.blend, 2);
  ASSERT_NE(g_draws[2].picture, nullptr);
  EXPECT_EQ(g_draws[2].picture->width, 64u);
  // A width of 64 halves through 32, 16, 8, 4 and 2 down to 1, which makes seven levels.
  EXPECT_EQ(g_draws[2].picture->levels, 7) << "the mip chain is completed";
  EXPECT_EQ(g_draws[2].pass.blend, 1);
  EXPECT_NE(g_draws[1].slot, g_draws[2].slot);

  EXPECT_EQ(frame(3), 0);
  EXPECT_EQ(frame(5), 0);
  ASSERT_EQ(frame(), 3);
  // The draw callback makes a texture only for an empty slot, and the dome has no picture, so two
  // drawn frames still give two textures.
  EXPECT_EQ(g_textures_made, 2) << "textures stay in their slots between frames";
  EXPECT_EQ(g_level.sky_asks, 1);

  ASSERT_EQ(g_level.on_end.size(), 1u);
  // Calling the end callback twice checks that the slots are emptied after the first release.
  g_level.on_end[0]();
  EXPECT_EQ(g_freed.size(), 2u);
  g_level.on_end[0]();
  EXPECT_EQ(g_freed.size(), 2u) << "each texture is freed once";

  sky_file("[Layer 1]\nType=DOME\n");
  ++g_level.serial;
  ASSERT_EQ(frame(), 1);
  EXPECT_EQ(g_level.sky_asks, 2) << "the next level reads its own sky";
}

TEST_F(SkyLayers, LargePictureLimitedBeforeItsMipsAreCompleted) {
  picture_files::Bytes dds = picture_files::dds(4096, 2048, "", 3);
  // 128 bytes of header, then three levels of four bytes per pixel, the last being 1024 by 512.
  dds.resize(128 + (4096 * 2048 + 2048 * 1024 + 1024 * 512) * 4, 0x80);
  picture("big.dds", dds);
  sky_file("[Layer 1]\nType=BODY\nTexture=big.dds\nElevation=10\n");
  ASSERT_EQ(frame(), 1);
  const dvh_picture *p = g_draws[0].picture;
  // The size equals the third stored level, and completing the chain from 1024 down to 1 gives 11
  // levels.
  EXPECT_EQ(p->width, 1024u);
  EXPECT_EQ(p->height, 512u);
  EXPECT_EQ(p->levels, 11);
}

}  // namespace

namespace {

TEST_F(SkyLayers, AnUnreadableViewLeavesTheSkyObjectAlone) {
  sky_file("[Layer 1]\nType=DOME\n");
  ASSERT_EQ(frame(), 1);
  // The frame above ran with a height of 800, so 700 tells an untouched field from a remembered
  // one.
  wrf(kSkyObject + 0x44, 700.0f);
  dvh_gva[343] = 0x7FFF0000;  // the clock cannot be read
  sky_layers_begin(kSkyObject);
  sky_layers_end(kSkyObject);
  uint32_t bits = vz_rd32(kSkyObject + 0x44);
  float height;
  std::memcpy(&height, &bits, 4);
  EXPECT_EQ(height, 700.0f) << "no stale height is written back";
}

}  // namespace
