// Render targets, scene draws, CPU access and surface textures of the Direct3D layer, over the
// DirectDraw emulation in guest memory and a fake GPU that models the scene on the CPU.
#include <gtest/gtest.h>

#include <functional>

#include "d3d_target_fixture.h"
#include "dvh_custom_level.h"
#include "dvh_lit.h"
#include "dvh_temp_folder.h"
#include "dvh_texhw.h"
#include "fake_gpu.h"
#include "fx_water.h"
#include "replacement_level.h"

namespace {

using namespace d3dtest;
using fakegpu::gpu;

// The first is what a draw returns while the device's in_scene is 0. The second answers a clear of
// a surface that is no render target, and a draw whose GPU frame cannot begin.
constexpr uint32_t kNotInScene = 0x887602F9u, kFail = 0x80004005u;

// An active custom level whose replacement table gives the game texture "t/wall" a picture; the
// hooks' replacement-picture cache makes its GPU textures.
class ReplacementLevel {
 public:
  // The level's files go into root_, which as a member is ready before this body runs. The id is
  // known only once the level is active, so the order of the two calls matters.
  ReplacementLevel() : root_("dvh-d3d-target-pictures") {
    EXPECT_TRUE(activate_level(root_, 0x7F7F7F7Fu));
    id = uint32_t(wall_picture());
  }
  // The body runs before root_ is destroyed, so the level is inactive and the cached pictures are
  // dropped while the folder still exists. A test holds this object as a local, so it also ends
  // before TearDown takes the GPU operations away.
  ~ReplacementLevel() {
    dvh_custom_level_deactivate();
    dvh_texhw_reset();
  }
  // The GPU texture of the picture in a variant.
  uint64_t picture(uint32_t variant) const { return d3d::override_picture(lx_d3d_gpu(), id, variant, 0); }
  // Serves both as the override id of a texture and as the normal_map_id of a lighting record.
  uint32_t id = 0;

 private:
  TempFolder root_;
};

// Supplies the fake GPU to the fixture. Each test starts with the fixture's device already
// attached to the back buffer, so the back buffer counts as a target from the first line.
class D3DTarget : public D3DTargetFixture {
 protected:
  // The base SetUp calls this before it resets the targets and attaches the device, since
  // attaching needs the operations in place. Assigning a new Gpu keeps switches such as begin_ok,
  // mips and generation from leaking out of the test before.
  void install_gpu() override {
    gpu() = fakegpu::Gpu{};
    lx_d3d_set_gpu(&fakegpu::k_fake_ops);
  }
  void SetUp() override {
    D3DTargetFixture::SetUp();
    gpu().calls.clear();  // the tests check calls from here on
  }
};

// The fixture's device holds the first of the four target slots, so three more attach and the next
// is refused until one of them is detached.
TEST_F(D3DTarget, EachSurfaceCarriesOneDeviceAndAtMostFourTargetsExist) {
  lx_d3d_device_t second = make_device(back_slot);
  EXPECT_EQ(lx_target_attach(&second), 0) << "a second device on the same surface";
  lx_d3d_device_t more[4] = {};
  for (int i = 0; i < 4; ++i) more[i] = make_device(lx_ddraw_surface_from(offscreen(dd, 32, 32)));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lx_target_attach(&more[i]), 1) << i;
  EXPECT_EQ(lx_target_attach(&more[3]), 0) << "a fifth target";
  lx_target_detach(&more[0]);
  EXPECT_EQ(lx_target_attach(&more[3]), 1) << "a detached target's slot is free again";
}

// Opaque red 0xFFFF0000 becomes 0xF800 in the surface's 5-6-5 format: the five red bits all set,
// green and blue zero. Before the detach the surface memory still holds its old zeros.
TEST_F(D3DTarget, DetachingReadsTheGpuPictureIntoTheSurface) {
  ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFFFF0000u), 0u);
  EXPECT_EQ(pixel(back_slot, 7, 7), 0x0000) << "the picture is the GPU's only";
  lx_target_detach(&device);
  EXPECT_EQ(pixel(back_slot, 7, 7), 0xF800);
  EXPECT_EQ(stats().readbacks, 1u);
  EXPECT_EQ(lx_target_draw(&device, 4, kFvf, 0, 3, nullptr, 0), E_INVALIDARG) << "no target any more";
}

TEST_F(D3DTarget, AFullClearIsReadWithoutReadback) {
  const int32_t whole[4] = {0, 0, 640, 480};
  // Flag 1 clears the colour and flag 2 the depth. As the rectangle covers the whole target, every
  // pixel is known from the clear colour alone, which is why the later lock can fill the surface
  // without asking the GPU.
  ASSERT_EQ(lx_target_clear(back_slot, 1, whole, 1 | 2, 0xFF0000FFu, 1.0f), 0u);
  EXPECT_EQ(gpu().at(5, 5), 0xFF0000FFu);
  uint32_t pitch = 0;
  const uint32_t at = lock(back, &pitch);
  EXPECT_EQ(px16(at, pitch, 639, 479), 0x001F) << "blue, filled from the clear colour";
  EXPECT_EQ(stats().readbacks, 0u);
  EXPECT_EQ(gpu().count("read_scene"), 0u);
  EXPECT_EQ(stats().clears, 1u);
}

// A clear of part of the target leaves the rest of the picture standing, so a pixel the CPU wrote
// outside the cleared part has to be merged and not dropped. A full clear could simply replace
// everything.
TEST_F(D3DTarget, APartialClearPutsPendingCpuChangesOnTheGpuFirst) {
  ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFF00FF00u), 0u);  // the GPU holds the picture
  const int32_t r[4] = {100, 100, 110, 110};
  write_pixel(back, r, 105, 105, 0xFFFF);
  gpu().calls.clear();
  const int32_t part[4] = {0, 0, 50, 50};
  ASSERT_EQ(lx_target_clear(back_slot, 1, part, 1, 0xFFFF0000u, 0), 0u);
  // One changed pixel at (105,105), grown by one on each side, gives 104 to 106 in both
  // directions, hence 3x3 at 104,104.
  const auto overlay = std::find(gpu().calls.begin(), gpu().calls.end(), "overlay 104,104 3x3");
  const auto clear = std::find(gpu().calls.begin(), gpu().calls.end(), "clear");
  ASSERT_NE(overlay, gpu().calls.end());
  EXPECT_LT(overlay, clear) << "the CPU's change reaches the GPU before the clear";
  EXPECT_EQ(gpu().at(105, 105), 0xFFFFFFFFu);
  EXPECT_EQ(gpu().at(10, 10), 0xFFFF0000u);
  EXPECT_EQ(gpu().at(60, 60), 0xFF00FF00u);
}

TEST_F(D3DTarget, ClearsAndFillsOutsideTheTargetsTouchNothing) {
  const int32_t outside[4] = {700, 500, 800, 600};
  // The rectangle starts at x = 700 and y = 500, past the 640x480 target, so nothing is left after
  // clipping. That counts as success, not as an error.
  EXPECT_EQ(lx_target_clear(back_slot, 1, outside, 1, 0, 0), 0u);
  EXPECT_EQ(gpu().count("clear"), 0u);
  EXPECT_EQ(gpu().calls.back(), "scissor 0 0,0 640x480") << "the scissor is turned off";
  const int32_t other = lx_ddraw_surface_from(offscreen(dd, 16, 16));
  EXPECT_EQ(lx_target_clear(other, 1, outside, 1, 0, 0), kFail);
  gpu().calls.clear();
  EXPECT_EQ(lx_d3d_fill(other, nullptr, 0xF800), 0) << "no target: the caller fills";
  EXPECT_TRUE(gpu().calls.empty());
  // This fill comes in through the DirectDraw surface and not by a direct call of the layer. The
  // 5-6-5 value 0xF800 widens to 0xFFFF0000 on the GPU, and the lock below turns it back into
  // 0xF800.
  EXPECT_EQ(fill(back, 0xF800), DD_OK) << "a colour fill of the target is a GPU clear";
  EXPECT_EQ(gpu().at(320, 240), 0xFFFF0000u);
  uint32_t pitch = 0;
  const uint32_t at = lock(back, &pitch);
  EXPECT_EQ(px16(at, pitch, 0, 0), 0xF800) << "filled from the clear colour";
  EXPECT_EQ(stats().readbacks, 0u);
}

TEST_F(D3DTarget, FlipsPresentTheGpuSceneOrReadItBackWhenAMenuIsInFront) {
  // The three arguments switch water, enhanced sky and ambient occlusion, in that order. The 3
  // given here is the value that arrives in ao[0] at the flip.
  lx_d3d_configure_effects(0, 0, 3);
  device.render_states[D3DRENDERSTATE_ZWRITEENABLE] = 1;
  ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFFFF0000u), 0u);
  const int32_t other = lx_ddraw_surface_from(offscreen(dd, 640, 480));
  // The target is deliberately not the first entry, so the layer has to search the chain for it.
  const int32_t chain[3] = {other, back_slot, front_slot};
  EXPECT_EQ(lx_d3d_flip(chain, 3), 1) << "the second surface of the chain is the target";
  EXPECT_EQ(gpu().ao[0], 3);
  EXPECT_EQ(gpu().ao[1], 1) << "depth was written";
  // Tells the layer that the flip has taken place, which ends the frame. The note that depth was
  // written has to be gone for the next flip, or the second half would still see ambient
  // occlusion.
  lx_d3d_flipped(front_slot, chain, 3);
  device.render_states[D3DRENDERSTATE_ZWRITEENABLE] = 0;
  ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFFFF0000u), 0u);
  EXPECT_EQ(lx_d3d_flip(chain, 3), 1);
  EXPECT_EQ(gpu().ao[0], 0) << "no depth written since the last flip: no ambient occlusion";
  lx_d3d_flipped(front_slot, chain, 3);
  EXPECT_EQ(stats().gpu_frames, 2u);

  // Static, because the hook is a plain function pointer: a lambda that captured a local could not
  // be converted to one. It stays 0, which reports that the 3D view is not in front.
  static int32_t shown = 0;
  lx_d3d_set_view([] { return shown; }, nullptr);
  // Nothing has been drawn since the last GPU flip, so the picture read back here is the red of
  // the last draw. The two flips above went through the GPU and added nothing to the presented
  // count.
  ASSERT_EQ(m(front, S_FLIP, {0, 0}), DD_OK);
  EXPECT_EQ(stats().cpu_frames, 1u);
  EXPECT_EQ(presented().count, 1u) << "the CPU picture was presented";
  EXPECT_EQ(gpu().count("read_scene"), 1u);
  uint16_t first;
  std::memcpy(&first, presented().copy.data(), 2);
  EXPECT_EQ(first, 0xF800) << "the read-back scene";
}

// Every case has to end before the GPU sees a draw. Most refusals raise the skipped counter, but a
// call with too few vertices for one primitive is a valid draw of nothing: it succeeds and is not
// counted.
TEST_F(D3DTarget, DrawRefusals) {
  const Vertex tri[3] = {{0, 0, 0, 1, 0, 0, 0, 0}, {10, 0, 0, 1, 0, 0, 0, 0}, {0, 10, 0, 1, 0, 0, 0, 0}};
  const uint32_t va = put(tri, sizeof tri);
  // With three vertices the valid indices are 0 to 2, so 3 is the smallest one out of range.
  const uint16_t bad_index[3] = {0, 1, 3};
  struct Case {
    const char *name;
    std::function<uint32_t()> run;
    uint32_t result;
    uint64_t skipped;
  } cases[] = {
      {"outside a scene",
       [&] {
         // Set back to 1 after the call, because the cases share one device and the later ones
         // must reach their own checks.
         device.in_scene = 0;
         const uint32_t r = lx_target_draw(&device, 4, kFvf, va, 3, nullptr, 0);
         device.in_scene = 1;
         return r;
       },
       kNotInScene, 1},
      {"primitive type 7", [&] { return lx_target_draw(&device, 7, kFvf, va, 3, nullptr, 0); }, E_INVALIDARG,
       1},
      {"untransformed vertices", [&] { return lx_target_draw(&device, 4, 0x142, va, 3, nullptr, 0); },
       E_INVALIDARG, 1},
      {"two vertices of a triangle list", [&] { return lx_target_draw(&device, 4, kFvf, va, 2, nullptr, 0); },
       0, 0},
      {"an index equal to the vertex count",
       [&] { return lx_target_draw(&device, 4, kFvf, va, 3, bad_index, 3); }, E_INVALIDARG, 1},
      {"unreadable vertices", [&] { return lx_target_draw(&device, 4, kFvf, 0x10, 3, nullptr, 0); },
       E_INVALIDARG, 1},
      {"a frame that cannot begin",
       [&] {
         // Restored like in_scene above, so the failure stays within this case.
         gpu().begin_ok = false;
         const uint32_t r = lx_target_draw(&device, 4, kFvf, va, 3, nullptr, 0);
         gpu().begin_ok = true;
         return r;
       },
       kFail, 1},
  };
  for (const Case &c : cases) {
    // The counter runs on across the cases, so each case is judged by its difference.
    const uint64_t skipped = stats().skipped_draws;
    EXPECT_EQ(c.run(), c.result) << c.name;
    EXPECT_EQ(stats().skipped_draws - skipped, c.skipped) << c.name;
  }
  EXPECT_TRUE(gpu().draws.empty());
  EXPECT_EQ(stats().draws, 0u);
}

TEST_F(D3DTarget, VerticesAreScaledToThe3DSizeWithDefaultColours) {
  // The scene is twice the 640x480 surface in both directions, so the vertex at (100,50) must
  // reach the GPU at (200,100). Depth and texture coordinates are not scaled.
  gpu().reset_scene(1280, 960);
  const float v[3][6] = {{100, 50, 0.25f, 1, 0.5f, 0.75f}, {110, 50, 0, 1, 0, 0}, {100, 60, 0, 1, 0, 0}};
  // Format 0x104 has a transformed position and one pair of texture coordinates, which makes six
  // floats a vertex. The missing diffuse colour becomes opaque white and the missing specular
  // colour black with full alpha.
  ASSERT_EQ(lx_target_draw(&device, 4, 0x104, put(v, sizeof v), 3, nullptr, 0), 0u);  // no colours
  ASSERT_EQ(gpu().draws.size(), 1u);
  const dvh_vk_vertex_t &out = gpu().draws[0].vertices[0];
  EXPECT_FLOAT_EQ(out.x, 200);
  EXPECT_FLOAT_EQ(out.y, 100);
  EXPECT_FLOAT_EQ(out.z, 0.25f);
  EXPECT_EQ(out.diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(out.specular, 0xFF000000u);
  EXPECT_FLOAT_EQ(out.tu, 0.5f);
  EXPECT_FLOAT_EQ(out.tv, 0.75f);
}

TEST_F(D3DTarget, TheViewportSetsTheScissorUnlessItScalesToNothing) {
  lx_d3d_viewport_t vp{};
  vp.data_set = 1;
  // The structure's size, then x, y, width and height. The scene has the size of the surface here,
  // so the scissor shows the same numbers unscaled.
  const uint32_t data[5] = {44, 10, 20, 100, 50};
  std::memcpy(&vp.data, data, sizeof data);
  device.viewport = &vp;
  draw_box(0, 0, 10, 10, 0);
  EXPECT_NE(std::find(gpu().calls.begin(), gpu().calls.end(), "scissor 1 10,20 100x50"), gpu().calls.end());
  // x = 700 lies right of the 640 pixel wide target, so the clipped viewport has no width. The
  // draw then uses the whole target as its scissor.
  const uint32_t empty[5] = {44, 700, 20, 100, 50};
  // The device holds a pointer to vp, so changing the data in place is enough for the next draw to
  // pick it up.
  std::memcpy(&vp.data, empty, sizeof empty);
  gpu().calls.clear();
  draw_box(0, 0, 10, 10, 0);
  EXPECT_NE(std::find(gpu().calls.begin(), gpu().calls.end(), "scissor 1 0,0 640x480"), gpu().calls.end());
}

// Source factors 12 and 13 each stand for a whole pair, source alpha with its inverse and the
// reverse, and override the destination state: 12 with destination 2 gives 5 and 6. Other factors
// pass through unchanged.
TEST_F(D3DTarget, BothAlphaBlendsBecomeTheirSourceAndDestinationPair) {
  const struct {
    uint32_t src, dst, want_src, want_dst;
  } cases[] = {{12, 2, 5, 6}, {13, 2, 6, 5}, {5, 6, 5, 6}, {2, 1, 2, 1}};
  for (const auto &c : cases) {
    device.render_states[D3DRENDERSTATE_SRCBLEND] = c.src;
    device.render_states[D3DRENDERSTATE_DESTBLEND] = c.dst;
    draw_box(0, 0, 10, 10, 0);
    EXPECT_EQ(gpu().draws.back().state.src_blend, c.want_src) << c.src;
    EXPECT_EQ(gpu().draws.back().state.dst_blend, c.want_dst) << c.src;
  }
}

// While the GPU holds the picture, a write-only lock marks its box and reads nothing; the
// pixels written then go onto the GPU picture as exactly their bounding box.
TEST_F(D3DTarget, AWriteOnlyLockMarksItsBoxAndCompositesOnlyWhatChanged) {
  lx_d3d_set_lock_caller([] { return 0x401000u; });  // a function of the game, no special one
  ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFF00FF00u), 0u);
  const int32_t r[4] = {10, 10, 20, 20};
  uint32_t pitch = 0;
  const uint32_t at = lock_rect(back, r, kWait | kWriteOnly, &pitch);
  // 0xF81F is the marker. The two pixels checked are opposite corners of the locked 10x10
  // rectangle, counted from its own origin.
  EXPECT_EQ(px16(at, pitch, 0, 0), 0xF81F);
  EXPECT_EQ(px16(at, pitch, 9, 9), 0xF81F);
  EXPECT_EQ(gpu().count("read_scene"), 0u);
  // Offsets count from the rectangle's corner at (10,10), so these two writes land on (12,12) and
  // (15,14) of the surface.
  set16(at, pitch, 2, 2, 0xFFFF);
  set16(at, pitch, 5, 4, 0x001F);
  ASSERT_EQ(m(back, S_UNLOCK, {0}), DD_OK);
  gpu().calls.clear();
  // Drawn far from the locked box on purpose: the draw is what triggers the compositing, and it
  // must not cover the pixels checked below.
  ASSERT_EQ(draw_box(300, 300, 310, 310, 0xFFFF0000u), 0u);
  EXPECT_EQ(gpu().count("overlay"), 1u);
  EXPECT_EQ(gpu().count("overlay 11,11 6x5"), 1u) << "the changed box 12..16 x 12..15 grown by one";
  EXPECT_EQ(gpu().at(12, 12), 0xFFFFFFFFu);
  EXPECT_EQ(gpu().at(15, 14), 0xFF0000FFu);
  EXPECT_EQ(gpu().at(13, 13), 0xFF00FF00u)
      << "marker pixels the game did not write stay as the GPU drew them";
  EXPECT_EQ(stats().composites, 1u);
}

// A device context gives no sign of whether its user will read or only write, so the surface must
// hold the real picture before the handle is given out.
TEST_F(D3DTarget, GetDCReadsTheSceneBackWhateverTheCaller) {
  ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFF0000FFu), 0u);
  lx_d3d_set_lock_caller([] { return 0x401234u; });
  const uint32_t hdc = buf(4);
  ASSERT_EQ(m(back, S_GETDC, {hdc}), DD_OK);
  EXPECT_EQ(gpu().count("read_scene"), 1u);
  EXPECT_EQ(pixel(back_slot, 320, 240), 0x001F);
  EXPECT_EQ(m(back, S_RELEASEDC, {rd(hdc)}), DD_OK);
}

TEST_F(D3DTarget, TheWaterWritersLocksAreNeverSynchronised) {
  // This slot holds the address of the water writer, which the layer compares with the caller of a
  // lock. The fixture puts the saved table back in TearDown.
  dvh_gva[126] = 0x405000;
  static uint32_t caller = 0;
  const struct {
    const char *name;
    bool water_row;
    uint32_t caller;
  } cases[] = {{"called by the water writer", false, 0x405000},
               {"after a stored water texel", true, 0x401000}};
  // Each pass starts with a draw over the full target, so the GPU holds the picture and an
  // ordinary lock would have to deal with it.
  for (const auto &c : cases) {
    ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFF00FF00u), 0u);
    caller = c.caller;
    lx_d3d_set_lock_caller([] { return caller; });
    // The second way to be recognised: the caller is an ordinary address, and only the report of a
    // stored water texel just before the lock marks it as the water writer's.
    if (c.water_row) lx_d3d_water_row();
    gpu().calls.clear();
    uint32_t pitch = 0;
    const uint32_t at = lock(back, &pitch);
    EXPECT_EQ(gpu().count("read_scene"), 0u) << c.name;
    set16(at, pitch, 1, 1, 0x1234);
    ASSERT_EQ(m(back, S_UNLOCK, {0}), DD_OK);
    ASSERT_EQ(draw_box(0, 0, 5, 5, 0xFF00FF00u), 0u);
    EXPECT_EQ(gpu().count("overlay"), 0u) << c.name << ": its unlock reports no write";
  }
}

TEST_F(D3DTarget, TheFrontSurfaceAfterAGpuFlipIsReadFromTheLastFrameOnce) {
  ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFFFF0000u), 0u);
  ASSERT_EQ(m(front, S_FLIP, {0, 0}), DD_OK);
  EXPECT_EQ(stats().gpu_frames, 1u);
  const uint32_t after_flip = attached(front, kBackBuffer);
  EXPECT_NE(lx_ddraw_surface_from(after_flip), -1);
  // After the flip the front surface stands for the frame just shown, so its pixels come from the
  // last presented frame and not from the scene being drawn.
  lock(front);
  ASSERT_EQ(m(front, S_UNLOCK, {0}), DD_OK);
  EXPECT_EQ(gpu().count("read_last"), 1u);
  EXPECT_EQ(pixel(front_slot, 3, 3), 0xF800);
  lock(front);
  ASSERT_EQ(m(front, S_UNLOCK, {0}), DD_OK);
  EXPECT_EQ(gpu().count("read_last"), 1u) << "read once";
}

TEST_F(D3DTarget, ANewRendererGenerationUploadsEveryTextureAndThePictureAgain) {
  device.textures[0] = texture_surface(8, 8);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(gpu().count("texture_create"), 1u);
  // Reading the picture into the surface now leaves a copy that outlives the renderer. Without it
  // there would be nothing to restore the picture from after the change of generation.
  lock(back);  // the CPU side is current too
  ASSERT_EQ(m(back, S_UNLOCK, {0}), DD_OK);
  // Plays a renderer that was replaced: a new generation number, and the old textures gone with
  // their owner. The layer must notice the number, as its own records still name the old textures.
  gpu().generation = 2;
  gpu().textures.clear();
  gpu().calls.clear();
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(gpu().count("texture_create"), 1u) << "the texture is made anew";
  // The upload is opaque because the whole surface is the picture here, not a set of changes among
  // marker pixels. It has to precede the draw, which covers only 8x8 pixels of it.
  const auto upload = std::find(gpu().calls.begin(), gpu().calls.end(), "overlay 0,0 640x480 opaque");
  ASSERT_NE(upload, gpu().calls.end()) << "the CPU picture goes up whole";
  EXPECT_LT(upload, std::find(gpu().calls.begin(), gpu().calls.end(), "draw"));
}

TEST_F(D3DTarget, TexturesUploadOnlyWhatChanged) {
  uint32_t face = 0;
  device.textures[0] = texture_surface(64, 64, &face);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(stats().texture_uploads, 1u);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(stats().texture_uploads, 1u) << "unchanged: nothing uploaded";
  const int32_t r[4] = {8, 8, 24, 24};
  write_pixel(face, r, 9, 9, 0xF800);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(stats().partial_uploads, 1u);
  ASSERT_EQ(gpu().updates.size(), 1u);
  // The update is the locked rectangle, x 8, y 8, width 16, height 16, although only one pixel in
  // it changed. For textures the lock's rectangle decides, not a comparison of pixels.
  EXPECT_EQ(gpu().updates[0], (std::vector<int32_t>{8, 8, 16, 16}));
  const fakegpu::Texture &t = gpu().textures.begin()->second;
  EXPECT_EQ(t.texels[9 * 64 + 9], 0xFFFF0000u);
  EXPECT_EQ(gpu().draws.back().state.texture, gpu().textures.begin()->first);

  ASSERT_EQ(m(face, RELEASE, {}), 0u);
  EXPECT_TRUE(gpu().textures.empty()) << "freeing the surface destroys its texture";
}

// The surface's bytes stay untouched throughout: its texels are palette indices, and index 0
// changes from black to red only through the palette. A check of surface writes alone would miss
// that.
TEST_F(D3DTarget, APaletteChangeUploadsTheTextureWhole) {
  const uint32_t face = surface(dd, Desc().size(8, 8).caps(kTexture).format(0x20, 8, 0, 0, 0));
  ASSERT_NE(face, 0u);
  device.textures[0] = lx_ddraw_surface_from(face);
  uint8_t colours[1024] = {};
  const uint32_t out = buf(4);
  ASSERT_EQ(m(dd, DD_CREATEPALETTE, {0x44, put(colours, 1024), out, 0}), DD_OK);
  const uint32_t palette = rd(out);
  ASSERT_EQ(m(face, S_SETPALETTE, {palette}), DD_OK);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(gpu().textures.begin()->second.texels[0], 0xFF000000u);
  const uint8_t red[4] = {255, 0, 0, 0};
  ASSERT_EQ(m(palette, 6, {0, 0, 1, put(red, 4)}), DD_OK);  // SetEntries
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(stats().texture_uploads, 2u);
  EXPECT_EQ(gpu().updates.back(), std::vector<int32_t>{}) << "whole";
  EXPECT_EQ(gpu().textures.begin()->second.texels[0], 0xFFFF0000u);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(stats().texture_uploads, 2u) << "the same palette costs nothing";
}

TEST_F(D3DTarget, ATextureChangedInFourFramesInARowLosesItsMipChain) {
  // With mipmaps on, a 64x64 texture gets 7 levels: 64, 32, 16, 8, 4, 2 and 1.
  gpu().mips = true;
  uint32_t face = 0;
  device.textures[0] = texture_surface(64, 64, &face);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(gpu().calls.back(), "draw");
  EXPECT_EQ(gpu().count("texture_create 64x64 7"), 1u);
  const int32_t r[4] = {0, 0, 16, 16};
  for (uint16_t frame = 1; frame <= 4; ++frame) {
    EXPECT_EQ(stats().dynamic_textures, 0u) << frame;
    // Advances the frame count by hand, without a flip, so that each write falls into a new frame.
    // The count of dynamic textures is still 0 at the top of the fourth pass, after three changes;
    // the fourth change tips it.
    ++stats().gpu_frames;
    write_pixel(face, r, 1, 1, frame);
    ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  }
  EXPECT_EQ(stats().dynamic_textures, 1u);
  EXPECT_EQ(gpu().count("texture_destroy"), 1u);
  EXPECT_EQ(gpu().count("texture_create 64x64 0"), 1u) << "made again without a chain";
  ++stats().gpu_frames;
  write_pixel(face, r, 1, 1, 9);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(gpu().updates.back(), (std::vector<int32_t>{0, 0, 16, 16})) << "later changes go up in boxes";
}

TEST_F(D3DTarget, AReplacementPictureIsDrawnUntilTheGameWritesTheTexture) {
  const ReplacementLevel level;
  ASSERT_GT(level.id, 0u);
  uint32_t face = 0;
  device.textures[0] = texture_surface(8, 8, &face);
  const uint32_t texture_face = lx_ddraw_surface_face(device.textures[0], 5);
  // The override is attached to the texture's face, so both the game's own writes and a load into
  // the surface can find it and cancel it.
  lx_d3d_texture_override(texture_face, int32_t(level.id));
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  // Asking the replacement cache again for the same id and variant gives the same GPU texture,
  // which makes the comparison meaningful.
  EXPECT_EQ(gpu().draws.back().state.texture, level.picture(0)) << "the opaque variant of the picture";
  EXPECT_EQ(stats().texture_uploads, 0u);
  const int32_t r[4] = {0, 0, 8, 8};
  write_pixel(face, r, 1, 1, 0xF800);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(stats().texture_uploads, 1u) << "the game's own texels";
  EXPECT_NE(gpu().draws.back().state.texture, level.picture(0));

  // Set again, because the write above has already cancelled it; otherwise the load would have
  // nothing to remove.
  lx_d3d_texture_override(texture_face, int32_t(level.id));
  lx_target_texture_loaded(device.textures[0], texture_surface(8, 8));
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_NE(gpu().draws.back().state.texture, level.picture(0)) << "a loaded texture loses its replacement";
}

// A bump-lit draw carries the lighting record and the normal map only when the texture draws
// its replacement picture and the record fits the draw.
TEST_F(D3DTarget, BumpLightingNeedsTheReplacementPictureAndAMatchingRecord) {
  const ReplacementLevel level;
  ASSERT_GT(level.id, 0u);
  device.textures[0] = texture_surface(8, 8);
  lx_d3d_texture_override(lx_ddraw_surface_face(device.textures[0], 5), int32_t(level.id));
  dvh_lit_record_t record{};
  record.normal_map_id = level.id;
  record.vertex_count = 6;
  // Only the pointer is kept, so the change of vertex_count below takes effect without another
  // call. draw_box sends 6 vertices, so 6 fits and 5 does not.
  dvh_lit_set_draw(&record);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(gpu().draws.back().state.lit, &record);
  EXPECT_EQ(gpu().draws.back().state.normal_map, level.picture(3));
  record.vertex_count = 5;
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(gpu().draws.back().state.lit, nullptr) << "a record of another polygon";
  EXPECT_EQ(gpu().draws.back().state.normal_map, 0u);
  // The record is a local of this test, so the pointer must be withdrawn before it goes out of
  // scope.
  dvh_lit_set_draw(nullptr);
}

// The draw after a sky-layer request is the game's sky polygon: the custom sky's layers take
// its place, and the next draw is ordinary. The enhanced sky marks the draws of the game's sky.
TEST_F(D3DTarget, SkyDraws) {
  // The request is used up by one draw. That draw still returns success, so the game notices
  // nothing.
  lx_d3d_sky_layers(1);
  ASSERT_EQ(draw_box(0, 0, 640, 200, 0xFF0000FFu), 0u);
  EXPECT_TRUE(gpu().draws.empty()) << "the game's sky polygon is not drawn";
  ASSERT_EQ(draw_box(0, 0, 10, 10, 0xFF0000FFu), 0u);
  EXPECT_EQ(gpu().draws.size(), 1u);
  EXPECT_EQ(gpu().draws.back().state.sky, 0u);

  const float values[5] = {1.5f, 0, 0.01f, 0.5f, 0.5f};
  lx_d3d_configure_effects(0, 1, 0);
  // Draws between begin and end are marked as sky, and the values are handed to the GPU once for
  // them. The marking needs the enhanced sky, the second setting above.
  lx_d3d_sky_begin(values);
  ASSERT_EQ(draw_box(0, 0, 10, 10, 0), 0u);
  lx_d3d_sky_end();
  EXPECT_EQ(gpu().draws.back().state.sky, 1u);
  EXPECT_EQ(gpu().count("sky_params"), 1u);
  ASSERT_EQ(draw_box(0, 0, 10, 10, 0), 0u);
  EXPECT_EQ(gpu().draws.back().state.sky, 0u) << "after the sky";
}

// Five water textures in one frame share the four wave slots, the least recently used giving way.
TEST_F(D3DTarget, WaterTexturesShareFourWaveSlots) {
  lx_d3d_configure_effects(1, 0, 0);
  device.render_states[D3DRENDERSTATE_ALPHABLENDENABLE] = 1;
  device.render_states[D3DRENDERSTATE_SRCBLEND] = 5;
  device.render_states[D3DRENDERSTATE_DESTBLEND] = 6;
  int32_t water[5];
  // The water values are stored against an address inside a source texture, and loading that
  // texture into another one carries the link over. The draws use the loaded copy, as its source
  // is never bound.
  for (int32_t &w : water) {
    const int32_t source = texture_surface(8, 8);
    lx_ddraw_view_t v;
    ASSERT_EQ(lx_ddraw_surface_view(source, &v), 1);
    fx_water_store(v.pixels + 2, 0.5f, 0.25f);
    w = texture_surface(8, 8);
    lx_target_texture_loaded(w, source);
  }
  // The first four textures fill slots 0 to 3 with one upload each. Texture 0 is then reused
  // without an upload, which leaves texture 1 the oldest, so texture 4 takes slot 1. Texture 1
  // comes back into slot 2, as texture 2 is now the oldest.
  const struct {
    int texture;
    uint32_t slot;
    uint64_t uploads;
  } steps[] = {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {3, 3, 4}, {0, 0, 4}, {4, 1, 5}, {1, 2, 6}};
  for (const auto &s : steps) {
    device.textures[0] = water[s.texture];
    ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
    EXPECT_EQ(gpu().waves_selected, s.slot) << s.texture;
    EXPECT_EQ(stats().wave_uploads, s.uploads) << s.texture;
    EXPECT_EQ(gpu().draws.back().state.water, 1u);
  }
  // The blend states stay as they were, so the missing link is the only difference from the draws
  // above.
  device.textures[0] = texture_surface(8, 8);
  ASSERT_EQ(draw_box(0, 0, 8, 8, 0), 0u);
  EXPECT_EQ(gpu().draws.back().state.water, 0u) << "a blended texture without a water link is a plain draw";
}

// The software rasteriser's lock: the polygon is read from the game's vertex array and lock
// object through the checked translation; when either cannot be read, the game's lock runs
// alone as an ordinary lock.
class RasterLock : public D3DTarget {
 protected:
  // The layer's two entry points are plain function pointers without an argument, so the static
  // functions reach the running test through this pointer.
  static RasterLock *self;
  // Plays the game's own lock: the whole back buffer, without the write-only flag. When no polygon
  // is known, the layer therefore has to read back the full picture.
  static void game_lock() {
    self->lock_calls++;
    const uint32_t desc = self->put_desc(Desc());
    EXPECT_EQ(self->m(self->back, S_LOCK, {0, desc, kWait, 0}), DD_OK);
  }
  static void game_draw() { d3d::raster_lock(); }
  int lock_calls = 0;
};
RasterLock *RasterLock::self = nullptr;

// draw_polygon runs game_draw, which enters raster_lock, which in turn runs game_lock. The count
// of 1 shows that the game's lock happens exactly once, whether or not the polygon could be read.
TEST_F(RasterLock, UnreadableGameDataLeavesTheLockToTheGame) {
  self = this;
  d3d::s_lock_lifted = game_lock;
  d3d::s_draw_lifted = game_draw;
  uint8_t vertices[3 * 40] = {};
  const float xy[3][2] = {{100, 100}, {140, 100}, {100, 130}};
  // A vertex takes 40 bytes, with x and y as floats at offset 12.
  for (int i = 0; i < 3; ++i) std::memcpy(vertices + i * 40 + 12, xy[i], 8);
  const uint32_t three = 3;
  uint32_t object[40] = {};
  // The lock object keeps its surface at byte offset 76.
  object[76 / 4] = back;
  const struct {
    const char *name;
    bool vertices_ok, count_ok, object_ok;
    uint64_t polygons;
    // The vertices span x 100 to 140 and y 100 to 130. Grown by two pixels on each side that is 98
    // to 142 and 98 to 132, hence 44x34 at 98,98.
    const char *read;
  } cases[] = {{"all readable", true, true, true, 1, "read_scene 98,98 44x34"},
               {"vertex array unreadable", false, true, true, 0, "read_scene 0,0 640x480"},
               {"vertex count unreadable", true, false, true, 0, "read_scene 0,0 640x480"},
               {"lock object unreadable", true, true, false, 0, "read_scene 0,0 640x480"}};
  for (const auto &c : cases) {
    ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFF00FF00u), 0u);  // the GPU holds the picture
    // 0x100 is an address the checked translation refuses. One item at a time is made unreadable,
    // so each has to be enough to give up the polygon.
    dvh_gva[330] = c.vertices_ok ? put(vertices, sizeof vertices) : 0x100;
    dvh_gva[335] = c.count_ok ? put(&three, 4) : 0x100;
    g_ecx = c.object_ok ? put(object, sizeof object) : 0x100;
    g_alias_entry = 0;
    const uint64_t polygons = stats().software_polygons;
    gpu().calls.clear();
    lock_calls = 0;
    d3d::draw_polygon();
    EXPECT_EQ(lock_calls, 1) << c.name;
    EXPECT_EQ(stats().software_polygons - polygons, c.polygons) << c.name;
    EXPECT_EQ(gpu().count("read_scene"), 1u) << c.name;
    EXPECT_EQ(gpu().count(c.read), 1u) << c.name << ": a blending polygon reads its own box, a lock all";
    ASSERT_EQ(m(back, S_UNLOCK, {0}), DD_OK);
  }
}

}  // namespace

namespace {

// Two polygons of one rasteriser lock that touch the same 32 x 32 tile: the tile is marked once
// (what the first polygon stored stays), and the unlock brings exactly the polygons' boxes over.
TEST_F(D3DTarget, PolygonsOfOneLockMarkEachTileOnce) {
  ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFF00FF00u), 0u);
  // Both boxes lie within x and y 32 to 64, which is one tile. Pixel (100,100), checked below,
  // belongs to another.
  const d3dt_box_t first = {40, 40, 50, 50}, second = {52, 44, 60, 56};
  // The polygon is announced before the lock, so the lock can prepare just the tiles it touches.
  // The last argument 0 says that it stores its pixels without blending.
  lx_d3d_cpu_polygon(back, &first, 0, 0);
  uint32_t pitch = 0;
  const uint32_t at = lock(back, &pitch);
  lx_d3d_cpu_polygon_done();
  EXPECT_EQ(gpu().count("read_scene"), 0u) << "a storing polygon reads nothing back";
  EXPECT_EQ(px16(at, pitch, 45, 45), 0xF81F) << "its tile is marked";
  EXPECT_EQ(px16(at, pitch, 100, 100), 0x0000) << "other tiles are left alone";
  set16(at, pitch, 45, 45, 0x001F);
  // Announced while the surface is still locked. Marking the tile again here would wipe out the
  // pixel stored at (45,45) before the unlock could find it.
  lx_d3d_cpu_polygon(back, &second, 0, 0);
  EXPECT_EQ(px16(at, pitch, 45, 45), 0x001F) << "the same tile is not marked again";
  set16(at, pitch, 55, 50, 0x001F);
  ASSERT_EQ(m(back, S_UNLOCK, {0}), DD_OK);
  EXPECT_EQ(stats().software_polygons, 2u);
  gpu().calls.clear();
  ASSERT_EQ(draw_box(600, 400, 610, 410, 0xFF00FF00u), 0u);
  EXPECT_EQ(gpu().count("overlay"), 2u) << "one per polygon box";
  EXPECT_EQ(gpu().at(45, 45), 0xFF0000FFu);
  EXPECT_EQ(gpu().at(55, 50), 0xFF0000FFu);
  EXPECT_EQ(gpu().at(47, 47), 0xFF00FF00u) << "marker pixels stay the GPU's";
}

}  // namespace

namespace {

// On the UK 1.0.116 edition a polygon from one of the game's store-only functions never reads
// back; the same polygon from another caller reads back its own box alone.
TEST_F(D3DTarget, OnlyBlendingPolygonsReadTheirBoxBack) {
  char message[256];
  // The layer knows the store-only functions by their addresses, which belong to one edition, so
  // that edition has to be active for 0x57C980 to be recognised.
  ASSERT_EQ(dvh_profile_activate(dvh_game_version_by_id("en-116"), message, sizeof message), 1) << message;
  ASSERT_EQ(dvh_active_lift(), 0);
  static uint32_t caller = 0;
  lx_d3d_set_lock_caller([] { return caller; });
  const struct {
    uint32_t caller;
    const char *read;
  } cases[] = {{0x57C980u, nullptr}, {0x401000u, "read_scene 38,38 14x14"}};
  // All of the box is inside one tile. It is read exactly as given, 52 - 38 = 14 pixels each way,
  // without the growth seen where the layer works out the box from vertices.
  const d3dt_box_t box = {38, 38, 52, 52};
  for (const auto &c : cases) {
    ASSERT_EQ(draw_box(0, 0, 640, 480, 0xFF00FF00u), 0u);
    caller = c.caller;
    gpu().calls.clear();
    // The last argument 1 announces a polygon that may blend, so the caller's address alone
    // decides between the two cases.
    lx_d3d_cpu_polygon(back, &box, 0, 1);
    lock(back);
    lx_d3d_cpu_polygon_done();
    EXPECT_EQ(gpu().count("read_scene"), c.read ? 1u : 0u) << std::hex << c.caller;
    if (c.read) {
      EXPECT_EQ(gpu().count(c.read), 1u) << std::hex << c.caller;
    }
    EXPECT_EQ(pixel(back_slot, 45, 45), c.read ? 0x07E0 : 0xF81F) << "the GPU's pixel, or the marker";
    ASSERT_EQ(m(back, S_UNLOCK, {0}), DD_OK);
  }
  // Takes the edition's profile away again, so that later tests do not run with its addresses.
  dvh_profile_reset();
}

}  // namespace
