// The renderer tests' fixture: a headless renderer on the pinned driver with the validation
// layer on, torn down to zero live objects and zero validation errors; and the small helpers
// the frames are drawn with.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dvh_vk_renderer.h"
#include "vk_test_hooks.h"

namespace vk_test {

// What destruction leaves for the test to see before the context goes.
struct Teardown {
  bool seen = false;
  bool clean = false;
  uint32_t objects = 0;
  uint64_t validation_errors = 0;
  bool validation_layer = false;
};

struct Hooks {
  Teardown teardown;
  void (*patch)(dvh_vk_context_t *) = nullptr;
};

inline Hooks g_hooks;

inline void install_hooks() {
  g_hooks.teardown = Teardown{};
  dvh_vk_renderer_test_hooks_t hooks{};
  hooks.after_context = [](dvh_vk_context_t *c, void *) {
    if (g_hooks.patch) g_hooks.patch(c);
  };
  hooks.before_context_shutdown = [](const dvh_vk_context_t *c, void *) {
    g_hooks.teardown = {true, dvh_vk_lifetime_is_clean(&c->lifetime) != 0,
                        dvh_vk_lifetime_total_objects(&c->lifetime), c->validation_errors,
                        c->validation_layer != 0};
  };
  dvh_vk_renderer_set_test_hooks(&hooks);
}

class Renderer : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DVH_VK_VALIDATION", "1", 1);
    install_hooks();
  }
  void TearDown() override {
    g_hooks.patch = nullptr;
    dvh_vk_renderer_set_test_hooks(nullptr);
  }

  dvh_vk_renderer_options_t options(uint32_t width, uint32_t height, uint32_t msaa = 1) {
    dvh_vk_renderer_options_t o{};
    o.gpu_request = "";
    o.guest_width = o.internal_width = o.window_width = width;
    o.guest_height = o.internal_height = o.window_height = height;
    o.msaa = msaa;
    o.log = [](const char *line, void *user) { static_cast<std::string *>(user)->append(line).append("\n"); };
    o.log_user = &log_;
    return o;
  }

  // A renderer of those options, with the validation layer asserted on.
  dvh_vk_renderer *create(uint32_t width, uint32_t height, uint32_t msaa = 1) {
    dvh_vk_renderer_options_t o = options(width, height, msaa);
    char error[256] = "";
    dvh_vk_renderer *r = dvh_vk_renderer_create(&o, error, sizeof error);
    EXPECT_NE(r, nullptr) << error;
    if (r) {
      EXPECT_EQ(dvh_vk_renderer_validation_enabled(r), 1u);
    }
    return r;
  }

  // Destroys and checks the teardown: every object gone, no validation error.
  void destroy(dvh_vk_renderer *r) {
    dvh_vk_renderer_destroy(r);
    ASSERT_TRUE(g_hooks.teardown.seen);
    EXPECT_TRUE(g_hooks.teardown.clean) << g_hooks.teardown.objects << " objects left";
    EXPECT_EQ(g_hooks.teardown.validation_errors, 0u) << log_;
    EXPECT_TRUE(g_hooks.teardown.validation_layer) << "the validation layer was on";
  }

  std::string log_;
};

constexpr uint32_t kSize = 32;
constexpr uint32_t kBlack = 0xFF000000u;

inline dvh_vk_draw_state_t solid_state() {
  dvh_vk_draw_state_t s{};
  s.depth_func = 4;  // less-equal
  s.cull_mode = 1;
  s.fill_mode = 3;
  s.src_blend = 2;
  s.dst_blend = 1;
  s.alpha_func = 8;
  return s;
}

inline dvh_vk_vertex_t vertex(float x, float y, float z, uint32_t colour) {
  return dvh_vk_vertex_t{x, y, z, 1.0f, colour, 0xFF000000u, 0.0f, 0.0f};
}

// Two clockwise triangles over a rectangle, as a list.
inline std::vector<dvh_vk_vertex_t> rectangle(float x0, float y0, float x1, float y1, float z,
                                              uint32_t colour) {
  return {vertex(x0, y0, z, colour), vertex(x1, y0, z, colour), vertex(x0, y1, z, colour),
          vertex(x1, y0, z, colour), vertex(x1, y1, z, colour), vertex(x0, y1, z, colour)};
}

// The folder of the golden frames' PNGs, in the build folder.
inline std::string golden_folder() {
  const std::string folder = std::string(DVH_TEST_BINARY_DIR) + "/vk_golden";
  std::filesystem::create_directories(folder);
  return folder;
}

inline bool near_colour(const uint8_t *pixel, uint32_t argb) {
  const int want[4] = {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24)};
  for (int i = 0; i < 4; ++i)
    if (std::abs(int(pixel[i]) - want[i]) > 2) return false;
  return true;
}

// A pixel of a read-back frame as 0xAARRGGBB.
inline uint32_t argb_at(const std::vector<uint8_t> &pixels, uint32_t width, uint32_t x, uint32_t y) {
  const uint8_t *p = &pixels[(size_t{y} * width + x) * 4];
  return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Frames with nothing drawn, so retirement and the frame slots move on.
inline void empty_frames(dvh_vk_renderer *r, int count) {
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  }
}

struct PixelProbe {
  uint32_t x, y, argb;
};

// Each probe's pixel within 2 of its colour (0xAARRGGBB).
inline void expect_probes(const std::vector<uint8_t> &pixels, uint32_t width,
                          const std::vector<PixelProbe> &probes) {
  for (const PixelProbe &p : probes) {
    const uint8_t *pixel = &pixels[(size_t{p.y} * width + p.x) * 4];
    EXPECT_TRUE(near_colour(pixel, p.argb))
        << "at " << p.x << "," << p.y << " got " << int(pixel[0]) << " " << int(pixel[1]) << " "
        << int(pixel[2]) << " " << int(pixel[3]) << " wanted 0x" << std::hex << p.argb;
  }
}

// The presented picture of a headless renderer.
inline std::vector<uint8_t> read_back(dvh_vk_renderer *r, uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  EXPECT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
  return pixels;
}

// Fails the next `g_failing_submits` queue submissions; the rest reach the driver, kept in
// `g_driver_submit` by whoever puts `fail_next_submits` into a context's table.
inline PFN_vkQueueSubmit g_driver_submit;
inline int g_failing_submits;
inline VKAPI_ATTR VkResult VKAPI_CALL fail_next_submits(VkQueue queue, uint32_t count,
                                                        const VkSubmitInfo *submits, VkFence fence) {
  if (g_failing_submits > 0) {
    --g_failing_submits;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  return g_driver_submit(queue, count, submits, fence);
}

// Lets `g_pipelines_left` pipelines through to `g_driver_pipelines`, then fails: by result, or
// with `g_empty_success` by a success without a pipeline.
inline PFN_vkCreateGraphicsPipelines g_driver_pipelines;
inline int g_pipelines_left;
inline bool g_empty_success;
inline VKAPI_ATTR VkResult VKAPI_CALL failing_pipelines(VkDevice device, VkPipelineCache cache,
                                                        uint32_t count,
                                                        const VkGraphicsPipelineCreateInfo *info,
                                                        const VkAllocationCallbacks *allocator,
                                                        VkPipeline *out) {
  if (g_pipelines_left-- > 0) return g_driver_pipelines(device, cache, count, info, allocator, out);
  for (uint32_t i = 0; i < count; ++i) out[i] = VK_NULL_HANDLE;
  return g_empty_success ? VK_SUCCESS : VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

inline dvh_vk_renderer_stats stats_of(dvh_vk_renderer *r) {
  dvh_vk_renderer_stats s{};
  dvh_vk_renderer_get_stats(r, &s);
  return s;
}

// The two ways batches are drawn: with pipelines compiled for each batch's slots and sampler, as
// on the pinned driver (it rasterises on the CPU), or with one pipeline per key that takes every
// branch, as on a GPU. Frames drawn with the second carry "gpu" in their names.
struct DrawPath {
  uint32_t samples;
  bool as_gpu;
};

inline std::vector<DrawPath> draw_paths() {
  return {{1, false}, {4, false}, {1, true}, {4, true}};
}

inline std::string draw_path_name(const ::testing::TestParamInfo<DrawPath> &info) {
  return std::to_string(info.param.samples) + (info.param.as_gpu ? "x_gpu" : "x");
}

// The next renderer takes the device for a GPU when `as_gpu`.
inline void draw_as(bool as_gpu) {
  void (*gpu)(dvh_vk_context_t *) = [](dvh_vk_context_t *c) {
    c->device_info.device_type = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
  };
  g_hooks.patch = as_gpu ? gpu : nullptr;
}

// Writes a read-back frame as a PNG into the golden folder; spaces in the name become '_'.
void write_png(const std::string &name, const std::vector<uint8_t> &pixels, uint32_t width, uint32_t height);

}  // namespace vk_test
