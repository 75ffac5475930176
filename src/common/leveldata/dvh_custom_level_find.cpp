// Which package file stands for a file the game opens: by the runtime map's placements, beside
// the scene being played, by a unique file name, and the texture candidates in the package and
// the installed game.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <new>
#include <string>

#include "dvh_alloc.h"
#include "dvh_custom_level_internal.h"
#include "dvh_file_open.h"

namespace {

using namespace dvh_custom_level_internal;

// Null until dvh_custom_level_set_game stores a function. While it is null,
// dvh_custom_level_game_file answers 0, so lookups that fall back to the installed game find
// nothing there.
dvh_custom_level_game_finder_t g_finder;

constexpr const char *kImageTypes[] = {".bmp", ".tga",  ".dds", ".pcx", ".png",
                                       ".jpg", ".jpeg", ".gif", ".tif"};
// The types find_cleaned still searches for over the whole package once placements and scene
// folders have failed.
constexpr const char *kFurtherTypes[] = {".grf", ".wtd", ".pid", ".swp", ".spz", ".spp", ".asa", ".asb"};
// Each row groups types that stand in for one another by stem. The second row has two entries and
// the rest are null, which type_in skips.
constexpr const char *kShadowSets[2][4] = {{".spz", ".spp", ".swp", ".pid"}, {".asb", ".asa"}};

const dvh_custom_level_t &level() {
  return *dvh_custom_level_record();
}

// The type of a file name from its last dot, or an empty text.
const char *type_of(const char *path) {
  // The dot is looked for in the file name alone, so "a.b/c" has no type. With no dot the result
  // is a separate empty text, not a pointer into path, so subtracting path from it is valid only
  // once a type is known to be there.
  const char *dot = strrchr(file_name_of(path), '.');
  return dot ? dot : "";
}

template <size_t N>
bool type_in(const char *type, const char *const (&types)[N]) {
  for (const char *t : types)
    if (t && strcasecmp(type, t) == 0) return true;
  return false;
}

// The lookups answer the game's file calls: a failed allocation is no file, never an exception
// leaving the module.
template <typename F>
int no_throw(F &&lookup) {
  // Only std::bad_alloc is caught, so a lookup passed in must not let any other exception out.
  try {
    return lookup();
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

bool copy_out(const std::string &text, char *out, size_t size) {
  // The equal case is refused because the terminator needs a byte: 1023 characters fit a 1024-byte
  // buffer, 1024 do not. On refusal out is left as it was.
  if (text.size() >= size) return false;
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Backslashes to slashes; 1 to 259 characters and a clean path.
bool clean(const char *path, std::string *out) {
  if (!path) return false;
  std::string text = path;
  for (char &c : text)
    if (c == '\\') c = '/';
  // The limit of 259 lets a cleaned path fit the 260-byte fields of the record, such as video,
  // with its terminator. *out is written only on success.
  if (text.empty() || text.size() > 259 || !clean_path(text.c_str())) return false;
  *out = text;
  return true;
}

// Goes by the last package scene, with no range check, so last_scene must remain a valid index. In
// an emptied record it reads slot 0, which is not listed.
bool listed() {
  return level().scenes[level().last_scene].listed != 0;
}

bool host_of(const char *package_path, char *out, size_t size) {
  return host_path(&level(), package_path, out, size) != 0;
}

// A binary search, so map_entries must be sorted by target in strcasecmp order or placements are
// missed. With 7 entries the first probe is 3, and a target that sorts before the name moves on to
// 5. With no entries high is -1 and the array is never touched. Among equal targets the first one
// probed wins, and if its host path cannot be made the search ends there.
bool mapped(const std::string &name, char *out, size_t size) {
  if (name.size() > 267) return false;
  int low = 0, high = level().map_entry_count - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int order = strcasecmp(level().map_entries[mid].target, name.c_str());
    if (order == 0) return host_of(level().map_entries[mid].source, out, size);
    if (order < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return false;
}

// Swaps the file name of package_path for name: "a/b/x.scn" with "y.bmp" gives "a/b/y.bmp". A
// package_path without a slash contributes nothing, so name is looked for at the package root.
bool beside(const char *package_path, const std::string &name, char *out, size_t size) {
  const char *slash = strrchr(package_path, '/');
  const std::string joined =
      std::string(package_path, slash ? static_cast<size_t>(slash - package_path + 1) : 0) + name;
  if (joined.size() > 1023) return false;
  const char *file = match_file(&level(), joined.c_str());
  return file && host_of(file, out, size);
}

// The ends-with rule: the first package file that is the name or ends in "/" and the name.
bool ends_with_file(const std::string &name, char *out, size_t size) {
  const dvh_custom_level_t &l = level();
  for (int i = 0; i < l.file_count; ++i) {
    // The slash test makes the name match whole path parts: "menu/hint_strings.txt" (21
    // characters) matches "mod/menu/hint_strings.txt" (25, slash at index 3) but not
    // "xmenu/hint_strings.txt". Testing n > name.size() first stops the unsigned subtraction from
    // wrapping.
    const size_t n = strlen(l.files[i]);
    if (strcasecmp(l.files[i], name.c_str()) == 0 ||
        (n > name.size() && l.files[i][n - name.size() - 1] == '/' &&
         strcasecmp(l.files[i] + n - name.size(), name.c_str()) == 0))
      return host_of(l.files[i], out, size);
  }
  return false;
}

// The scene-relative rule: beside the last scene, its placements when it is listed, then the
// folder above the scene's.
bool mod_file(const std::string &name, char *out, size_t size) {
  const char *scene = level().scenes[level().last_scene].path;
  if (beside(scene, name, out, size)) return true;
  if (listed() && (mapped("data/" + name, out, size) || mapped(name, out, size))) return true;
  const char *slash = strrchr(scene, '/');
  if (!slash) return false;
  const std::string folder(scene, static_cast<size_t>(slash - scene));
  // For a scene "a/b/x.scn" the folder is "a/b" and the name is tried as "a/" plus name. For
  // "b/x.scn" there is no further slash, so it is tried at the package root. A scene at the root
  // has no folder above and has already returned.
  const size_t above = folder.rfind('/');
  const std::string joined =
      (above == std::string::npos ? std::string() : folder.substr(0, above + 1)) + name;
  const char *file = joined.size() <= 1023 ? match_file(&level(), joined.c_str()) : nullptr;
  return file && host_of(file, out, size);
}

// A name looked for in the package (by the placements while the last scene is listed), then in
// the installed game.
bool package_placed(const std::string &name, char *out, size_t size) {
  // Covers the package half alone; callers ask the installed game themselves. "texhw/a.bmp" is
  // tried as target "data/texhw/a.bmp", then as "texhw/a.bmp"; a name without a folder is tried
  // only with the "data/" prefix.
  return listed() && (mapped("data/" + name, out, size) ||
                      (name.find('/') != std::string::npos && mapped(name, out, size)));
}

// Compares the first a_stem characters of a with the stem of b, ignoring case. b must be a bare
// file name that has a type, since the subtraction needs type_of to point into b; both callers
// test the type first.
bool same_stem(const char *a, size_t a_stem, const char *b) {
  const char *type = type_of(b);
  const size_t b_stem = static_cast<size_t>(type - b);
  return a_stem == b_stem && strncasecmp(a, b, a_stem) == 0;
}

// Takes a cleaned path without its "data/" prefix and tries the rules from most to least specific.
// The "menu/" and bare ".scn" branches are final: a miss there returns false without trying the
// later rules.
bool find_cleaned(const std::string &path, char *out, size_t size) {
  const dvh_custom_level_t &l = level();
  const char *name = file_name_of(path.c_str());
  if (strncasecmp(path.c_str(), "menu/", 5) == 0) {
    // The length test keeps prefix and suffix from sharing a character: "menu/li_0.tga" has 13
    // characters and passes both comparisons on the same underscore, so at least 14 are required.
    const bool picture = path.size() > 13 && strncasecmp(path.c_str(), "menu/li_", 8) == 0 &&
                         strcasecmp(path.c_str() + path.size() - 6, "_0.tga") == 0;
    if (!picture || !(dvh_custom_level_caps() & (1u << 5)) || !listed()) return false;
    // The picture is chosen by the scene being loaded, not by the name requested, and the first
    // matching entry decides.
    for (int i = 0; i < l.loading_count; ++i)
      if (strcasecmp(l.loading[i].scene, l.loading_name) == 0) return host_of(l.loading[i].source, out, size);
    return false;
  }
  if (path.find('/') == std::string::npos && strcasecmp(type_of(name), ".scn") == 0) {
    // Two full passes, so a game name held by any scene beats a matching package file name of an
    // earlier scene.
    for (int i = 0; i < l.scene_count; ++i)
      if (strcasecmp(l.scenes[i].name, name) == 0) return host_of(l.scenes[i].path, out, size);
    for (int i = 0; i < l.scene_count; ++i)
      if (strcasecmp(file_name_of(l.scenes[i].path), name) == 0) return host_of(l.scenes[i].path, out, size);
    return false;
  }
  if ((dvh_custom_level_caps() & (1u << 4)) && listed()) {
    static constexpr const char *kPackFiles[] = {"stream.kva", "effects.kva", "ambient.kva"};
    // A replacement for the scene being loaded beats a general one wherever it stands in the list.
    // With general A, scene B, general C, taken goes A, B and stays B. Among several for the same
    // scene the last wins, among general ones the first. If nothing is taken, the ordinary rules
    // below still apply.
    const char *taken = nullptr;
    for (int i = 0; i < l.sound_count; ++i) {
      const dvh_custom_level_sound_t &s = l.sounds[i];
      // The pack range is tested before it indexes kPackFiles.
      if (!s.replace || s.pack < 0 || s.pack > 2 || strcasecmp(kPackFiles[s.pack], path.c_str()) != 0)
        continue;
      if (s.scene && strcasecmp(s.scene, l.loading_name) == 0) {
        taken = s.source;
      } else if (!s.scene && !taken) {
        taken = s.source;
      }
    }
    if (taken) return host_of(taken, out, size);
  }
  if (listed() && mapped("data/" + path, out, size)) return true;
  if (beside(l.scenes[l.last_scene].path, path, out, size)) return true;
  // The other scenes' folders come after the last scene's, so a file beside the scene being played
  // wins over one of the same name elsewhere.
  for (int i = 0; i < l.scene_count; ++i)
    if (i != l.last_scene && beside(l.scenes[i].path, path, out, size)) return true;
  const char *type = type_of(name);
  if (!type_in(type, kFurtherTypes)) return false;
  // A file name found anywhere in the package counts only when exactly one file has it; with two
  // or more, the choice would be arbitrary and the search moves on to the sets.
  const char *unique = nullptr;
  int count = 0;
  for (int i = 0; i < l.file_count; ++i)
    if (strcasecmp(file_name_of(l.files[i]), name) == 0) {
      unique = l.files[i];
      ++count;
    }
  if (count == 1) return host_of(unique, out, size);
  const size_t stem = static_cast<size_t>(type - name);
  // Looks for a package file of the same stem and set. For "a.spz" with just "x/a.spp" in the
  // package, the unique name count is 0, but "a.spp" matches in the first set. The answer is then
  // the host path of the requested "a.spz", not of "a.spp", so the caller is not sent to the
  // game's own file.
  for (const auto &set : kShadowSets) {
    if (!type_in(type, set)) continue;
    for (int i = 0; i < l.file_count; ++i) {
      const char *file = file_name_of(l.files[i]);
      const char *file_type = type_of(file);
      if (!type_in(file_type, set) || !same_stem(name, stem, file)) continue;
      // A ".pid" file counts only towards a ".pid" request: "a.pid" alone does not answer for
      // "a.spz".
      if (strcasecmp(file_type, ".pid") == 0 && strcasecmp(type, ".pid") != 0) continue;
      return host_of(path.c_str(), out, size);
    }
  }
  return false;
}

// The names a texture is looked for under, in order.
int texture_names(const std::string &path, std::string names[3]) {
  // With capability bit 2 on, "walls/a.bmp" gives "texhw/walls/a.bmp", "texhw/Map/a.bmp" and then
  // itself; "walls/a.tga" gives just the first two. With the bit off, only a ".bmp" path yields a
  // name. At most three are added, the size of names.
  const bool texhw = dvh_custom_level_caps() & (1u << 2);
  const char *type = type_of(path.c_str());
  const std::string stem = path.substr(0, path.size() - strlen(type));
  int count = 0;
  // The 10 is "texhw/" plus ".bmp", and 275 is what the candidate field holds besides its
  // terminator.
  if (texhw && strncasecmp(path.c_str(), "texhw/", 6) != 0 && stem.size() + 10 <= 275)
    names[count++] = "texhw/" + stem + ".bmp";
  const size_t folder = path.rfind('/');
  // The Map name needs a folder part of at least 4 characters before the last slash, so
  // "tex/a.bmp" does not get one.
  if (texhw && folder != std::string::npos && folder + 1 > 4) {
    const std::string file = stem.substr(folder + 1);
    const std::string name = "texhw/Map/" + file + ".bmp";
    if (name.size() <= 275 && strcasecmp(name.c_str(), path.c_str()) != 0) names[count++] = name;
  }
  if (strcasecmp(type, ".bmp") == 0 && (count == 0 || strcasecmp(names[0].c_str(), path.c_str()) != 0))
    names[count++] = path;
  return count;
}

// Maps n to name n / 2, in the package when even and in the game when odd: n = 3 is the second
// name in the game. False means that n is past the last name; a candidate without a file still
// returns true with state 0, so callers can keep counting up.
bool texture_try(const std::string &path, int n, dvh_custom_level_texture_try_t *attempt) {
  std::string names[3];
  if (n < 0 || n / 2 >= texture_names(path, names)) return false;
  const std::string &name = names[n / 2];
  *attempt = {};
  attempt->source = n % 2;
  snprintf(attempt->candidate, sizeof attempt->candidate, "%s", name.c_str());
  bool found;
  if (attempt->source == 0)
    found = package_placed(name, attempt->host, sizeof attempt->host);
  else
    found = dvh_custom_level_game_file(name.c_str(), attempt->host, sizeof attempt->host);
  if (!found) {
    // Cleared so that no text left by a failed lookup is handed on as a host path.
    attempt->host[0] = '\0';
    return true;
  }
  attempt->state = 1;
  // Opened without waiting: what is not a regular file is no usable texture.
  if (FILE *file = dvh_fopen_regular(attempt->host, nullptr, 0)) {
    uint8_t head[54];
    const bool whole = fread(head, 1, sizeof head, file) == sizeof head;
    const bool sized = fseek(file, 0, SEEK_END) == 0;
    // A failed seek or tell leaves -1, which is tested before the cast; as a uint64_t it would be
    // huge and pass any size check.
    const long file_size = sized ? ftell(file) : -1;
    if (whole && file_size >= 0 && dvh_custom_level_texture_ok(head, sizeof head, uint64_t(file_size)))
      attempt->state = 2;
    fclose(file);
  }
  return true;
}

// A path in drive form: not empty, no colon, at most one leading separator, which is dropped.
const char *drive_form(const char *path) {
  // "/data/a" becomes "data/a", while "C:/a" and "//a" give null. A lone "/" gives an empty text,
  // which clean then refuses. The result points into the caller's text.
  if (!path || !*path || strchr(path, ':')) return nullptr;
  if (*path == '/' || *path == '\\') ++path;
  return *path == '/' || *path == '\\' ? nullptr : path;
}

}  // namespace

extern "C" int dvh_custom_level_find(const char *path, char *out, size_t size) {
  return no_throw([&]() -> int {
    std::string cleaned;
    if (!dvh_custom_level_active() || !clean(path, &cleaned)) return 0;
    const dvh_custom_level_t &l = level();
    // The video remembered by dvh_custom_level_play_video is found by the same ends-with rule that
    // accepted it, and a miss does not go on to the other rules.
    if (l.video[0] && strcasecmp(l.video, cleaned.c_str()) == 0) return ends_with_file(cleaned, out, size);
    return find_cleaned(cleaned, out, size);
  });
}

extern "C" int dvh_custom_level_texture_try(const char *path, int n,
                                            dvh_custom_level_texture_try_t *attempt) {
  return no_throw([&]() -> int {
    const char *p = drive_form(path);
    std::string cleaned;
    if (!dvh_custom_level_active() || !p || !attempt || !clean(p, &cleaned) ||
        !type_in(type_of(cleaned.c_str()), kImageTypes))
      return 0;
    return texture_try(cleaned, n, attempt);
  });
}

extern "C" int dvh_custom_level_texture_ok(const void *bytes, size_t available, uint64_t file_size) {
  if (!bytes || available < 54) return 0;
  const uint8_t *b = static_cast<const uint8_t *>(bytes);
  // Reads the little-endian header fields byte by byte, so bytes needs no alignment.
  auto u32 = [b](int at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  const uint32_t width = u32(18);
  const int32_t height = static_cast<int32_t>(u32(22));
  // A negative height marks a top-down BMP. Widening before the negation keeps the lowest int32_t
  // value from overflowing.
  const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  const uint32_t offset = u32(10);
  // Rows are padded to 4 bytes: a 5 x 3 picture with its pixels at 1078 uses 8 bytes a row and
  // needs a file of at least 1078 + 24 = 1102 bytes. The sum is done in 64 bits, so a large offset
  // cannot wrap.
  return b[0] == 'B' && b[1] == 'M' && width >= 1 && width <= 2048 && rows >= 1 && rows <= 2048 &&
         (b[28] | b[29] << 8) == 8 && u32(30) == 0 && u32(46) <= 256 && offset > 53 &&
         file_size >= offset + rows * ((uint64_t(width) + 3) / 4 * 4);
}

// Stores the pointer alone; passing null turns the fallback to the installed game off again.
extern "C" void dvh_custom_level_set_game(dvh_custom_level_game_finder_t finder) {
  g_finder = finder;
}
extern "C" int dvh_custom_level_has_game(void) {
  return g_finder != nullptr;
}
extern "C" int dvh_custom_level_game_file(const char *path, char *out, size_t size) {
  return g_finder && path ? g_finder(path, out, size) : 0;
}

extern "C" int dvh_custom_level_find_in_game(const char *path, char *out, size_t size) {
  return no_throw([&]() -> int {
    std::string cleaned;
    if (!dvh_custom_level_active() || !clean(path, &cleaned)) return 0;
    // Below "data/" the prefix is dropped, since dvh_custom_level_find adds it back when it asks
    // the placements.
    if (strncasecmp(cleaned.c_str(), "data/", 5) == 0)
      return dvh_custom_level_find(cleaned.c_str() + 5, out, size);
    if (type_in(type_of(cleaned.c_str()), kImageTypes)) {
      dvh_custom_level_texture_try_t attempt;
      // Takes the first usable BMP, so an unusable package file does not hide a good one in the
      // game. The loop ends when texture_try runs out of names, and pictures never go on to the
      // placements below.
      for (int n = 0; texture_try(cleaned, n, &attempt); ++n)
        if (attempt.state == 2) return copy_out(attempt.host, out, size);
      return 0;
    }
    if (cleaned.find('/') == std::string::npos || !listed()) return 0;
    return mapped("data/" + cleaned, out, size) || mapped(cleaned, out, size);
  });
}

extern "C" int dvh_custom_level_find_relative(const char *path, char *out, size_t size) {
  return no_throw([&]() -> int {
    const char *p = drive_form(path);
    // Both separators are tested because the path is not cleaned yet. A name such as
    // "database/x.bmp" is not held back.
    if (!p || (strncasecmp(p, "data", 4) == 0 && (p[4] == '/' || p[4] == '\\'))) return 0;
    return dvh_custom_level_find_in_game(p, out, size);
  });
}

extern "C" uint8_t *dvh_custom_level_missing_texture(int large, size_t *out_size) {
  const uint32_t side = large ? 2048 : 4;
  const uint32_t pixels = side * side;
  // The pixels start after 54 header bytes and 256 palette entries of 4 bytes, at 1078. Both sides
  // are multiples of 4, so rows need no padding: the small picture takes 1078 + 16 = 1094 bytes.
  const uint32_t offset = 54 + 1024;
  const size_t size = size_t(offset) + pixels;
  uint8_t *b = static_cast<uint8_t *>(dvh_alloc_zero(size, 1));
  if (!b) return nullptr;
  auto put = [b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  // Fields not written here, compression among them, rely on the zeroed allocation. The values
  // satisfy dvh_custom_level_texture_ok.
  put(2, uint32_t(size), 4), put(10, offset, 4), put(14, 40, 4), put(18, side, 4), put(22, side, 4);
  put(26, 1, 2), put(28, 8, 2), put(34, pixels, 4), put(46, 256, 4);
  // Every palette entry is the same grey, so the pixel index 1 set below gives a uniform picture.
  for (int i = 0; i < 256; ++i) b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = 127;
  memset(b + offset, 1, pixels);
  if (out_size) *out_size = size;
  return b;
}

extern "C" int dvh_custom_level_map_path(const char *name, char *out, size_t size) {
  return no_throw([&]() -> int {
    if (!name || !out || size <= 5) return 0;
    std::string text = "maps/";
    for (const char *p = name; *p; ++p) {
      const char c = *p == '\\' ? '/' : *p;
      // Because text starts as "maps/", leading separators count as part of a run and are dropped:
      // "\a\\b\" becomes "maps/a/b/" here, and the single trailing slash left is removed below.
      if (c == '/' && (text.back() == '/')) continue;  // leading separators and runs
      text += c;
    }
    if (text.size() > 5 && text.back() == '/') text.pop_back();
    // A name that is empty or made up of separators leaves just "maps/" and is refused.
    if (text.size() <= 5 || !clean_path(text.c_str())) return 0;
    return copy_out(text, out, size);
  });
}

namespace {

// In order of preference.
constexpr const char *kReplacementTypes[] = {".dds", ".tga", ".bmp"};

// A drive-form path, cleaned, of a picture type.
bool picture_path(const char *path, std::string *cleaned) {
  const char *p = drive_form(path);
  return dvh_custom_level_active() && p && clean(p, cleaned) &&
         type_in(type_of(cleaned->c_str()), kImageTypes);
}

bool texhw_under(const std::string &prefix, const std::string &stem, const char *suffix, char *out,
                 size_t size) {
  // Each type is tried in the package and then in the game before the next type, so a ".dds" of
  // the game beats a ".tga" of the package.
  for (const char *type : kReplacementTypes) {
    const std::string name = prefix + stem + suffix + type;
    if (name.size() > 291) continue;
    if (package_placed(name, out, size) || dvh_custom_level_game_file(name.c_str(), out, size)) return true;
  }
  return false;
}

// The path less the type of its file name.
std::string stem_of(const std::string &path) {
  return path.substr(0, path.size() - strlen(type_of(path.c_str())));
}

}  // namespace

extern "C" int dvh_custom_level_is_texture_request(const char *path) {
  return no_throw([&]() -> int {
    std::string cleaned;
    return picture_path(path, &cleaned);
  });
}

extern "C" int dvh_custom_level_texture_other(const char *path, char *out, size_t size) {
  return no_throw([&]() -> int {
    std::string cleaned;
    if (!picture_path(path, &cleaned)) return 0;
    const char *name = file_name_of(cleaned.c_str());
    const size_t stem = strlen(name) - strlen(type_of(name));
    const dvh_custom_level_t &l = level();
    // Folder and picture type are ignored and the first file in list order wins. The result is a
    // package path, not a host path.
    for (int i = 0; i < l.file_count; ++i) {
      const char *file = file_name_of(l.files[i]);
      if (type_in(type_of(file), kImageTypes) && same_stem(name, stem, file))
        return copy_out(l.files[i], out, size);
    }
    return 0;
  });
}

extern "C" int dvh_custom_level_texhw(const char *path, const char *suffix, char *out, size_t size) {
  return no_throw([&]() -> int {
    std::string cleaned;
    if (!dvh_custom_level_requires(2) || !clean(path, &cleaned)) return 0;
    if (!suffix) suffix = "";
    const std::string stem = stem_of(cleaned);
    // For "walls/a.bmp" and suffix "_n", "texhw/walls/a_n" is tried with all three types before
    // "texhw/Map/a_n".
    return texhw_under("texhw/", stem, suffix, out, size) ||
           texhw_under("texhw/Map/", file_name_of(stem.c_str()), suffix, out, size);
  });
}

extern "C" int dvh_custom_level_kva(int pack, int n, char *out, size_t size) {
  if (!dvh_custom_level_requires(3) || !listed() || n < 0) return 0;
  const dvh_custom_level_t &l = level();
  for (int i = 0; i < l.sound_count; ++i) {
    const dvh_custom_level_sound_t &s = l.sounds[i];
    if (s.replace || s.pack != pack || (s.scene && strcasecmp(s.scene, l.loading_name) != 0)) continue;
    // n counts down on matching sounds only: with n = 1 the first match lowers it to 0 and the
    // second is returned.
    if (n-- == 0) return host_of(s.source, out, size);
  }
  return 0;
}

extern "C" int dvh_custom_level_map(const char *name, char *out, size_t size) {
  return no_throw([&]() -> int {
    // The target starts with "maps/" without a "data/" prefix, and is asked for whether or not the
    // last scene is listed.
    char path[260];
    return dvh_custom_level_active() && dvh_custom_level_map_path(name, path, sizeof path) &&
           mapped(path, out, size);
  });
}

extern "C" int dvh_custom_level_play_video(const char *path) {
  return no_throw([&]() -> int {
    if (!dvh_custom_level_active()) return 0;
    dvh_custom_level_t &l = record();
    // Cleared first, so a request that is refused or not found leaves no earlier video behind.
    l.video[0] = '\0';
    std::string cleaned;
    char host[1024];
    // The host path serves only to show that the package has the file; dvh_custom_level_find looks
    // it up again when the game opens it.
    if (!clean(path, &cleaned) || !ends_with_file(cleaned, host, sizeof host)) return 0;
    snprintf(l.video, sizeof l.video, "%s", cleaned.c_str());
    return 1;
  });
}

extern "C" int dvh_custom_level_hint_strings(char *out, size_t size) {
  return no_throw([&]() -> int {
    return dvh_custom_level_active() && ends_with_file("menu/hint_strings.txt", out, size);
  });
}

extern "C" int dvh_custom_level_restart(const char *path, char *out, size_t size) {
  return no_throw([&]() -> int {
    if (!dvh_custom_level_active() || !path) return 0;
    const char *name = strrchr(path, '\\');
    name = name ? name + 1 : path;
    const size_t n = strlen(name);
    if (n < 4 || strcasecmp(name + n - 4, ".scn") != 0) return 0;
    // Must come before the lookup, which works from the scene the record holds. The scene stays
    // tracked even when no package file is found.
    dvh_custom_level_scene_loading(path);
    return dvh_custom_level_find(path, out, size);
  });
}

extern "C" int dvh_custom_level_sky(char *out, size_t size) {
  return no_throw([&]() -> int {
    if (!dvh_custom_level_requires(17) || !level().loading_name[0]) return 0;
    // A loading name of "LEVEL3.SCN" asks for "LEVEL3.sky".
    const std::string name = stem_of(level().loading_name) + ".sky";
    return name.size() <= 259 && mod_file(name, out, size);
  });
}

extern "C" int dvh_custom_level_sky_texture(const char *path, char *out, size_t size) {
  return no_throw([&]() -> int {
    std::string cleaned;
    if (!dvh_custom_level_requires(17) || !clean(path, &cleaned)) return 0;
    if (strncasecmp(cleaned.c_str(), "data/", 5) == 0) cleaned.erase(0, 5);
    // Only a picture type is dropped; "sky.v2" keeps its ending and is tried as "sky.v2.dds".
    if (type_in(type_of(cleaned.c_str()), kImageTypes)) cleaned = stem_of(cleaned);
    // All types are tried in the package before any in the game, so here a package ".bmp" beats a
    // ".dds" of the game, unlike in texhw_under.
    for (const char *type : kReplacementTypes) {
      const std::string name = cleaned + type;
      if (name.size() <= 267 && mod_file(name, out, size)) return 1;
    }
    for (const char *type : kReplacementTypes)
      if (dvh_custom_level_game_file((cleaned + type).c_str(), out, size)) return 1;
    return 0;
  });
}
