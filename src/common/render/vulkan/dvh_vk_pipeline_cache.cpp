// The pipeline-cache file: "DVVK", format 1, the writing device's vendor and device IDs and
// pipelineCacheUUID, the data size (1 to 64 MiB), then the data of vkGetPipelineCacheData; all
// numbers little-endian. A file of another device, damaged or too large, is ignored and
// replaced at the next shutdown.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dvh_file_open.h"
#include "dvh_settings.h"
#include "vk_internal.h"

namespace {
constexpr size_t k_header = 36;
constexpr uint32_t k_max_data = 64u << 20;

void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void make_header(uint8_t *h, const VkPhysicalDeviceProperties &p, uint32_t size) {
  std::memcpy(h, "DVVK", 4);
  put32(h + 4, 1);
  put32(h + 8, p.vendorID);
  put32(h + 12, p.deviceID);
  std::memcpy(h + 16, p.pipelineCacheUUID, VK_UUID_SIZE);
  put32(h + 32, size);
}
}  // namespace

namespace dvh_vk {

std::vector<uint8_t> read_pipeline_cache(const char *path, const VkPhysicalDeviceProperties &properties) {
  std::vector<uint8_t> data;
  if (!path || !*path) return data;
  // A named pipe or a device in the cache's place is no cache, not one to wait on.
  std::FILE *file = dvh_fopen_regular(path, nullptr, 0);
  if (!file) return data;
  uint8_t header[k_header], expected[k_header];
  const bool whole = std::fread(header, 1, k_header, file) == k_header;
  const uint32_t size = whole ? get32(header + 32) : 0;
  make_header(expected, properties, size);
  if (whole && size > 0 && size <= k_max_data && std::memcmp(header, expected, k_header) == 0) {
    try {
      data.resize(size);
      if (std::fread(data.data(), 1, size, file) != size) data.clear();
    } catch (const std::bad_alloc &) {
      data.clear();
    }
  }
  std::fclose(file);
  return data;
}

}  // namespace dvh_vk

extern "C" void dvh_vk_context_save_pipeline_cache(dvh_vk_context_t *c) {
  if (!c || !c->initialised || !c->pipeline_cache_path[0] || !c->pipeline_cache ||
      !c->vk.vkGetPipelineCacheData)
    return;
  size_t size = 0;
  if (c->vk.vkGetPipelineCacheData(c->device, c->pipeline_cache, &size, nullptr) != VK_SUCCESS || size == 0 ||
      size > k_max_data)
    return;
  std::vector<uint8_t> record;
  try {
    record.resize(k_header + size);
  } catch (const std::bad_alloc &) {
    return;
  }
  if (c->vk.vkGetPipelineCacheData(c->device, c->pipeline_cache, &size, record.data() + k_header) !=
      VK_SUCCESS)
    return;
  record.resize(k_header + size);
  make_header(record.data(), c->properties, static_cast<uint32_t>(size));
  const std::string path = c->pipeline_cache_path;
  const size_t cut = path.find_last_of("/\\");
  if (cut != std::string::npos && cut > 0) ::mkdir(path.substr(0, cut).c_str(), 0777);
  // A fresh temporary of its own, synced, then renamed: a link or a stale file at a fixed name
  // is never followed, and a failed write leaves the previous file as it was.
  if (!dvh_record_write(path.c_str(), record.data(), record.size()))
    dvh_vk_log(c, "pipeline cache: %s could not be written (%s); the previous file stays", path.c_str(),
               std::strerror(errno));
}
