// Widescreen and field of view, and the terrain update replacement, over the real runtime.
#include "widescreen.h"

#include <cmath>

#include "ce_gameplay.h"
#include "fixes_fixture.h"
#include "terrain_quality.h"

namespace fixes_test {
namespace {

// The tangent of 85 degrees, the ceiling these tests expect for half the field of view before any
// widening.
constexpr double kTan85 = 11.430052302761348;
const double kGameTan = std::tan(37.5 * M_PI / 180.0);  // 75 degrees across the 4:3 view

// The helpers work on the tangent of half the horizontal angle. Asking for 75 degrees returns the
// given tangent, since 75 is the game's own angle; asking for 90 with the game's tangent gives tan
// 45 = 1.
TEST(FovHelpers, TangentsWideningAndDegrees) {
  EXPECT_DOUBLE_EQ(fov_tan_half(75, kGameTan), kGameTan) << "the game's own field of view passes through";
  EXPECT_NEAR(fov_tan_half(90, kGameTan), 1.0, 1e-12);
  EXPECT_NEAR(fov_tan_half(60, kGameTan), std::tan(30 * M_PI / 180), 1e-12);
  // Scaling the half angle fits this result: atan 5 is 78.7 degrees, times 110/75 is 115, past the
  // ceiling. Scaling the tangent by tan 55 / tan 37.5 would give only about 9.3 and not reach it.
  EXPECT_DOUBLE_EQ(fov_tan_half(110, 5.0), kTan85) << "a wide tan at 110 stays under 85 degrees";
  EXPECT_LE(fov_tan_half(110, 2.0), kTan85);
  // A tangent that is no usable angle comes back as it went in. NaN has its own check below
  // because it never compares equal to itself.
  for (const double t : {0.0, -1.0, double(INFINITY)}) EXPECT_EQ(fov_tan_half(90, t), t) << t;
  EXPECT_TRUE(std::isnan(fov_tan_half(90, double(NAN))));
  EXPECT_EQ(fov_tan_half(0, 0.5), 0.5);

  // The factor is the picture's aspect over 4:3: 1920/1080 is 1.7778, and divided by 1.3333 that
  // is 1.3333. It does not fall below 1, and sizes that give no finite ratio also yield 1.
  EXPECT_NEAR(fov_hor_plus(1920, 1080), 4.0 / 3.0, 1e-12);
  EXPECT_NEAR(fov_hor_plus(1280, 540), 16.0 / 9.0, 1e-12);
  EXPECT_EQ(fov_hor_plus(640, 480), 1.0);
  EXPECT_EQ(fov_hor_plus(480, 640), 1.0) << "narrower than 4:3";
  EXPECT_EQ(fov_hor_plus(0, 480), 1.0);
  EXPECT_EQ(fov_hor_plus(640, 1e-320), 1.0) << "not finite";

  EXPECT_NEAR(fov_horizontal_degrees(1.0, 4, 3), 90.0, 1e-9);
  // The tangent passed in belongs to the 4:3 view, so 16:9 multiplies it by 4/3 before it is
  // turned back into degrees, about 106.3. The vertical angle divides it by 4/3 instead, about
  // 73.7.
  EXPECT_NEAR(fov_horizontal_degrees(1.0, 16, 9), 2 * std::atan(4.0 / 3.0) * 180 / M_PI, 1e-9);
  EXPECT_NEAR(fov_vertical_degrees(1.0), 2 * std::atan(0.75) * 180 / M_PI, 1e-9);
}

class Widescreen : public FixesFixture {
 protected:
  uint32_t camera() { return base + 0x9000; }
  // Makes camera() the world's main camera with this view. The record at base + 0x8100 links the
  // two; clearing its word at 0x14 leaves the world without a main camera, which a later test
  // uses.
  void scene(const rec::View &view) {
    rec::main_camera(dvh_gva[FIXES_SLOT_WORLD], base + 0x8100, camera(), view);
  }
};

TEST_F(Widescreen, TheMainCameraTakesTheFieldOfViewAndHorPlus) {
  const struct {
    int32_t aspect, fov;
    float width, height;
    double factor;  // the horizontal widening
    bool copied;
  } cases[] = {
      {0, 75, 640, 480, 1.0, false},  // passes through untouched
      {1, 75, 1024, 576, 4.0 / 3.0, true}, {1, 90, 1024, 576, 4.0 / 3.0, true},
      {0, 90, 640, 480, 1.0, true},        {3, 110, 1280, 540, 16.0 / 9.0, true},
      {0, 90, 1024, 576, 1.0, true},  // 4:3 chosen: no widening however wide the picture
  };
  for (const auto &c : cases) {
    // The registry starts over for each case, so the camera function is unhooked when the next
    // aspect is installed on it.
    lx_overrides_reset();
    lx_overrides_set_registry(&registry);
    ASSERT_EQ(guest_overrides_enable(), 1);
    widescreen_set_fov(c.fov);
    ASSERT_EQ(widescreen_install_camera(c.aspect), 1);
    // The last value is the zoom. At 2 it halves the tangent that widescreen_view_tan_half_height
    // reports, while widescreen_tan_half_height leaves it out.
    const rec::View view{c.width, c.height, float(kGameTan), 4.0f / 3.0f, 2.0f};
    scene(view);
    const uint32_t record = base + 0xA000;
    rec::properties(record, view);
    invoke(fn_address(FIXES_SLOT_CAMERA_SET), {record}, camera());
    // For 90 degrees at 1024x576 with aspect 1 this is 4/3 * 1 = 1.3333. The tolerance allows for
    // the camera's tangent being a float.
    const double want = c.factor * fov_tan_half(c.fov, kGameTan);
    EXPECT_NEAR(g_seen.camera_tan, want, 1e-5) << c.aspect << " " << c.fov;
    EXPECT_FLOAT_EQ(g_seen.camera_aspect, c.factor > 1 ? c.width / c.height : 4.0f / 3.0f) << c.aspect;
    // The 85 degree ceiling holds for the tangent before widening, so the factor is divided out
    // first.
    EXPECT_LE(g_seen.camera_tan / c.factor, kTan85);
    // The record is the game's again; the camera keeps the game's own tan and aspect.
    EXPECT_FLOAT_EQ(rec::get_float(record + 0x48), float(kGameTan));
    EXPECT_FLOAT_EQ(rec::get_float(camera() + 0xBC), float(kGameTan));
    EXPECT_FLOAT_EQ(rec::get_float(camera() + 0xC0), 4.0f / 3.0f);
    // The vertical view is the 4:3 view of the chosen field of view.
    const double vertical = fov_tan_half(c.fov, kGameTan) / (4.0 / 3.0);
    EXPECT_NEAR(widescreen_tan_half_height(), vertical, 1e-5) << c.aspect << " " << c.fov;
    EXPECT_NEAR(widescreen_view_tan_half_height(), vertical / 2, 1e-5) << "divided by the zoom";
  }
  // The log runs on through all the cases, so these counts are totals: aspect 1 is installed twice
  // and aspect 3 once.
  EXPECT_EQ(lines_with("[widescreen] 16:9: Hor+ (vertical view of the 4:3 original, horizontal x1.3333)"), 2);
  EXPECT_EQ(lines_with("[widescreen] 21:9: Hor+ (vertical view of the 4:3 original, horizontal x1.7778)"), 1);
  EXPECT_EQ(lines_with("field of view 110 (degrees across the 4:3 view; the game's own is 75)"), 1);
  EXPECT_EQ(lines_with(
                "main camera 1024x576 (far 2000): field of view 90, horizontal x1.3333, tan 0.7673 -> 1.3333 "
                "(106.3 x 73.7 degrees)"),
            1);
  EXPECT_EQ(lines_with("main camera 640x480 (far 2000): field of view 75"), 0)
      << "nothing changed, nothing said";
}

TEST_F(Widescreen, TheCopyIsInScratchAndOtherCamerasPassThrough) {
  widescreen_set_fov(90);
  ASSERT_EQ(widescreen_install_camera(1), 1);
  const rec::View view{1024, 576, float(kGameTan)};
  scene(view);
  const uint32_t record = base + 0xA000, other = base + 0xC800;
  rec::properties(record, view);
  // The record the game's function receives is the host's scratch copy.
  invoke(fn_address(FIXES_SLOT_CAMERA_SET), {record}, camera());
  EXPECT_NE(g_seen.camera_tan, float(kGameTan));
  // The check relies on this call giving the block the copy was written to. The tangents are
  // compared as raw 32-bit words, so they must agree bit for bit.
  const uint32_t scratch = guest_scratch(0, 88);
  EXPECT_EQ(vz_rd32(camera() + 0x200), vz_rd32(scratch + 0x48)) << "the function saw the scratch copy";

  // Another camera with another view, and an alias entry: the game's values as they are.
  rec::properties(record, rec::View{320, 200, 0.5f});
  invoke(fn_address(FIXES_SLOT_CAMERA_SET), {record}, other);
  EXPECT_FLOAT_EQ(g_seen.camera_tan, 0.5f);
  // The matching view is put back first, so that only the alias entry can explain why the tangent
  // stays the game's.
  rec::properties(record, view);
  g_alias_entry = fn_address(FIXES_SLOT_CAMERA_SET) + 0x10;
  invoke(fn_address(FIXES_SLOT_CAMERA_SET), {record}, camera());
  g_alias_entry = 0;
  EXPECT_FLOAT_EQ(g_seen.camera_tan, float(kGameTan));
  // Another camera with the main camera's view is widened too (the game's copies of it).
  rec::properties(record, view);
  invoke(fn_address(FIXES_SLOT_CAMERA_SET), {record}, other);
  EXPECT_NEAR(g_seen.camera_tan, 4.0 / 3.0, 1e-5);
}

TEST_F(Widescreen, ANewFieldOfViewIsAppliedAtTheNextFrame) {
  widescreen_set_fov(75);
  ASSERT_EQ(widescreen_install_camera(0), 1);
  scene(rec::View{640, 480, float(kGameTan)});
  in_guest(widescreen_apply_fov);  // whatever an earlier change left pending
  // Zeroed only after the draining call, which may itself have set a camera; from here on the
  // counter shows this test's own changes.
  g_seen.cameras = 0;
  in_guest(widescreen_apply_fov);
  EXPECT_EQ(g_seen.cameras, 0u) << "nothing pending";
  widescreen_set_fov(100);
  in_guest(widescreen_apply_fov);
  EXPECT_EQ(g_seen.cameras, 1u);
  // Aspect 0 adds no widening, so the expected value is plainly tan 50, about 1.1918.
  EXPECT_NEAR(g_seen.camera_tan, fov_tan_half(100, kGameTan), 1e-5);
  in_guest(widescreen_apply_fov);
  EXPECT_EQ(g_seen.cameras, 1u) << "applied once";
  widescreen_set_fov(100);
  in_guest(widescreen_apply_fov);
  EXPECT_EQ(g_seen.cameras, 1u) << "the same value is no change";
  // Without a main camera the change is dropped.
  widescreen_set_fov(80);
  vz_wr32(base + 0x8100 + 0x14, 0);
  in_guest(widescreen_apply_fov);
  EXPECT_EQ(g_seen.cameras, 1u);
  EXPECT_EQ(widescreen_tan_half_height(), 0.0f);
}

TEST_F(Widescreen, TheTerrainUpdateChecksTheRampFirst) {
  const uint32_t terrain = dvh_gva[FIXES_SLOT_TERRAIN], record = base + 0x4100;
  scene_options_configure(1, 1);
  ASSERT_EQ(terrain_quality_install(), 1);
  rec::terrain_ramp(terrain, record, base + 0x20000, rec::Ramp{});
  const float scale = rec::get_float(record + 0x1C);
  // The alias call has to come first: it must leave the scale as written, so that the change after
  // the normal call can be put down to the replacement.
  g_alias_entry = fn_address(FIXES_SLOT_TERRAIN_UPDATE) + 0x10;
  invoke(fn_address(FIXES_SLOT_TERRAIN_UPDATE), {}, base + 0x4800);
  g_alias_entry = 0;
  EXPECT_EQ(g_seen.terrain, 1u);
  EXPECT_EQ(rec::get_float(record + 0x1C), scale) << "through an alias entry only the game's update";
  invoke(fn_address(FIXES_SLOT_TERRAIN_UPDATE), {}, base + 0x4800);
  EXPECT_EQ(g_seen.terrain, 2u);
  EXPECT_NE(rec::get_float(record + 0x1C), scale) << "the ramp's dark entry is reserved before the update";
  // A second install is refused without a word; the game's update stays replaced once.
  EXPECT_EQ(terrain_quality_install(), 0);
  EXPECT_EQ(lines_with("warning"), 0);
}

}  // namespace
}  // namespace fixes_test
