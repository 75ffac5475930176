// The active custom level's checks that need no active level.
#include "dvh_custom_level.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "dvh_alloc.h"
#include "dvh_custom_level_internal.h"
#include "dvh_level_vocab.h"
#include "dvh_scene.h"
#include "dvh_szdd.h"

namespace {

// The index is the capability bit: 18 names for bits 0 to 17, the same upper bound
// dvh_custom_level_requires tests. Bits are used as bare numbers elsewhere (scene masks 1u and 2u,
// bit 6 for the ending), so inserting or reordering a name here breaks that agreement.
constexpr const char *kCapNames[] = {
    "scene_format",    "script_state", "texhw",        "sound_added",      "sound_replaced",
    "loading_image",   "skip_ending",  "dual_stow",    "water_refraction", "enhanced_sky",
    "active_ai",       "mesh_faces",   "mesh_heap_mb", "terrain_nodes",    "texture_pool_mb",
    "terrain_cull_mm", "full_restart", "sky"};

// Tests the ASCII ranges directly, so the result doesn't depend on the locale as isalnum's would.
bool is_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

extern "C" const char *dvh_custom_level_cap_name(uint32_t bit) {
  return bit < sizeof kCapNames / sizeof kCapNames[0] ? kCapNames[bit] : "";
}

// The id becomes a folder name under custom_levels, so no separator is accepted, and the first
// character must be a letter or digit, which rules out "." and "..".
extern "C" int dvh_custom_level_id_valid(const char *id) {
  if (!id) return 0;
  // Looks at 49 characters at most: a result of 49 already means "longer than 48", without running
  // through an unterminated buffer.
  const size_t length = strnlen(id, 49);
  if (length < 1 || length > 48 || !is_alnum(id[0])) return 0;
  if (id[length - 1] == ' ' || id[length - 1] == '.') return 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = id[i];
    if (!is_alnum(c) && c != ' ' && c != '.' && c != '_' && c != '-') return 0;
  }
  return 1;
}

namespace {

using namespace dvh_custom_level_internal;

// The longest package path in characters, without the terminator; it matches the 260-byte scene
// buffer in dvh_custom_level_activate.
constexpr size_t kMaxPackagePath = 259;
constexpr int kMaxDepth = 16;
constexpr uint64_t kSceneLimit = 64ull << 20;

// The single record behind every function here. All zero is the inactive state. It owns files and
// each string in it, map_entries, map_text and link_text; the scenes' path pointers only borrow
// from files.
dvh_custom_level_t g_level;
// Kept outside g_level so that the memset in dvh_custom_level_deactivate doesn't reset it; the
// number only moves forward.
int g_serial;
// Callbacks registered through dvh_custom_level_on_end. They also outlive a deactivation, so a
// module registers once and not per level.
void (*g_cleanups[12])(void);
int g_cleanup_count;

constexpr const char *kExecutableTypes[] = {".exe", ".dll", ".com", ".scr", ".msi", ".asi", ".so",  ".sys",
                                            ".ocx", ".cpl", ".pif", ".bat", ".cmd", ".ps1", ".vbs", ".js",
                                            ".wsf", ".hta", ".sh",  ".lnk", ".reg", ".url", ".jar", ".py"};

bool ends_with_nocase(const char *text, const char *suffix) {
  const size_t n = strlen(text), m = strlen(suffix);
  return n >= m && strcasecmp(text + n - m, suffix) == 0;
}

// Only the last extension counts: "a.exe.txt" is not executable, "a.txt.exe" is. A name without a
// dot never is.
bool executable(const char *name) {
  const char *dot = strrchr(name, '.');
  if (!dot) return false;
  for (const char *type : kExecutableTypes)
    if (strcasecmp(dot, type) == 0) return true;
  return false;
}

// A record's package path, which a linked package keeps in its own folder and the walk skips.
bool names_record(const char *path) {
  // The comparison of 9 characters includes the slash, so ".runtime/x" matches but ".runtimes/x"
  // doesn't. The plain file names match only at the package root: "sub/manifest.json" is not a
  // record.
  return strcasecmp(path, ".runtime") == 0 || strncasecmp(path, ".runtime/", 9) == 0 ||
         strcasecmp(path, "runtime.map") == 0 || strcasecmp(path, "manifest.json") == 0 ||
         strcasecmp(path, "external.link") == 0;
}

// Examines the entry itself and not a link's target. A failed lstat also gives false, so false
// doesn't prove that the entry exists with another type.
bool lstat_is(const char *path, mode_t kind) {
  struct stat st;
  return lstat(path, &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// Appends a heap copy of path, owned by level->files from then on. Executable types are dropped
// before the limit is tested and so take no slot. A full list and a failed allocation both raise
// too_many_files, which stops the walk and makes activation refuse the package.
void add_file(dvh_custom_level_t *level, const char *path) {
  if (executable(file_name_of(path))) return;
  char *copy = level->file_count < DVH_CUSTOM_LEVEL_MAX_FILES
                   ? static_cast<char *>(dvh_alloc(strlen(path) + 1, 1))
                   : nullptr;
  if (!copy) {
    level->too_many_files = 1;
    return;
  }
  memcpy(copy, path, strlen(path) + 1);
  level->files[level->file_count++] = copy;
}

// Adds the files below prefix, a package path with '/' separators and "" for the root. A folder
// that can't be opened adds nothing and is not an error. The order is whatever readdir gives;
// sort_files makes it stable afterwards.
void walk(dvh_custom_level_t *level, const char *prefix, int depth, bool records_pass) {
  char folder[1024];
  if (!host_path(level, prefix, folder, sizeof folder)) return;
  DIR *dir = opendir(folder);
  if (!dir) return;
  while (const dirent *entry = readdir(dir)) {
    if (level->too_many_files) break;
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    char path[kMaxPackagePath + 2];
    const int n = snprintf(path, sizeof path, "%s%s%s", prefix, *prefix ? "/" : "", entry->d_name);
    // snprintf returns the full length even when it cuts the text, so a path of 260 characters or
    // more is skipped and never stored shortened.
    if (n < 0 || static_cast<size_t>(n) > kMaxPackagePath) continue;
    char host[1024];
    // Links to files and to folders are both left out, so the walk follows none of them out of the
    // package or back to a parent folder.
    if (!host_path(level, path, host, sizeof host) || lstat_is(host, S_IFLNK)) continue;
    // Records of a linked package are passed over here; those under .runtime are gathered by the
    // separate pass at the end of walk_package.
    if (level->linked && !records_pass && names_record(path)) continue;
    if (lstat_is(host, S_IFDIR)) {
      // The root has depth 0, so a folder at depth 16 is still read and one at depth 17 is
      // silently left out.
      if (depth + 1 <= kMaxDepth) walk(level, path, depth + 1, records_pass);
    } else {
      add_file(level, path);
    }
  }
  closedir(dir);
}

// An unlinked package, or a linked one without scopes, is walked whole; otherwise only its scopes
// are. Scopes may overlap, for example "levels" and "levels/a.scn", and then list a file twice.
// sort_files must therefore run before anything uses the list.
void walk_package(dvh_custom_level_t *level) {
  if (!level->linked || level->scope_count == 0) {
    walk(level, "", 0, false);
  } else {
    for (int i = 0; i < level->scope_count; ++i) {
      const char *scope = level->scopes[i];
      char host[1024];
      if (names_record(scope) || !host_path(level, scope, host, sizeof host)) continue;
      struct stat st;
      if (lstat(host, &st) != 0 || S_ISLNK(st.st_mode)) continue;
      // Gives a scope the depth a walk from the root would have reached it at: "a/b/c" has two
      // slashes, so 1 + 2 = 3. The depth limit thus means the same in both branches.
      int depth = 1;
      for (const char *p = scope; *p; ++p) depth += *p == '/';
      if (S_ISDIR(st.st_mode)) {
        if (depth <= kMaxDepth) walk(level, scope, depth, false);
      } else {
        add_file(level, scope);
      }
    }
  }
  if (level->linked) walk(level, ".runtime", 1, true);
}

// Case is ignored first; strcmp then separates paths that differ only in case. "A.scn" and "a.scn"
// stay two files, while identical paths compare as 0 and end up side by side, which the duplicate
// check in sort_files needs.
int compare_files(const void *a, const void *b) {
  const char *x = *static_cast<char *const *>(a), *y = *static_cast<char *const *>(b);
  const int loose = strcasecmp(x, y);
  return loose ? loose : strcmp(x, y);
}

// Sorts, then closes the gaps in place: kept never passes i, so no unread entry is overwritten.
// Each duplicate has its own heap copy, which is freed here because no slot refers to it
// afterwards.
void sort_files(dvh_custom_level_t *level) {
  qsort(level->files, static_cast<size_t>(level->file_count), sizeof *level->files, compare_files);
  int kept = 0;
  for (int i = 0; i < level->file_count; ++i) {
    if (kept > 0 && strcmp(level->files[kept - 1], level->files[i]) == 0) {
      free(level->files[i]);
      continue;
    }
    level->files[kept++] = level->files[i];
  }
  level->file_count = kept;
}

// Scene entries in file order; a name met before (any case) is renamed until it is unique among
// the earlier scenes, since a second scene of the same name could never be loaded.
void collect_scenes(dvh_custom_level_t *level) {
  // Scenes beyond DVH_CUSTOM_LEVEL_MAX_SCENES are left out without an error.
  for (int i = 0; i < level->file_count && level->scene_count < DVH_CUSTOM_LEVEL_MAX_SCENES; ++i) {
    if (!ends_with_nocase(level->files[i], ".scn")) continue;
    const int index = level->scene_count;
    dvh_custom_level_scene_t &scene = level->scenes[index];
    // Borrowed from files, not copied. sort_files must already have run, since it frees
    // duplicates, and the path must not be freed through the scene.
    scene.path = level->files[i];
    // The zeroed record would leave 0 here, which the "c < 0" tests take for a recorded class; -1
    // marks a scene without one.
    scene.compat = -1;
    dvh_custom_level_scene_name(file_name_of(scene.path), index, scene.name, sizeof scene.name);
    // For "a/x.scn" and "b/x.scn" the second (index 1) clashes on "x.scn" and becomes LEVEL2.SCN;
    // were that taken too, LEVEL3.SCN would be tried. Each new name is checked against all earlier
    // scenes again, and as these are finite in number the loop ends.
    for (int suffix = index + 1;;) {
      bool clash = false;
      for (int j = 0; j < index && !clash; ++j) clash = strcasecmp(level->scenes[j].name, scene.name) == 0;
      if (!clash) break;
      snprintf(scene.name, sizeof scene.name, "LEVEL%d.SCN", suffix++);
    }
    ++level->scene_count;
  }
}

// Besides answering, this records in scene_caps what the start scene's version needs, so the
// capabilities are known before the game loads the scene.
bool start_scene_readable(dvh_custom_level_t *level, int index) {
  char host[1024];
  if (!host_path(level, level->scenes[index].path, host, sizeof host)) return false;
  size_t size = 0;
  uint8_t *bytes = reinterpret_cast<uint8_t *>(read_whole(host, kSceneLimit, &size));
  if (!bytes) return false;
  // A compressed scene is expanded first, because the version and readability checks need the
  // plain bytes. The packed buffer is freed whether or not expansion succeeds, so from here on
  // there is one buffer to release.
  if (dvh_szdd_is(bytes, size)) {
    size_t expanded_size = 0;
    uint8_t *expanded = dvh_szdd_expand(bytes, size, &expanded_size);
    free(bytes);
    if (!expanded) return false;
    bytes = expanded;
    size = expanded_size;
  }
  const int version = dvh_scene_version(bytes, size);
  // Version 0 is accepted without the readability check; any other version has to pass it.
  const bool readable = version == 0 || dvh_scene_readable(bytes, size, nullptr);
  free(bytes);
  if (!readable) return false;
  // The masks are bits 0 and 1 of kCapNames: version 23 sets scene_format only, version 26 sets
  // scene_format and script_state.
  if (version > 22) level->scene_caps |= 1u;
  if (version >= 26) level->scene_caps |= 2u;
  return true;
}

// Marks the scenes listed in text, one package path per line. Unlike the choice of the start
// scene, the match is exact in case and length, so a near miss authorises nothing. Empty and
// overlong lines are passed over.
void authorise(dvh_custom_level_t *level, const char *text, size_t size) {
  // strchr and strlen below need a terminator inside the buffer; without one the whole list is
  // ignored.
  if (!memchr(text, '\0', size)) return;
  for (const char *line = text; *line;) {
    const char *end = strchr(line, '\n');
    const size_t length = end ? static_cast<size_t>(end - line) : strlen(line);
    if (length >= 1 && length <= kMaxPackagePath)
      for (int i = 0; i < level->scene_count; ++i)
        if (strlen(level->scenes[i].path) == length && memcmp(level->scenes[i].path, line, length) == 0)
          level->scenes[i].authorised = 1;
    if (!end) break;
    line = end + 1;
  }
}

// Deactivating also frees what a half-finished activation has gathered so far. The constant 0 lets
// callers return the call directly.
int refuse(char *message, size_t size, const char *reason, const char *subject) {
  if (size) snprintf(message, size, "%s: %s", reason, subject);
  dvh_custom_level_deactivate();
  return 0;
}

// The scene a game path names: by the game's name first, then by the file name of its path.
int find_scene(const char *game_path) {
  const char *name = game_path;
  // Both separators are cut in turn, so a mixed path such as "data\levels/x.scn" first becomes
  // "levels/x.scn" and then "x.scn".
  if (const char *p = strrchr(name, '\\')) name = p + 1;
  if (const char *p = strrchr(name, '/')) name = p + 1;
  // All game names are tried before any file name. With "a/x.scn" and "b/x.scn", "x.scn" finds the
  // first and "LEVEL2.SCN" the second.
  for (int i = 0; i < g_level.scene_count; ++i)
    if (strcasecmp(g_level.scenes[i].name, name) == 0) return i;
  for (int i = 0; i < g_level.scene_count; ++i)
    if (strcasecmp(file_name_of(g_level.scenes[i].path), name) == 0) return i;
  return -1;
}

// The capability bit of a setting key or limit name of the table, 0 for none.
template <typename Table>
uint32_t cap_of(const char *key, const Table &table) {
  // Since 0 means "not in the table", callers treat an entry on bit 0 as unknown.
  for (const auto &entry : table)
    if (strcmp(entry.name, key) == 0) return static_cast<uint32_t>(entry.bit);
  return 0;
}

// Hands out the record's own text, not a copy; dvh_custom_level_deactivate clears it, so a caller
// that needs it longer must copy it.
const char *text_or_empty(const char *text) {
  return g_level.active && text ? text : "";
}

}  // namespace

extern "C" int dvh_custom_level_saves_dir(const char *saves_root, const char *id, char *out, size_t size) {
  if (!saves_root || !dvh_custom_level_id_valid(id) || !out || !size) return 0;
  const int n = snprintf(out, size, "%s/custom_levels/%s", saves_root, id);
  // A cut path counts as failure, though out then still holds the shortened text. The folder is
  // not created here.
  return n >= 0 && static_cast<size_t>(n) < size;
}

extern "C" int dvh_custom_level_scene_name(const char *file_name, int index, char *out, size_t size) {
  const size_t length = file_name ? strlen(file_name) : 0;
  // Keeps a name of 1 to 12 letters, digits, '-' or '_' before ".scn". Anything else, a null name
  // included, becomes LEVELn.SCN with n = index + 1, so index 0 gives LEVEL1.SCN.
  bool keep = length >= 5 && length <= 16 && ends_with_nocase(file_name, ".scn");
  for (size_t i = 0; keep && i + 4 < length; ++i) {
    const char c = file_name[i];
    keep = is_alnum(c) || c == '-' || c == '_';
  }
  const int n = keep ? snprintf(out, size, "%s", file_name) : snprintf(out, size, "LEVEL%d.SCN", index + 1);
  return n >= 0 && static_cast<size_t>(n) < size;
}

extern "C" int dvh_custom_level_activate(const char *user_data_root,
                                         const dvh_custom_level_request_t *request, char *message,
                                         size_t message_size) {
  // Comes before any check, so a refused request also ends the level that was active. The steps
  // below rely on the zeroed record, for instance on counts that start at 0.
  dvh_custom_level_deactivate();
  if (message_size) message[0] = '\0';
  char id[49] = "";
  // Copies 48 bytes and leaves the 49th at its initial zero, so id is terminated even if the
  // request's field is not.
  if (request) memcpy(id, request->package, sizeof id - 1);
  if (!request || !user_data_root || !dvh_custom_level_id_valid(id))
    return refuse(message, message_size, "invalid custom level package", id);
  dvh_custom_level_t *level = &g_level;
  const int n =
      snprintf(level->package_dir, sizeof level->package_dir, "%s/custom_levels/%s", user_data_root, id);
  struct stat st;
  // stat follows links, so a link to a folder would pass S_ISDIR; the lstat test turns that case
  // away.
  if (n < 0 || static_cast<size_t>(n) >= sizeof level->package_dir || stat(level->package_dir, &st) != 0 ||
      !S_ISDIR(st.st_mode) || lstat_is(level->package_dir, S_IFLNK))
    return refuse(message, message_size, "the custom level package is not installed", id);
  // Must precede the walk: walk_package reads linked and scopes, which are still zero up to this
  // point.
  if (!read_link(level))
    return refuse(message, message_size, "the linked folder of the custom level is not available", id);
  // Room for the maximum at once, so add_file never has to grow the array. The slots are
  // uninitialised; only the first file_count may be read.
  level->files = static_cast<char **>(dvh_alloc(DVH_CUSTOM_LEVEL_MAX_FILES, sizeof *level->files));
  if (!level->files) return refuse(message, message_size, "out of memory for the custom level package", id);
  walk_package(level);
  if (level->too_many_files)
    return refuse(message, message_size, "the custom level package has too many files", id);
  sort_files(level);
  collect_scenes(level);
  char scene[260] = "";
  memcpy(scene, request->scene, sizeof scene - 1);
  int start = -1;
  for (int i = 0; i < level->scene_count && start < 0; ++i)
    if (strcasecmp(level->scenes[i].path, scene) == 0) start = i;
  if (start < 0) return refuse(message, message_size, "the custom level package has no such scene", scene);
  if (!start_scene_readable(level, start))
    return refuse(message, message_size, "unsupported level format", scene);
  read_map(level);
  level->play_anyway = request->play_anyway != 0;
  // Needs the scene list from collect_scenes, and runs only when the request carries the
  // confirmation.
  if (level->play_anyway) authorise(level, request->play_anyway_scenes, sizeof request->play_anyway_scenes);
  level->start_scene = level->current_scene = level->last_scene = start;
  snprintf(level->loading_name, sizeof level->loading_name, "%s", file_name_of(level->scenes[start].path));
  snprintf(level->package, sizeof level->package, "%s", id);
  // The precision stops the read at the end of the field if layout has no terminator.
  snprintf(level->layout, sizeof level->layout, "%.*s", static_cast<int>(sizeof request->layout),
           request->layout);
  ++g_serial;
  // Set last, so the queries report no level until the record is complete, and a refusal further
  // up runs none of the end callbacks.
  level->active = 1;
  return 1;
}

// Returns 1 for a ready start scene, or for a limited one that was confirmed and authorised. Any
// other outcome for an active level ends it, so a caller that gets 0 has no level left to query.
extern "C" int dvh_custom_level_admit_start(char *message, size_t size) {
  if (!g_level.active) {
    if (size) snprintf(message, size, "launch blocked: no custom level is active");
    return 0;
  }
  const dvh_custom_level_scene_t &start = g_level.scenes[g_level.start_scene];
  // Serves the message only; the decision rests on the start scene alone.
  int covered = 0;
  for (int i = 0; i < g_level.scene_count; ++i)
    covered += g_level.scenes[i].authorised && g_level.scenes[i].compat == DVH_COMPAT_LIMITED;
  const int c = start.compat;
  if (!g_level.compat_recorded || c < 0) {
    if (size)
      snprintf(message, size,
               "launch blocked: no compatibility was recorded for %s; open Custom Levels to check it again",
               start.path);
  } else if (c == DVH_COMPAT_INVALID) {
    if (size)
      snprintf(message, size, "launch blocked: structural validation failed, %s is INVALID / UNSAFE",
               start.path);
  } else if (c == DVH_COMPAT_READY) {
    if (size) message[0] = '\0';
    return 1;
  } else if (g_level.play_anyway && start.authorised) {
    if (size)
      snprintf(
          message, size,
          "experimental launch authorized: Play Anyway for %s, %d limited level(s) of the package covered",
          start.path, covered);
    return 1;
  } else if (size) {
    snprintf(message, size,
             "launch blocked: %s has limited compatibility and Play Anyway was not confirmed for this launch",
             start.path);
  }
  // Must follow the messages: start refers into g_level, and its path is freed here.
  dvh_custom_level_deactivate();
  return 0;
}

// Also works on an inactive or half-built record: the pointers are then null or owned, and the
// callbacks are skipped. After the memset a second call finds only null pointers and zero counts.
extern "C" void dvh_custom_level_deactivate(void) {
  const int was_active = g_level.active;
  // Cleared before the callbacks, so they already see the level as inactive, while the record's
  // memory is released only after they have run.
  g_level.active = 0;
  if (was_active)
    for (int i = 0; i < g_cleanup_count; ++i) g_cleanups[i]();
  if (g_level.files)
    for (int i = 0; i < g_level.file_count; ++i) free(g_level.files[i]);
  free(g_level.files);
  free(g_level.map_entries);
  free(g_level.map_text);
  free(g_level.link_text);
  memset(&g_level, 0, sizeof g_level);
  dvh_custom_level_set_game(nullptr);
}

// Callbacks run in the order of registration. Registering one twice has no effect, and a 13th is
// dropped without notice.
extern "C" void dvh_custom_level_on_end(void (*fn)(void)) {
  if (!fn || g_cleanup_count >= 12) return;
  for (int i = 0; i < g_cleanup_count; ++i)
    if (g_cleanups[i] == fn) return;
  g_cleanups[g_cleanup_count++] = fn;
}

// Despite the name, 0 means no objection: 1 is a limited scene without confirmation, 2 an invalid
// one, 3 one without a known class. A path outside the package, or a package without recorded
// compatibility, also gives 0.
extern "C" int dvh_custom_level_admits(const char *game_path) {
  if (!g_level.active || !game_path || !g_level.compat_recorded) return 0;
  const int index = find_scene(game_path);
  if (index < 0) return 0;
  const dvh_custom_level_scene_t &scene = g_level.scenes[index];
  switch (scene.compat) {
    case DVH_COMPAT_READY:
      return 0;
    case DVH_COMPAT_LIMITED:
      return g_level.play_anyway && scene.authorised ? 0 : 1;
    case DVH_COMPAT_INVALID:
      return 2;
    default:
      return 3;
  }
}

extern "C" int dvh_custom_level_active(void) {
  return g_level.active;
}
extern "C" const char *dvh_custom_level_package(void) {
  return text_or_empty(g_level.package);
}
extern "C" const char *dvh_custom_level_layout(void) {
  return text_or_empty(g_level.layout);
}
extern "C" const char *dvh_custom_level_dir(void) {
  return text_or_empty(g_level.data_root);
}
extern "C" const char *dvh_custom_level_records_dir(void) {
  return text_or_empty(g_level.package_dir);
}
extern "C" int dvh_custom_level_linked(void) {
  return g_level.active && g_level.linked;
}
extern "C" const char *dvh_custom_level_scene(void) {
  return text_or_empty(g_level.scenes[g_level.start_scene].name);
}
extern "C" int dvh_custom_level_scene_count(void) {
  return g_level.scene_count;
}
extern "C" const char *dvh_custom_level_scene_at(int index) {
  return index >= 0 && index < g_level.scene_count ? g_level.scenes[index].name : "";
}
extern "C" const char *dvh_custom_level_scene_file_at(int index) {
  return index >= 0 && index < g_level.scene_count ? g_level.scenes[index].path : "";
}
// Gives the package path, while dvh_custom_level_scene gives the game's name. It is empty when the
// scene loaded last isn't part of the package.
extern "C" const char *dvh_custom_level_current_scene(void) {
  return g_level.active && g_level.current_scene >= 0 ? g_level.scenes[g_level.current_scene].path : "";
}
extern "C" int dvh_custom_level_scene_version(void) {
  return g_level.active && g_level.scene_version >= 23 ? g_level.scene_version : 0;
}
extern "C" int dvh_custom_level_serial(void) {
  return g_serial;
}
// Needs found in the scene files always count; those declared for the package count only when the
// start scene is listed.
extern "C" uint32_t dvh_custom_level_caps(void) {
  if (!g_level.active) return 0;
  return g_level.scene_caps | (g_level.scenes[g_level.start_scene].listed ? g_level.package_caps : 0);
}
extern "C" int dvh_custom_level_requires(uint32_t bit) {
  // The bound is tested first, which also keeps the shift below the 32 bits where it would be
  // undefined.
  return bit <= 17 && (dvh_custom_level_caps() >> bit & 1u);
}
extern "C" int dvh_custom_level_action(int type) {
  // Types 99 to 121 map to bits 0 to 22 of actions.
  return g_level.active && type >= 99 && type <= 121 && (g_level.actions >> (type - 99) & 1u);
}
// Returns 0 also for an entry whose capability isn't required, so a caller that lists all settings
// can't take the first 0 as the end.
extern "C" int dvh_custom_level_setting(int index, const char **key, const char **value) {
  if (!g_level.active || index < 0 || index >= g_level.setting_count) return 0;
  const dvh_custom_level_setting_t &entry = g_level.settings[index];
  const uint32_t bit = cap_of(entry.key, kSettingKeys);
  if (!bit || !dvh_custom_level_requires(bit)) return 0;
  if (key) *key = entry.key;
  if (value) *value = entry.value;
  return 1;
}
// 0 stands for no limit in force, whether the name is unknown, its capability isn't required or
// the package sets none.
extern "C" uint32_t dvh_custom_level_limit(const char *name) {
  const uint32_t bit = name ? cap_of(name, kLimits) : 0;
  if (!g_level.active || !bit || !dvh_custom_level_requires(bit)) return 0;
  for (int i = 0; i < g_level.limit_count; ++i)
    if (strcmp(g_level.limits[i].name, name) == 0) return g_level.limits[i].value;
  return 0;
}
extern "C" int dvh_custom_level_skips_ending(void) {
  // Uses last_scene because current_scene turns -1 once a scene from outside the package loads,
  // which can't serve as an index.
  return dvh_custom_level_requires(6) && g_level.skip_win && g_level.scenes[g_level.last_scene].listed;
}
extern "C" const char *dvh_custom_level_script_file(int index) {
  return g_level.active && index >= 0 && index < g_level.script_file_count ? g_level.script_files[index]
                                                                           : nullptr;
}
extern "C" int dvh_custom_level_script_reference(int index, const char **level, const char **file,
                                                 const char **class_name, int *kind) {
  if (!g_level.active || index < 0 || index >= g_level.script_ref_count) return 0;
  const dvh_custom_level_script_ref_t &ref = g_level.script_refs[index];
  if (level) *level = ref.level;
  if (file) *file = ref.file;
  if (class_name) *class_name = ref.class_name;
  if (kind) *kind = ref.kind;
  return 1;
}
extern "C" int dvh_custom_level_script_use(int index, const char **level, const char **file) {
  if (!g_level.active || index < 0 || index >= g_level.script_use_count) return 0;
  if (level) *level = g_level.script_uses[index].level;
  if (file) *file = g_level.script_uses[index].file;
  return 1;
}
extern "C" const char *dvh_custom_level_compat_name(void) {
  const int c = g_level.active ? g_level.scenes[g_level.start_scene].compat : -1;
  // The test for a negative class comes before the cast, which would turn -1 into a huge number.
  return g_level.compat_recorded && c >= 0 ? dvh_compat_name(static_cast<uint32_t>(c)) : "unknown";
}
extern "C" int dvh_custom_level_experimental(void) {
  return g_level.active && g_level.play_anyway &&
         g_level.scenes[g_level.start_scene].compat == DVH_COMPAT_LIMITED;
}

extern "C" void dvh_custom_level_scene_loading(const char *path) {
  if (!g_level.active || !path) return;
  const char *name = path;
  if (const char *p = strrchr(name, '\\')) name = p + 1;
  if (const char *p = strrchr(name, '/')) name = p + 1;
  if (!ends_with_nocase(name, ".scn")) return;
  ++g_serial;
  // The version of the previous scene no longer applies; it stays 0 until
  // dvh_custom_level_adapt_scene sees the new bytes.
  g_level.scene_version = 0;
  g_level.current_scene = find_scene(path);
  if (g_level.current_scene >= 0) {
    g_level.last_scene = g_level.current_scene;
    // Shows the package's own file name instead of a generated LEVELn.SCN.
    name = file_name_of(g_level.scenes[g_level.current_scene].path);
  }
  snprintf(g_level.loading_name, sizeof g_level.loading_name, "%s", name);
}

// Only a file whose host path equals that of a package scene is adapted. Null means no replacement
// bytes, either because nothing matched or because dvh_scene_adapt gave none; scene_version is
// recorded even in the latter case.
extern "C" uint8_t *dvh_custom_level_adapt_scene(const char *host_path, const void *bytes, size_t size,
                                                 size_t *out_size, dvh_scene_report_t *report) {
  if (out_size) *out_size = 0;
  if (report) *report = dvh_scene_report_t{};
  if (!g_level.active || !host_path || !bytes) return nullptr;
  for (int i = 0; i < g_level.scene_count; ++i) {
    char host[1024];
    if (!dvh_custom_level_internal::host_path(&g_level, g_level.scenes[i].path, host, sizeof host) ||
        strcmp(host, host_path) != 0)
      continue;
    g_level.scene_version = dvh_scene_version(bytes, size);
    // Bits are only added, so the capabilities grow with the scenes loaded and last until
    // deactivation.
    if (g_level.scene_version > 22) g_level.scene_caps |= 1u;
    if (g_level.scene_version >= 26) g_level.scene_caps |= 2u;
    size_t adapted_size = 0;
    uint8_t *adapted = dvh_scene_adapt(bytes, size, &adapted_size, report);
    if (out_size) *out_size = adapted ? adapted_size : 0;
    return adapted;
  }
  return nullptr;
}
extern "C" const dvh_custom_level_t *dvh_custom_level_record(void) {
  return &g_level;
}

dvh_custom_level_t &dvh_custom_level_internal::record() {
  return g_level;
}
