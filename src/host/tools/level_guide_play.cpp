/*
 * Decides for the current level whether minimap and objectives come from the package's guide, and
 * serves them from one shared state. Each query first compares its level id with the stored one; a
 * new id drops the old guide and makes the choice again. Objectives become a table only when first
 * asked for. Pointers handed out lead into this state, so they hold only until another level is
 * chosen or the state is forgotten.
 */
#include "level_guide_play.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvh_custom_level.h"
#include "dvh_tr.h"
#include "guest_access.h"
#include "level_guide.h"
#include "lx_l10n.h"
#include "lx_log.h"
#include "lx_paths.h"

namespace {

constexpr uint64_t kGuideMost = 8388608;  // bytes; a larger guide is not read
enum { kHintBase = 18000, kPathMost = 1024, kTitle = 120 };

// The two from_guide flags mean that the game's own data is not used; they can be set with an
// empty guide, and then there is no information to show. The objectives table points into entries,
// titles and guide, so these are reset together.
struct LgState {
  char level[16];
  int32_t minimap_from_guide;
  int32_t objectives_from_guide;
  level_guide_t guide;
  int32_t guide_read;
  ob_level_t objectives;
  ob_entry_t entries[LG_OBJECTIVES];
  char titles[LG_OBJECTIVES][kTitle];
  int32_t built;
};
LgState s;

void forget() {
  // The arrays are freed first, because the assignment below overwrites the only pointers to them.
  level_guide_free(&s.guide);
  s = LgState{};
}

// The name of a path after its last "/" or "\".
const char *file_part(const char *path) {
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// A scene names the level when its file name without the extension is the level id in upper case.
bool names_level(const char *scene, const char *level) {
  const char *name = file_part(scene);
  const char *dot = std::strrchr(name, '.');
  const size_t n = dot ? size_t(dot - name) : std::strlen(name);
  // The lengths must match, so "AS2.scn" doesn't name the level AS. Only the scene's letters are
  // raised, so the level id has to be in upper case already.
  if (n != std::strlen(level)) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != level[i]) return false;
  return true;
}

// The guide file of a package scene, read and parsed; false when it is missing, too large,
// unreadable or refused.
bool read_guide(const char *scene_file) {
  char lower[260];
  std::snprintf(lower, sizeof lower, "%s", file_part(scene_file));
  for (char *c = lower; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
  char path[kPathMost];
  const int n = std::snprintf(path, sizeof path, "%s/%s/%s.txt", dvh_custom_level_records_dir(),
                              ".runtime/guide", lower);
  // A path cut short by the buffer could name another file, so it is refused.
  if (n < 0 || n >= kPathMost) return false;
  uint64_t size = 0;
  const dvh_fs_file_t file = dvh_fs_open_read(path, &size);
  if (!file) return false;
  // The limit itself is refused too. The extra byte holds the terminator that the parser needs.
  char *text = size < kGuideMost ? static_cast<char *>(std::malloc(size_t(size) + 1)) : nullptr;
  const bool read = text && dvh_fs_read_at(file, 0, text, size_t(size));
  dvh_fs_close(file);
  bool accepted = false;
  if (read) {
    text[size] = '\0';
    accepted = level_guide_parse(text, &s.guide) == 1;
  }
  std::free(text);
  return accepted;
}

const char *objectives_text(bool from_guide) {
  if (!from_guide) return "the campaign's";
  return s.guide.objective_count > 0 ? "from the level's hints and exits"
                                     : "none: \"No objective information\"";
}

void choose(const char *level) {
  forget();
  std::snprintf(s.level, sizeof s.level, "%s", level);
  // The first matching scene wins and ends the loop.
  int match = -1;
  for (int i = 0; match < 0 && i < dvh_custom_level_scene_count(); ++i)
    if (names_level(dvh_custom_level_scene_at(i), s.level)) match = i;
  if (match < 0) {
    char world[32], host[kPathMost];
    std::snprintf(world, sizeof world, "%s.grf", s.level);
    // No scene of the package has this name. If the package still brings a world file
    // "<level>.grf", the campaign's data wouldn't fit it, so both flags are set while the guide
    // stays empty.
    const bool own = dvh_custom_level_find(world, host, sizeof host) != 0;
    s.minimap_from_guide = s.objectives_from_guide = own ? 1 : 0;
    lx_log("guide", "level %s: %s", s.level,
           own ? "the package has its own world of that name and no guide: no information"
               : "a level of the game: the campaign's minimap and objectives");
    return;
  }
  s.guide_read = read_guide(dvh_custom_level_scene_file_at(match)) ? 1 : 0;
  // In one of the game's worlds the campaign's data is preferred, separately for each part: the
  // guide's minimap is used only when the game has no bounds for this level, and its objectives
  // only when the game has no table for it.
  if (s.guide_read && s.guide.world_is_game) {
    s.minimap_from_guide = minimap_retail_bounds(s.level) ? 0 : 1;
    s.objectives_from_guide = ob_level(s.level) ? 0 : 1;
    if (!s.minimap_from_guide) {
      lx_log("guide", "level %s: minimap %s, objectives %s", s.level, "the campaign's (the game's own world)",
             objectives_text(s.objectives_from_guide));
      return;
    }
  } else {
    // Either the level has a world of its own or its guide could not be read. In the second case
    // the guide is empty, so the minimap and the objectives report no information instead of the
    // campaign's.
    s.minimap_from_guide = s.objectives_from_guide = 1;
  }
  lx_log("guide", "level %s: minimap %s, objectives %s", s.level,
         s.guide.map_usable ? "from the package's guide" : "none: \"No map information\"",
         objectives_text(s.objectives_from_guide));
}

// The state for a level id; false when no custom level is active or the id is empty.
bool state_for(const char *level) {
  if (!dvh_custom_level_active() || !level || !level[0]) return false;
  // The choice, with its file access and log line, is made when the id changes; further queries
  // for the same level reuse it.
  if (std::strcmp(level, s.level) != 0) choose(level);
  return true;
}

// A translated "Objective %d": the number takes the place of its "%d" (the text itself is never a
// printf format, so a translation cannot ask for other arguments).
void numbered(const char *format, int32_t number, char *out, size_t size) {
  const char *at = std::strstr(format, "%d");
  // A translation without "%d" gives way to the English text, since at + 2 below needs a place to
  // skip from.
  if (!at) at = std::strstr(format = "Objective %d", "%d");
  // Prints the text before the mark, the number, and the text after it: "Ziel %d" with 3 gives
  // "Ziel 3".
  std::snprintf(out, size, "%.*s%d%s", int(at - format), format, int(number), at + 2);
}

// The guide's objectives as a table: the game's hint text's first sentence as each title.
void build_objectives() {
  // Marked as built until the state is reset, so the titles keep the language they were made in.
  s.built = 1;
  for (int32_t i = 0; i < s.guide.objective_count && i < LG_OBJECTIVES; ++i) {
    const int32_t id = s.guide.objective_ids[i];
    char *title = s.titles[i];
    // A negative number has no hint text; it stands for finding the exit.
    if (id < 0) {
      std::snprintf(title, kTitle, "%s", dvh_tr("Find the way out"));
    } else {
      char hint[160] = "";
      // Objective 5 looks up text 18005, first in the localised texts, then in the guest's
      // strings. If both fail, text stays null and the title comes out empty.
      const char *text = l10n_text_utf8(uint32_t(kHintBase + id));
      if (!text && guest_load_string(uint32_t(kHintBase + id), hint, sizeof hint)) text = hint;
      level_guide_title(text, title, kTitle);
    }
    // Covers a missing or blank hint. The number is the place in the list counted from 1, not the
    // hint number.
    if (!title[0]) numbered(dvh_tr("Objective %d"), i + 1, title, kTitle);
    ob_entry_t &e = s.entries[i];
    e = ob_entry_t{};
    e.id = id;
    e.text = title;
    // An unused target is null, not an empty string. Used ones point at the names inside the
    // guide.
    for (int t = 0; t < OB_TARGETS; ++t)
      e.targets[t] = s.guide.objective_names[i][t][0] ? s.guide.objective_names[i][t] : nullptr;
  }
  s.objectives = ob_level_t{s.level, s.entries, s.guide.objective_count};
}

}  // namespace

extern "C" {

void level_guide_install(void) {
  if (!dvh_custom_level_active()) return;
  // Registered so that the guide's memory and the chosen level don't outlive the custom level.
  dvh_custom_level_on_end(forget);
  minimap_set_source(minimap_source);
}

int32_t level_guide_minimap(const char *level, const minimap_bounds_t **bounds, const minimap_map_t **map) {
  if (!state_for(level) || !s.minimap_from_guide) return 0;
  const bool usable = s.guide.map_usable != 0;
  // The parser leaves both codes null, so they are pointed at the stored level id before the guide
  // is handed out.
  s.guide.bounds.code = s.guide.map.code = s.level;
  if (bounds) *bounds = usable ? &s.guide.bounds : nullptr;
  if (map) *map = usable ? &s.guide.map : nullptr;
  return 1;
}

// Copies the structs for the minimap, with zeroed ones standing for no map. The copied map still
// points at the guide's arrays, so it must not be used after the state is forgotten.
int32_t minimap_source(const char *level, minimap_bounds_t *bounds, minimap_map_t *map) {
  const minimap_bounds_t *b = nullptr;
  const minimap_map_t *m = nullptr;
  if (!level_guide_minimap(level, &b, &m)) return 0;
  if (bounds) *bounds = b ? *b : minimap_bounds_t{};
  if (map) *map = m ? *m : minimap_map_t{};
  return 1;
}

int32_t level_guide_objectives(const char *level, const ob_level_t **table) {
  if (!state_for(level) || !s.objectives_from_guide) return 0;
  if (!s.built) build_objectives();
  // Null with a return of 1 tells the caller that the level has no objectives, which differs from
  // 0, where the game's table applies.
  if (table) *table = s.guide.objective_count > 0 ? &s.objectives : nullptr;
  return 1;
}

}  // extern "C"
