// A headless renderer on the pinned driver with the validation layer on, for tests that draw
// frames: options of one size and sample count, destruction that checks every object went and
// the layer counted no error, and the folder the golden PNGs go to.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dvh_vk_renderer.h"

namespace vk_fixture {

// What destruction leaves for the test to see before the context goes.
struct Teardown {
  bool seen = false;
  bool clean = false;
  uint32_t objects = 0;
  uint64_t validation_errors = 0;
  bool validation_layer = false;
};

inline Teardown &teardown() {
  static Teardown t;
  return t;
}

// Runs on each new context before the renderer builds on it, when set.
inline void (*&context_patch())(dvh_vk_context_t *) {
  static void (*patch)(dvh_vk_context_t *) = nullptr;
  return patch;
}

inline void watch_teardown() {
  teardown() = Teardown{};
  dvh_vk_renderer_test_hooks_t hooks{};
  hooks.after_context = [](dvh_vk_context_t *c, void *) {
    if (context_patch()) context_patch()(c);
  };
  hooks.before_context_shutdown = [](const dvh_vk_context_t *c, void *) {
    teardown() = {true, dvh_vk_lifetime_is_clean(&c->lifetime) != 0,
                  dvh_vk_lifetime_total_objects(&c->lifetime), c->validation_errors,
                  c->validation_layer != 0};
  };
  dvh_vk_renderer_set_test_hooks(&hooks);
}

inline std::string golden_folder() {
  const std::string folder = std::string(DVH_TEST_BINARY_DIR) + "/vk_golden";
  std::filesystem::create_directories(folder);
  return folder;
}

// Within 2 of 0xAARRGGBB in every channel.
inline bool near_colour(const uint8_t *pixel, uint32_t argb, int tolerance = 2) {
  const int want[4] = {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24)};
  for (int i = 0; i < 4; ++i)
    if (std::abs(int(pixel[i]) - want[i]) > tolerance) return false;
  return true;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DVH_VK_VALIDATION", "1", 1);
    watch_teardown();
  }
  void TearDown() override {
    context_patch() = nullptr;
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
    ASSERT_TRUE(teardown().seen);
    EXPECT_TRUE(teardown().clean) << teardown().objects << " objects left";
    EXPECT_EQ(teardown().validation_errors, 0u) << log_;
    EXPECT_TRUE(teardown().validation_layer) << "the validation layer was on";
  }

  std::string log_;
};

}  // namespace vk_fixture
