// The renderer's pure decisions, one table each.
#include <gtest/gtest.h>

#include <string>

#include "dvh_vk_policy.h"

// Result codes are matched by exact value, and a code without a name of its own, such as 42, falls
// back to "VK_RESULT_UNKNOWN" instead of a null or empty string, so a log line can print the
// result unchecked.
TEST(VkPolicy, ResultAndKindNames) {
  const struct {
    int result;
    const char *name;
  } results[] = {{0, "VK_SUCCESS"},
                 {5, "VK_INCOMPLETE"},
                 {-4, "VK_ERROR_DEVICE_LOST"},
                 {-10, "VK_ERROR_TOO_MANY_OBJECTS"},
                 {-12, "VK_ERROR_FRAGMENTED_POOL"},
                 {-13, "VK_RESULT_UNKNOWN"},
                 {1000001003, "VK_SUBOPTIMAL_KHR"},
                 {-1000001004, "VK_ERROR_OUT_OF_DATE_KHR"},
                 {-1000000000, "VK_ERROR_SURFACE_LOST_KHR"},
                 {-1000003001, "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR"},
                 {42, "VK_RESULT_UNKNOWN"}};
  for (const auto &r : results)
    EXPECT_STREQ(dvh_vk_result_str(static_cast<VkResult>(r.result)), r.name) << r.result;
  // The index is the VkPhysicalDeviceType value, 0 to 4. Index 5 lies past the last type in the
  // table and must read "other", the same as 0.
  const char *kinds[] = {"other", "integrated", "discrete", "virtual", "cpu", "other"};
  for (uint32_t t = 0; t < 6; ++t) EXPECT_STREQ(dvh_vk_device_type_str(t), kinds[t]) << t;
}

// The vendor id picks how the 32-bit version is unpacked. For 0x10DE the fields are 10, 8, 8 and 6
// bits wide, so 535 sits at bit 22, 104 at bit 14, 5 at bit 6 and 3 at bit 0. The other vendors
// here use Vulkan's own packing and print three fields.
TEST(VkPolicy, DriverVersionTextByVendor) {
  const struct {
    uint32_t vendor, version;
    const char *text;
  } rows[] = {
      {0x10DE, (535u << 22) | (104u << 14) | (5u << 6) | 3u, "535.104.5.3"},
      {0x1002, VK_MAKE_API_VERSION(0, 2, 0, 279), "2.0.279"},
      {0x10005, VK_MAKE_API_VERSION(0, 23, 2, 1), "23.2.1"},
      // Bit 29 set: the three-field form keeps only 7 bits of the first field.
      {0x10DE, 0xE0000000u, "896.0.0.0"},
      {0x8086, 0xE0000000u, "0.0.0"},
  };
  for (const auto &r : rows) {
    char text[48] = "";
    dvh_vk_format_driver_version(r.vendor, r.version, text, sizeof text);
    EXPECT_STREQ(text, r.text) << std::hex << r.vendor << " " << r.version;
  }
  dvh_vk_format_driver_version(0x10DE, 1, nullptr, 0);  // no buffer: nothing written, no fault
}

// The filter setting asks for a level, 3 for 4x, 4 for 8x and 5 for 16x, and other values ask for
// 1. The device maximum then caps it: setting 5 on a device with 8 gives 8. The result does not
// fall below 1, even for a device maximum of 0.5 or a device without support.
TEST(VkPolicy, AnisotropyFollowsSettingAndDevice) {
  const struct {
    uint32_t filter;
    int supported;
    float device_max, expected;
  } rows[] = {{5, 1, 8.0f, 8.0f},  {3, 0, 16.0f, 1.0f},  {3, 1, 16.0f, 4.0f},
              {4, 1, 16.0f, 8.0f}, {5, 1, 16.0f, 16.0f}, {2, 1, 16.0f, 1.0f},
              {0, 1, 16.0f, 1.0f}, {5, 1, 0.5f, 1.0f},   {6, 1, 16.0f, 1.0f}};
  for (const auto &r : rows)
    EXPECT_EQ(dvh_vk_clamp_anisotropy(r.filter, r.supported, r.device_max), r.expected)
        << r.filter << " " << r.device_max;
}

// In a Vulkan sample mask the bit for a count has that count as its value, so mask 5 means 1 and
// 4. The answer is the highest count present in both masks that does not exceed the request: for 8
// with masks 15 and 7 the common bits are 7, which gives 4. A request of 2 on mask 5 rounds down
// to 1, never up to 4, and empty masks still give 1.
TEST(VkPolicy, SampleCountOnLavapipeMasks) {
  // lavapipe offers 1 and 4 samples for colour and depth (mask 5).
  const struct {
    uint32_t requested, colour, depth, expected;
  } rows[] = {{8, 5, 5, 4},  {2, 5, 5, 1},   {4, 5, 5, 4},    {1, 5, 5, 1}, {0, 5, 5, 1},
              {8, 15, 7, 4}, {3, 15, 15, 2}, {16, 15, 15, 8}, {8, 0, 0, 1}};
  for (const auto &r : rows)
    EXPECT_EQ(dvh_vk_clamp_msaa(r.requested, r.colour, r.depth), r.expected)
        << r.requested << " " << r.colour << "&" << r.depth;
}

// Two steps are checked in the order they depend on each other: the filter setting and the
// texture's own mag and min choose a class, then setting and class choose the sampler fields.
TEST(VkPolicy, WorldSamplerClassesAndSamplers) {
  const struct {
    // Settings 1 and 2 give class 0 even with mag and min at 0. With setting 0 the pair decides:
    // 0,0 is class 1, mag alone is 2, min alone is 3 and both are 4. Setting 4 with min alone
    // still lands in class 3.
    uint32_t filter;
    int mag, min;
    uint32_t cls;
  } classes[] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 3}, {0, 1, 0, 2},
                 {0, 1, 1, 4}, {3, 1, 1, 0}, {5, 1, 1, 0}, {4, 0, 1, 3}};
  for (const auto &c : classes)
    EXPECT_EQ(dvh_vk_world_sampler_class(c.filter, c.mag, c.min), c.cls) << c.filter << " " << c.mag << c.min;

  // Class 0 keeps a mip range up to 12, while the other classes listed stop at level 0 and take
  // anisotropy 1. Under setting 0, class 0 passes anisotropy through with a floor of 1, so 0.5
  // becomes 1. Setting 1 forces nearest filtering even for class 4, and setting 2 makes the same
  // class linear.
  const struct {
    uint32_t filter, cls;
    float anisotropy;
    dvh_vk_world_sampler_t expected;
  } samplers[] = {
      {0, 0, 8.0f, {1, 1, 1, 12.0f, 8.0f}}, {0, 0, 0.5f, {1, 1, 1, 12.0f, 1.0f}},
      {0, 2, 8.0f, {1, 0, 0, 0.0f, 1.0f}},  {0, 3, 8.0f, {0, 1, 0, 0.0f, 1.0f}},
      {1, 0, 8.0f, {0, 0, 0, 12.0f, 1.0f}}, {1, 4, 8.0f, {0, 0, 0, 0.0f, 1.0f}},
      {5, 5, 8.0f, {0, 0, 0, 0.0f, 1.0f}},  {2, 4, 8.0f, {1, 1, 0, 0.0f, 1.0f}},
  };
  for (const auto &s : samplers) {
    // The 9s match no expected value, so a field the call leaves unwritten fails its check.
    dvh_vk_world_sampler_t out{9, 9, 9, 9.0f, 9.0f};
    dvh_vk_world_sampler(&out, s.filter, s.cls, s.anisotropy);
    EXPECT_EQ(out.mag_filter, s.expected.mag_filter) << s.filter << "/" << s.cls;
    EXPECT_EQ(out.min_filter, s.expected.min_filter) << s.filter << "/" << s.cls;
    EXPECT_EQ(out.mipmap_mode, s.expected.mipmap_mode) << s.filter << "/" << s.cls;
    EXPECT_EQ(out.max_lod, s.expected.max_lod) << s.filter << "/" << s.cls;
    EXPECT_EQ(out.max_anisotropy, s.expected.max_anisotropy) << s.filter << "/" << s.cls;
  }
}

TEST(VkPolicy, FillMode) {
  const struct {
    uint32_t d3d;
    int supported;
    uint32_t mode;
  } rows[] = {{1, 1, 2}, {2, 1, 1}, {3, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}};
  for (const auto &r : rows)
    EXPECT_EQ(dvh_vk_resolve_fill_mode(r.d3d, r.supported), r.mode) << r.d3d << " " << r.supported;
}

TEST(VkPolicy, PipelineKeyReadsOnlyItsFields) {
  dvh_vk_draw_state_t base{};
  base.depth_enable = 1;
  base.depth_write = 1;
  base.depth_func = 0x14;  // only the low 4 bits count
  base.blend_enable = 1;
  base.src_blend = 0x25;  // only the low 5 bits count
  base.dst_blend = 6;
  base.cull_mode = 3;
  base.fill_mode = 2;
  base.variant = 6;
  dvh_vk_pipeline_key_t key;
  dvh_vk_pipeline_key_from_state(&base, 2, 4, 1, 1, &key);
  // Byte 5 is 0x25 masked to 5, byte 9 is 0x14 masked to 4, byte 3 is wireframe turned into line
  // mode 1, and byte 11 is the sample count. The last three bytes stay zero, which matters because
  // the hash covers all sixteen.
  const uint8_t expected[16] = {0, 2, 3, 1, 1, 5, 6, 1, 1, 4, 2, 4, 1, 0, 0, 0};
  // The explicit length is needed because the key holds zero bytes, the first one at index 0; a
  // string built without it would end there and compare nothing.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key.bytes), 16),
            std::string(reinterpret_cast<const char *>(expected), 16));

  // Fields the key does not read leave key and hash alone.
  dvh_vk_draw_state_t other = base;
  other.fog_enable = 1;
  other.alpha_ref = 77;
  other.texture = 0x100000002ull;
  other.address_u = 3;
  dvh_vk_pipeline_key_t again;
  dvh_vk_pipeline_key_from_state(&other, 2, 4, 1, 1, &again);
  EXPECT_TRUE(dvh_vk_pipeline_key_equal(&key, &again));
  EXPECT_EQ(dvh_vk_pipeline_key_hash(&key), dvh_vk_pipeline_key_hash(&again));

  // Each row changes a fresh copy of the base state and looks at one key byte. Clearing state that
  // has no effect, such as blend factors with blending off, lets draws that differ only there
  // share one pipeline. Fans and primitive 4 share class 0 in byte 1, and water wins when sky is
  // set too.
  const struct {
    const char *what;
    void (*change)(dvh_vk_draw_state_t &);
    uint32_t primitive, samples;
    int byte;
    uint8_t value;
  } rows[] = {
      {"water over sky", [](dvh_vk_draw_state_t &s) { s.water = s.sky = 1; }, 4, 1, 0, 1},
      {"sky", [](dvh_vk_draw_state_t &s) { s.sky = 1; }, 4, 1, 0, 2},
      {"points", [](dvh_vk_draw_state_t &) {}, 1, 1, 1, 1},
      {"line strip", [](dvh_vk_draw_state_t &) {}, 3, 1, 1, 2},
      {"fan", [](dvh_vk_draw_state_t &) {}, 6, 1, 1, 0},
      {"cull above 3", [](dvh_vk_draw_state_t &s) { s.cull_mode = 9; }, 4, 1, 2, 1},
      {"blend off clears factors", [](dvh_vk_draw_state_t &s) { s.blend_enable = 0; }, 4, 1, 5, 0},
      {"depth off clears write", [](dvh_vk_draw_state_t &s) { s.depth_enable = 0; }, 4, 1, 8, 0},
      {"depth off clears compare", [](dvh_vk_draw_state_t &s) { s.depth_enable = 0; }, 4, 1, 9, 0},
      {"samples 0 reads 1", [](dvh_vk_draw_state_t &) {}, 4, 0, 11, 1},
  };
  for (const auto &r : rows) {
    dvh_vk_draw_state_t s = base;
    r.change(s);
    dvh_vk_pipeline_key_t k;
    dvh_vk_pipeline_key_from_state(&s, r.primitive, r.samples, 0, 1, &k);
    EXPECT_EQ(k.bytes[r.byte], r.value) << r.what;
  }
  dvh_lit_record_t lit{};
  dvh_vk_draw_state_t bump = base;
  // A non-null lit record is what turns byte 0 into 3; the base state, with the same variant,
  // gives 0 there.
  bump.lit = &lit;
  dvh_vk_pipeline_key_from_state(&bump, 4, 1, 0, 0, &key);
  EXPECT_EQ(key.bytes[0], 3);
  EXPECT_EQ(key.bytes[3], 0) << "no non-solid fill: polygon mode fill";

  // The key still holds the bytes of the bump draw here, so the comparison with zero also shows
  // that the call clears it.
  dvh_vk_pipeline_key_from_state(nullptr, 4, 1, 0, 1, &key);  // a missing state leaves the key all zero
  const dvh_vk_pipeline_key_t zero{};
  EXPECT_TRUE(dvh_vk_pipeline_key_equal(&key, &zero));
  EXPECT_FALSE(dvh_vk_pipeline_key_equal(&key, nullptr));
  EXPECT_EQ(dvh_vk_pipeline_key_hash(nullptr), 0u);
}

TEST(VkPolicy, PipelineKeyHashIsFnv1a) {
  dvh_vk_pipeline_key_t zero{};
  // FNV-1a of sixteen zero bytes, worked by hand from the offset basis and prime.
  uint64_t h = 0xcbf29ce484222325ull;
  // FNV-1a xors in a byte and then multiplies. Xor with zero changes nothing, so sixteen zero
  // bytes leave sixteen multiplications, wrapping modulo 2^64.
  for (int i = 0; i < 16; ++i) h *= 0x100000001b3ull;
  EXPECT_EQ(dvh_vk_pipeline_key_hash(&zero), h);
  dvh_vk_pipeline_key_t one = zero;
  // Changing the final byte shows that the hash reaches the end of the key. The results must
  // differ, since multiplying by an odd prime modulo 2^64 maps different values to different
  // values.
  one.bytes[15] = 1;
  EXPECT_NE(dvh_vk_pipeline_key_hash(&one), h);
}

// The old layout decides the source stage and access, and the new layout the destination pair. An
// undefined source has no contents to keep, so it waits on nothing and has no access mask. Layouts
// without a narrower rule, such as general and preinitialized, wait on all commands and all memory
// access.
TEST(VkPolicy, ImageBarrierPlans) {
  const uint32_t colour_rw = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  const uint32_t memory = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  const struct {
    VkImageLayout from, to;
    dvh_vk_barrier_plan_t plan;
  } rows[] = {
      {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
       {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, colour_rw, 1}},
      {VK_IMAGE_LAYOUT_UNDEFINED,
       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
       {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
        1}},
      {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
       {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
        VK_ACCESS_SHADER_READ_BIT, 1}},
      {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
       VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
       {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, colour_rw, 0,
        1}},
      {VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
       VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
       {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 1}},
      {VK_IMAGE_LAYOUT_GENERAL,
       VK_IMAGE_LAYOUT_UNDEFINED,
       {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, memory, 0, 1}},
      {VK_IMAGE_LAYOUT_PREINITIALIZED,
       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
       {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, memory,
        VK_ACCESS_TRANSFER_READ_BIT, 1}},
  };
  for (const auto &r : rows) {
    dvh_vk_barrier_plan_t plan{};
    ASSERT_EQ(dvh_vk_plan_image_barrier(r.from, r.to, 1, &plan), 1);
    EXPECT_EQ(plan.src_stage, r.plan.src_stage) << r.from << "->" << r.to;
    EXPECT_EQ(plan.dst_stage, r.plan.dst_stage) << r.from << "->" << r.to;
    EXPECT_EQ(plan.src_access, r.plan.src_access) << r.from << "->" << r.to;
    EXPECT_EQ(plan.dst_access, r.plan.dst_access) << r.from << "->" << r.to;
    // The aspect comes back as the caller passed it, even for the depth layouts; it is not derived
    // from the layout.
    EXPECT_EQ(plan.aspect, 1u);
  }
  dvh_vk_barrier_plan_t plan;
  // An aspect of 0 or a missing plan is refused with 0, so a caller has to check the result before
  // recording a barrier.
  EXPECT_EQ(dvh_vk_plan_image_barrier(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0, &plan), 0);
  EXPECT_EQ(dvh_vk_plan_image_barrier(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 1, nullptr), 0);
}

// Without stretch, the view is the largest 4:3 area that fits the window, centred. At 1920 by 1080
// the height limits it: 1080 * 4 / 3 is 1440, leaving 480 columns, 240 on each side. At 1280 by
// 1024 the width limits it, giving 960 rows and a y of 32. For a window 3 wide the height is 2.25,
// which becomes 2.
TEST(VkPolicy, ViewGeometry) {
  const struct {
    uint32_t guest_w, guest_h, internal_w, internal_h, window_w, window_h;
    int stretch;
    uint32_t x, y, w, h;
  } rows[] = {
      {640, 480, 640, 480, 1920, 1080, 0, 240, 0, 1440, 1080},
      {640, 480, 640, 480, 1280, 1024, 0, 0, 32, 1280, 960},
      {640, 480, 640, 480, 1920, 1080, 1, 0, 0, 1920, 1080},
      {0, 0, 0, 0, 800, 600, 0, 0, 0, 800, 600},       // defaults 640 by 480, same aspect
      {640, 480, 1280, 960, 0, 600, 0, 0, 0, 0, 0},    // no window area: empty view
      {640, 480, 640, 480, 3, 1000, 0, 0, 499, 3, 2},  // rounded to nearest
  };
  for (const auto &r : rows) {
    dvh_vk_geometry_t g{};
    dvh_vk_compute_geometry(r.guest_w, r.guest_h, r.internal_w, r.internal_h, r.window_w, r.window_h,
                            r.stretch, &g);
    EXPECT_EQ(g.view_x, r.x) << r.window_w << "x" << r.window_h;
    EXPECT_EQ(g.view_y, r.y) << r.window_w << "x" << r.window_h;
    EXPECT_EQ(g.view_width, r.w) << r.window_w << "x" << r.window_h;
    EXPECT_EQ(g.view_height, r.h) << r.window_w << "x" << r.window_h;
  }
  // Zero sizes are replaced in the geometry itself, for guest and internal size alike, not just in
  // the view calculation.
  dvh_vk_geometry_t g{};
  dvh_vk_compute_geometry(0, 0, 0, 0, 640, 480, 0, &g);
  EXPECT_EQ(g.guest_width, 640u);
  EXPECT_EQ(g.internal_height, 480u);
}

TEST(VkPolicy, LifetimeCounts) {
  dvh_vk_lifetime_t counts{};
  EXPECT_TRUE(dvh_vk_lifetime_is_clean(&counts));
  EXPECT_EQ(dvh_vk_lifetime_total_objects(nullptr), 0u);
  uint32_t *fields[] = {&counts.images,           &counts.image_views,      &counts.buffers,
                        &counts.allocations,      &counts.pipelines,        &counts.pipeline_layouts,
                        &counts.descriptor_pools, &counts.framebuffers,     &counts.render_passes,
                        &counts.samplers,         &counts.swapchain_images, &counts.command_pools,
                        &counts.fences,           &counts.semaphores};
  // The fields get 1 to 14, which add up to 14 * 15 / 2 = 105. As the values differ, leaving out
  // any single field would change the total by its own amount.
  for (uint32_t i = 0; i < 14; ++i) {
    *fields[i] = i + 1;
    EXPECT_FALSE(dvh_vk_lifetime_is_clean(&counts)) << i;
  }
  EXPECT_EQ(dvh_vk_lifetime_total_objects(&counts), 105u);
  counts = dvh_vk_lifetime_t{};
  // With the object counts back at zero, one outstanding byte is enough to make the lifetime not
  // clean.
  counts.bytes = 1;
  EXPECT_FALSE(dvh_vk_lifetime_is_clean(&counts));
}
