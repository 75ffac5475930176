// The Direct3D hooks over the runtime: translated stand-in bodies at the game functions the
// hooks replace, listed in a test registry; what install replaces and warns about, the effects
// line, the fog-colour source and its removal; a custom level's sky layers drawn through the
// fake GPU operations and its replacement pictures' texture cache.
#include "d3d_hooks.h"

#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "d3d_target_internal.h"
#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_picture.h"
#include "dvh_temp_folder.h"
#include "dvh_texhw.h"
#include "fixes_slots.h"
#include "guest_overrides.h"
#include "ht_thunk.h"
#include "log_capture.h"
#include "optional_overrides.h"
#include "replacement_level.h"

namespace d3dtest {
namespace {

constexpr uint32_t fn_address(uint32_t slot) {
  return 0x00420000u + slot * 0x100u;
}

// The replaced game functions in registry (address) order.
enum {
  kRasterLock,
  kSkyDraw,
  kUpload,
  kPolygonDraw,
  kStore131,
  kStore132,
  kStore133,
  kStore134,
  kStore135,
  kWaterRows,
  kHooked
};
constexpr uint32_t kHookedSlots[kHooked] = {103, 120, 128, 130, 131, 132, 133, 134, 135, 146};
lx_native_fn g_slots[kHooked];
uint32_t g_calls[kHooked];
// What a game function does while it runs (the sky draw's own draws), with its ecx.
void (*g_during[kHooked])(uint32_t self);

template <int I>
void body() {
  GUEST_BEGIN(fn_address(kHookedSlots[I]));
  ++g_calls[I];
  if (g_during[I]) g_during[I](ecx);
  GUEST_RET(0);
}
template <int I>
void entry() {
  g_slots[I]();
}
constexpr lx_native_fn kBodies[kHooked] = {body<0>, body<1>, body<2>, body<3>, body<4>,
                                           body<5>, body<6>, body<7>, body<8>, body<9>};
const lx_dispatch_row_t k_hook_rows[kHooked] = {
    {fn_address(103), 0, entry<0>}, {fn_address(120), 0, entry<1>}, {fn_address(128), 0, entry<2>},
    {fn_address(130), 0, entry<3>}, {fn_address(131), 0, entry<4>}, {fn_address(132), 0, entry<5>},
    {fn_address(133), 0, entry<6>}, {fn_address(134), 0, entry<7>}, {fn_address(135), 0, entry<8>},
    {fn_address(146), 0, entry<9>}};

class D3DHooks : public D3D {
 protected:
  void SetUp() override {
    D3D::SetUp();
    lx_spine_add_table(k_hook_rows, kHooked);
    std::memset(g_calls, 0, sizeof g_calls);
    std::memset(g_during, 0, sizeof g_during);
    ASSERT_EQ(enable_optional_overrides(entries, g_slots, kBodies, kHookedSlots, fn_address, registry), 1);
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    for (uint32_t slot : kHookedSlots) dvh_gva[slot] = fn_address(slot);
    dvh_config_defaults(&settings);
  }
  void TearDown() override {
    lx_d3d_guest_remove();
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    D3D::TearDown();
  }
  // Calls a game function with the given this and stack words; the stand-in bodies pop none.
  uint32_t call_game(uint32_t slot, uint32_t self, std::initializer_list<uint32_t> args = {}) {
    call_t c{};
    c.va = fn_address(slot);
    c.convention = args.size() ? LX_CDECL : LX_THISCALL;
    c.this_value = self;
    for (uint32_t a : args) c.args[c.count++] = a;
    EXPECT_EQ(GuestFixture::call(c), 0) << lx_diag()->message;
    return c.eax;
  }
  // 1 while the slot's function is replaced.
  bool replaced(int which) { return entries[which].state == 1; }

  override_entry_t entries[kHooked];
  override_registry_t registry{};
  dvh_config_t settings{};
};

TEST_F(D3DHooks, WithoutTheHardwareRendererInstallChangesNothing) {
  LogCapture log;
  lx_d3d_set_gpu(nullptr);
  lx_d3d_guest_install(&settings);
  for (int i = 0; i < kHooked; ++i) EXPECT_FALSE(replaced(i)) << kHookedSlots[i];
  EXPECT_EQ(log.text(), "");
}

// Which slots the edition lacks, and what install then replaces and warns about.
TEST_F(D3DHooks, InstallReplacesWhatTheEditionListsAndWarnsForTheRest) {
  const char *water = "warning: the water's rows could not be hooked: water refraction is not available";
  const char *sky = "warning: the sky's Direct3D draw could not be hooked: Enhanced sky is not available";
  const char *polygons =
      "warning: the game's software polygons could not be hooked: each one reads the whole screen back";
  struct Case {
    std::vector<uint32_t> missing;
    std::vector<const char *> warnings;
    std::vector<int> kept;  // functions left as they are, beside the absent ones
  } cases[] = {
      {{}, {}, {kUpload}},
      {{146, 120}, {water, sky}, {kUpload}},
      {{103}, {polygons}, {kUpload, kStore131, kStore132, kStore133, kStore134, kStore135}},
      {{130}, {polygons}, {kUpload, kRasterLock, kStore131, kStore132, kStore133, kStore134, kStore135}},
  };
  for (const Case &c : cases) {
    lx_overrides_reset();
    ASSERT_EQ(enable_optional_overrides(entries, g_slots, kBodies, kHookedSlots, fn_address, registry), 1);
    for (uint32_t slot : kHookedSlots) dvh_gva[slot] = fn_address(slot);
    for (uint32_t slot : c.missing) dvh_gva[slot] = 0;
    LogCapture log;
    lx_d3d_guest_install(&settings);
    for (const char *w : c.warnings) EXPECT_EQ(log.count(w), 1) << w;
    EXPECT_EQ(log.count("warning:"), int(c.warnings.size())) << log.text();
    for (int i = 0; i < kHooked; ++i) {
      bool absent = false, kept = false;
      for (uint32_t slot : c.missing) absent |= slot == kHookedSlots[i];
      for (int k : c.kept) kept |= k == i;
      EXPECT_EQ(replaced(i), !absent && !kept) << "slot " << kHookedSlots[i];
    }
    lx_override_counts_t counts;
    lx_overrides_counts(&counts);
    EXPECT_EQ(counts.refusals, 0u) << "a function the edition lacks is not asked for";
  }
}

TEST_F(D3DHooks, EffectsLineNamesEachSetting) {
  const struct {
    int32_t water, sky;
    const char *line;
  } cases[] = {{0, 0, "water refraction: off, enhanced sky: off (Vulkan)"},
               {1, 0, "water refraction: on, enhanced sky: off (Vulkan)"},
               {0, 1, "water refraction: off, enhanced sky: on (Vulkan)"}};
  for (const auto &c : cases) {
    settings.water_refraction = c.water;
    settings.enhanced_sky = c.sky;
    LogCapture log;
    lx_d3d_guest_install(&settings);
    EXPECT_EQ(log.count(c.line), 1) << log.text();
  }
}

TEST_F(D3DHooks, TheGamesFogColourReachesEachSceneUntilRemove) {
  const uint32_t fog = buf(16);
  wr(fog, 0x00204060);
  dvh_gva[FIXES_SLOT_FOG_COLOR] = fog;
  scene_objects();
  device = create_device(back);
  lx_d3d_guest_install(&settings);
  ASSERT_EQ(m(device, DV_BEGINSCENE, {}), DD_OK);
  EXPECT_EQ(render_state(34), 0xFF204060u);
  ASSERT_EQ(m(device, DV_ENDSCENE, {}), DD_OK);
  lx_d3d_guest_remove();
  wr(fog, 0x00111111);
  ASSERT_EQ(m(device, DV_BEGINSCENE, {}), DD_OK);
  EXPECT_EQ(render_state(34), 0xFF204060u) << "no source after remove";
}

// The game's sky draw runs with the five sky values captured for the enhanced sky: its draws
// carry them; a sky object that cannot be read leaves the game's draw alone.
TEST_F(D3DHooks, TheSkyDrawCarriesTheCapturedValuesToItsDraws) {
  scene_objects();
  device = create_device(back);
  ASSERT_EQ(m(device, DV_BEGINSCENE, {}), DD_OK);
  static lx_d3d_device_t *record;
  static uint32_t triangle;
  record = static_cast<lx_d3d_device_t *>(ht_object_host(device));
  const std::vector<TLVertex> tri = {
      {0, 0, 0, 1, 0, 0, 0, 0}, {9, 0, 0, 1, 0, 0, 0, 0}, {0, 9, 0, 1, 0, 0, 0, 0}};
  triangle = put_vertices(tri);
  g_during[kSkyDraw] = [](uint32_t) { lx_target_draw(record, 4, 0x1C4, triangle, 3, nullptr, 0); };
  const uint32_t camera = buf(12), sky = buf(128);
  const float position[3] = {1000.0f, 2000.0f, 300.0f};
  std::memcpy(gm_ptr(camera, 12), position, 12);
  const float fields[][2] = {{44, 0.25f}, {48, 0.5f}, {68, 500.0f}, {72, 0.125f}, {76, -0.5f}};
  for (const auto &f : fields) std::memcpy(gm_ptr(sky + uint32_t(f[0]), 4), &f[1], 4);
  dvh_gva[323] = camera;
  lx_d3d_guest_install(&settings);

  call_game(120, sky);
  EXPECT_EQ(g_calls[kSkyDraw], 1u);
  ASSERT_EQ(fakegpu::gpu().draws.size(), 1u);
  EXPECT_EQ(fakegpu::gpu().draws[0].state.sky, 1u);
  EXPECT_EQ(fakegpu::gpu().count("sky_params"), 1u);
  const float k = 0.0001f;
  const float want[5] = {1000.0f * k + 1.5f + 0.125f, 2000.0f * k - 0.5f, (500.0f - 300.0f) * k, 0.5f, 0.25f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d3d::s_hooks.sky[i], want[i]) << i;
  EXPECT_EQ(d3d::s_hooks.sky_drawing, 0u) << "only while the game's sky draw runs";

  // A sky object whose fields cannot be read: the game's draw runs alone.
  call_game(120, 0);
  EXPECT_EQ(g_calls[kSkyDraw], 2u);
  ASSERT_EQ(fakegpu::gpu().draws.size(), 2u);
  EXPECT_EQ(fakegpu::gpu().draws[1].state.sky, 0u);
}

// With a custom level that needs replacement textures, the polygon upload is replaced: the
// game's upload runs with its arguments, then its polygons are tagged.
TEST_F(D3DHooks, TheUploadIsReplacedOnlyForLevelsWithReplacementTextures) {
  lx_d3d_guest_install(&settings);
  EXPECT_FALSE(replaced(kUpload));
  TempFolder root("dvh-d3d-upload");
  ASSERT_TRUE(activate_level(root, 0xFF336699u));
  lx_overrides_reset();
  ASSERT_EQ(enable_optional_overrides(entries, g_slots, kBodies, kHookedSlots, fn_address, registry), 1);
  lx_d3d_guest_install(&settings);
  EXPECT_TRUE(replaced(kUpload));
  call_game(128, 0, {0, 0});
  EXPECT_EQ(g_calls[kUpload], 1u) << "the game's upload ran";
  dvh_custom_level_deactivate();
}

// One layer of a custom sky through the draw callback: blend by kind, texture made once per
// GPU generation, vertices scaled.
TEST_F(D3DHooks, SkyLayersBlendByKindAndKeepTheirTextureForAGeneration) {
  scene_objects();
  device = create_device(back);
  const lx_d3d_device_t *record = static_cast<const lx_d3d_device_t *>(ht_object_host(device));
  ASSERT_NE(record, nullptr);
  d3d::sky_context_t context{&fakegpu::k_fake_ops, const_cast<lx_d3d_device_t *>(record), {2.0f, 0.5f}};
  uint8_t texels[4 * 4 * 4] = {};
  dvh_picture picture{4, 4, 1, 1, texels, sizeof texels};
  void *cache = nullptr;
  const dvh_vk_vertex_t vertices[3] = {{10, 20, 1, 1, 0xFFFFFFFFu, 0, 0, 0},
                                       {30, 20, 1, 1, 0xFFFFFFFFu, 0, 1, 0},
                                       {10, 40, 1, 1, 0xFFFFFFFFu, 0, 0, 1}};
  const struct {
    int32_t blend;
    uint32_t enable, src, dst;
  } kinds[] = {{0, 0, 2, 1}, {1, 1, 5, 6}, {2, 1, 5, 2}};
  for (const auto &k : kinds) {
    dvh_sky_pass_t pass{k.blend, 1, 1, 0, 0};
    const dvh_sky_draw_t layer{&pass, &picture, &cache, vertices, 3};
    fakegpu::gpu().draws.clear();
    d3d::sky_layer(&context, &layer);
    ASSERT_EQ(fakegpu::gpu().draws.size(), 1u) << k.blend;
    const fakegpu::Draw &d = fakegpu::gpu().draws[0];
    EXPECT_EQ(d.state.blend_enable, k.enable) << k.blend;
    EXPECT_EQ(d.state.alpha_test, k.enable) << k.blend;
    EXPECT_EQ(d.state.src_blend, k.src) << k.blend;
    EXPECT_EQ(d.state.dst_blend, k.dst) << k.blend;
    EXPECT_EQ(d.state.address_u, 1u);
    EXPECT_EQ(d.state.address_v, 3u);
    EXPECT_EQ(d.state.texture_blend, 4u);
    EXPECT_EQ(d.state.fog_enable, 1u);
    EXPECT_EQ(d.state.textured, 1u);
    EXPECT_EQ(d.primitive, 4u);
    EXPECT_EQ(d.vertices[1].x, 60.0f);
    EXPECT_EQ(d.vertices[2].y, 20.0f);
  }
  EXPECT_EQ(fakegpu::gpu().count("texture_create"), 1u) << "one texture for the layer";
  const uint64_t first = fakegpu::gpu().draws[0].state.texture;
  EXPECT_EQ(fakegpu::gpu().textures[first].desc.format, 10u);

  // A new GPU generation: the texture is made again; the old one is not destroyed (it is gone).
  ++fakegpu::gpu().generation;
  dvh_sky_pass_t doubled{1, 0, 0, 0, 1};
  const dvh_sky_draw_t layer{&doubled, &picture, &cache, vertices, 3};
  fakegpu::gpu().draws.clear();
  d3d::sky_layer(&context, &layer);
  EXPECT_EQ(fakegpu::gpu().count("texture_create"), 2u);
  ASSERT_EQ(fakegpu::gpu().draws.size(), 1u);
  EXPECT_EQ(fakegpu::gpu().draws[0].state.texture_blend, 16u);
  EXPECT_NE(fakegpu::gpu().draws[0].state.texture, first);

  // A colour-only layer draws untextured.
  const dvh_sky_draw_t dome{&doubled, nullptr, nullptr, vertices, 3};
  fakegpu::gpu().draws.clear();
  d3d::sky_layer(&context, &dome);
  ASSERT_EQ(fakegpu::gpu().draws.size(), 1u);
  EXPECT_EQ(fakegpu::gpu().draws[0].state.textured, 0u);

  lx_d3d_sky_free(cache);
  EXPECT_EQ(fakegpu::gpu().count("texture_destroy"), 1u);
}

// Replacement pictures of an active custom level become GPU textures once, and go when the
// replacement table's generation changes.
TEST_F(D3DHooks, ReplacementPicturesAreCachedPerTableGeneration) {
  TempFolder root("dvh-d3d-pictures");
  ASSERT_TRUE(activate_level(root, 0xFF336699u));
  const int32_t id = wall_picture();
  ASSERT_GT(id, 0);

  const lx_gpu_ops_t *ops = &fakegpu::k_fake_ops;
  for (uint32_t bad : {0u, 2049u}) EXPECT_EQ(d3d::override_picture(ops, bad, 0, 0), 0u) << bad;
  const uint64_t texture = d3d::override_picture(ops, uint32_t(id), 0, 0);
  ASSERT_NE(texture, 0u);
  const dvh_vk_texture_desc_t &desc = fakegpu::gpu().textures[texture].desc;
  EXPECT_EQ(desc.format, 10u);
  EXPECT_EQ(desc.width, 2u);
  EXPECT_EQ(desc.pitch, 8u);
  EXPECT_EQ(desc.own_image, 0u);
  EXPECT_EQ(desc.has_alpha, 0u);
  EXPECT_EQ(d3d::override_picture(ops, uint32_t(id), 0, 0), texture);
  EXPECT_EQ(fakegpu::gpu().count("texture_create"), 1u);

  // The level changed: the old texture goes at the next lookup and the picture is made anew.
  dvh_texhw_reset();
  ASSERT_EQ(wall_picture(), id);
  const uint64_t again = d3d::override_picture(ops, uint32_t(id), 0, 0);
  EXPECT_EQ(fakegpu::gpu().count("texture_destroy"), 1u);
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, texture);
  // A GPU that lost the texture makes it again.
  fakegpu::gpu().textures.erase(again);
  EXPECT_NE(d3d::override_picture(ops, uint32_t(id), 0, 0), again);
  dvh_custom_level_deactivate();
  dvh_texhw_reset();
}

}  // namespace
}  // namespace d3dtest
