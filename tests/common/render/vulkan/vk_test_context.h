// A real Vulkan context for tests, on the driver the test command pins (lavapipe), always with
// the validation layer on: the holder asserts that the layer was enabled and, at the end, that
// it counted no error and that every object made was destroyed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "dvh_vk_context.h"

class VkTestContext {
 public:
  // Headless unless a window is given.
  explicit VkTestContext(void *sdl_window = nullptr, const char *cache_path = nullptr) {
    ::setenv("DVH_VK_VALIDATION", "1", 1);
    dvh_vk_context_options_t options{};
    options.sdl_window = sdl_window;
    options.gpu_request = "";
    options.pipeline_cache_path = cache_path;
    options.log = [](const char *line, void *user) {
      static_cast<VkTestContext *>(user)->lines_.push_back(line);
    };
    options.log_user = this;
    ok_ = dvh_vk_context_init(context_.get(), &options) != 0;
  }
  ~VkTestContext() { finish(); }
  VkTestContext(const VkTestContext &) = delete;
  VkTestContext &operator=(const VkTestContext &) = delete;

  // Whether the context was made, with the validation layer on.
  ::testing::AssertionResult made() const {
    if (!ok_) return ::testing::AssertionFailure() << "context: " << context_->last_error;
    if (!context_->validation_layer) return ::testing::AssertionFailure() << "the validation layer is not on";
    return ::testing::AssertionSuccess();
  }

  // Tears the context down and checks what the layer and the live counts saw.
  void finish() {
    if (finished_) return;
    finished_ = true;
    dvh_vk_context_shutdown(context_.get());
    if (!ok_) return;
    EXPECT_EQ(context_->validation_errors, 0u) << log();
    EXPECT_TRUE(dvh_vk_lifetime_is_clean(&context_->lifetime))
        << "objects " << dvh_vk_lifetime_total_objects(&context_->lifetime) << ", bytes "
        << context_->lifetime.bytes;
  }

  dvh_vk_context_t *get() { return context_.get(); }
  dvh_vk_context_t *operator->() { return context_.get(); }
  std::string log() const {
    std::string all;
    for (const std::string &l : lines_) all += l + "\n";
    return all;
  }

 private:
  std::unique_ptr<dvh_vk_context_t> context_ = std::make_unique<dvh_vk_context_t>();
  std::vector<std::string> lines_;
  bool ok_ = false;
  bool finished_ = false;
};
