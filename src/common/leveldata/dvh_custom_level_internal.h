// The custom-level module's own helpers, shared by its files and its tests.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "dvh_custom_level.h"

namespace dvh_custom_level_internal {

// The whole file when it is a regular file of 1 to max_size bytes, in a dvh_alloc block with a NUL
// after the bytes read; null otherwise.
char *read_whole(const char *path, uint64_t max_size, size_t *out_size);
// The runtime map's session-setting keys and engine limits with the capability bits they set
// (and the limits' ranges).
struct NamedBit {
  const char *name;
  int bit;
};

inline constexpr NamedBit kSettingKeys[] = {
    {"dual_stow", 7}, {"water_refraction", 8}, {"enhanced_sky", 9}, {"active_ai", 10}};

struct LimitRange {
  const char *name;
  int bit;
  uint64_t low, high;
};

inline constexpr LimitRange kLimits[] = {{"mesh_faces", 11, 2049, 8192},
                                         {"mesh_heap_mb", 12, 33, 128},
                                         {"terrain_nodes", 13, 1, 300},
                                         {"texture_pool_mb", 14, 129, 256},
                                         {"terrain_cull_mm", 15, 1, 10000}};

// Reads "external.link" of level->package_dir: 1 for no link record or a good one, 0 for a
// record that is present but unusable. Fills data_root, linked, link_text and the scopes.
int read_link(dvh_custom_level_t *level);
// Reads "runtime.map" into the record; an unreadable or unrecognised map records nothing.
void read_map(dvh_custom_level_t *level);
// The active level's record, for the module's lookups that keep state in it (the video).
dvh_custom_level_t &record();
// The host path of a package path into out; 0 when it does not fit.
int host_path(const dvh_custom_level_t *level, const char *path, char *out, size_t size);
// 1 when path is not empty, holds no backslash or colon, and no component is empty, "." or "..".
int clean_path(const char *path);
// The package file matching path: an exact match, else the one case-insensitive match; null when
// none or ambiguous.
const char *match_file(const dvh_custom_level_t *level, const char *path);
// The last component of a package path.
inline const char *file_name_of(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}
// The file name of a game or host path: after its last slash or backslash.
inline const char *base_name_of(const char *path) {
  const char *slash = strrchr(path, '/'), *back = strrchr(path, '\\');
  const char *last = slash > back ? slash : back;
  return last ? last + 1 : path;
}

}  // namespace dvh_custom_level_internal
