// Fuzz target: the package records read in play. The first byte picks the reader: even the
// runtime map, odd the link record; the rest is the record's text, read from a package folder
// over a fixed file list. Whatever the bytes, every list stays within its limits, every entry
// points into the record's own text and names a package file, and the placements stay sorted.
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dvh_custom_level_internal.h"

namespace {

using namespace dvh_custom_level_internal;

// The package's files, in the order activation sorts them (any case, then bytes).
char k_files[][24] = {"hw/wall.dds",   "lvl/a.scn", "lvl/b.scn",      "pics/l.tga",
                      "scripts/a.nut", "snd/a.kva", "Textures/X.BMP", "textures/x.bmp"};
constexpr int kFileCount = sizeof k_files / sizeof k_files[0];
char *g_file_list[kFileCount];
dvh_custom_level_t g_level;
std::string g_package;

// A package folder of this process, made once and removed at exit.
void remove_package() {
  for (const char *name : {"/runtime.map", "/external.link"}) unlink((g_package + name).c_str());
  rmdir(g_package.c_str());
}
const std::string &package() {
  if (g_package.empty()) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dvh-fuzz-records-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    g_package = pattern;
    for (int i = 0; i < kFileCount; ++i) g_file_list[i] = k_files[i];
    atexit(remove_package);
  }
  return g_package;
}

bool inside(const char *p, const char *text, size_t size) {
  return p && p >= text && p < text + size;
}
bool listed(const char *path) {
  for (int i = 0; i < kFileCount; ++i)
    if (path == g_file_list[i]) return true;
  return false;
}

void check_map(const dvh_custom_level_t &l, size_t size) {
  if (!l.map_text) {
    if (l.map_entry_count || l.sound_count || l.setting_count || l.limit_count || l.compat_recorded) abort();
    return;
  }
  const char *text = l.map_text;
  if (l.sound_count > 64 || l.loading_count > 64 || l.setting_count > 8 || l.limit_count > 4 ||
      l.script_file_count > 256 || l.script_ref_count > 1024 || l.script_use_count > 1024 || l.actions >> 23)
    abort();
  for (int i = 0; i < l.map_entry_count; ++i) {
    const dvh_custom_level_map_entry_t &e = l.map_entries[i];
    if (!inside(e.target, text, size) || !clean_path(e.target) || !listed(e.source)) abort();
    if (i && strcasecmp(l.map_entries[i - 1].target, e.target) > 0) abort();
  }
  for (int i = 0; i < l.sound_count; ++i)
    if (l.sounds[i].pack < 0 || l.sounds[i].pack > 2 || !listed(l.sounds[i].source) ||
        (l.sounds[i].scene && !inside(l.sounds[i].scene, text, size)))
      abort();
  for (int i = 0; i < l.limit_count; ++i) {
    bool known = false;
    for (const LimitRange &r : kLimits)
      known = known || (strcmp(r.name, l.limits[i].name) == 0 && l.limits[i].value >= r.low &&
                        l.limits[i].value <= r.high);
    if (!known) abort();
  }
  for (int i = 0; i < l.script_file_count; ++i)
    if (!listed(l.script_files[i])) abort();
  for (int i = 0; i < l.script_use_count; ++i)
    if (!listed(l.script_uses[i].file)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool link = data[0] & 1;
  const std::string folder = package();
  const std::string record = folder + (link ? "/external.link" : "/runtime.map");
  if (FILE *file = fopen(record.c_str(), "wb")) {
    if (size > 1 && fwrite(data + 1, 1, size - 1, file) != size - 1) abort();
    fclose(file);
  }
  g_level = dvh_custom_level_t{};
  snprintf(g_level.package_dir, sizeof g_level.package_dir, "%s", folder.c_str());
  snprintf(g_level.data_root, sizeof g_level.data_root, "%s", folder.c_str());
  g_level.files = g_file_list;
  g_level.file_count = kFileCount;
  g_level.scene_count = 2;
  g_level.scenes[0].path = g_file_list[1];
  g_level.scenes[1].path = g_file_list[2];
  g_level.scenes[0].compat = g_level.scenes[1].compat = -1;
  if (link) {
    const int usable = read_link(&g_level);
    if (g_level.scope_count < 0 || g_level.scope_count > DVH_CUSTOM_LEVEL_MAX_SCOPES) abort();
    for (int i = 0; i < g_level.scope_count; ++i)
      if (!inside(g_level.scopes[i], g_level.link_text, size) || !clean_path(g_level.scopes[i])) abort();
    if (usable && !g_level.data_root[0]) abort();
    free(g_level.link_text);
  } else {
    read_map(&g_level);
    check_map(g_level, size);
    free(g_level.map_entries);
    free(g_level.map_text);
  }
  unlink(record.c_str());
  return 0;
}
