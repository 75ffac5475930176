// The active custom level's checks that need no active level.
#include "dvh_custom_level.h"

#include <string.h>

namespace {

constexpr const char *kCapNames[] = {
    "scene_format",    "script_state", "texhw",        "sound_added",      "sound_replaced",
    "loading_image",   "skip_ending",  "dual_stow",    "water_refraction", "enhanced_sky",
    "active_ai",       "mesh_faces",   "mesh_heap_mb", "terrain_nodes",    "texture_pool_mb",
    "terrain_cull_mm", "full_restart", "sky"};

bool is_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

extern "C" const char *dvh_custom_level_cap_name(uint32_t bit) {
  return bit < sizeof kCapNames / sizeof kCapNames[0] ? kCapNames[bit] : "";
}

extern "C" int dvh_custom_level_id_valid(const char *id) {
  if (!id) return 0;
  const size_t length = strnlen(id, 49);
  if (length < 1 || length > 48 || !is_alnum(id[0])) return 0;
  if (id[length - 1] == ' ' || id[length - 1] == '.') return 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = id[i];
    if (!is_alnum(c) && c != ' ' && c != '.' && c != '_' && c != '-') return 0;
  }
  return 1;
}
