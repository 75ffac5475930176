// Private to the Vulkan modules.
#pragma once

#include <stdint.h>

#include <vector>

#include "dvh_vk_context.h"

namespace dvh_vk {

// The header and data of the pipeline-cache file at `path` when it matches the device;
// empty otherwise.
std::vector<uint8_t> read_pipeline_cache(const char *path, const VkPhysicalDeviceProperties &properties);

// True when the variable is set, not empty, and neither "0", "false" nor "off".
bool env_flag(const char *name);

}  // namespace dvh_vk
