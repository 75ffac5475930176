/*
 * Derives from settled scene states what the list shows. levels() narrows a package to what can be
 * played, rows() starts from that and otherwise falls back to a wider list that includes invalid
 * scenes, and SortedRows gathers and orders the rows of the packages. The results hold pointers
 * into the packages passed in, so those must stay alive and unmoved while the results are used.
 */
#include "level_rows.h"

#include <algorithm>
#include <utility>

#include "text_helpers.h"

namespace dvh {

namespace {

bool Listable(const LevelScene &scene) {
  return scene.status == kLevelReady || scene.status == kLevelLimited;
}

// The id is compared before the file name, which keeps a package's rows together in the name
// orders; a package row has an empty second part.
std::pair<std::string, std::string> KeyOf(const LevelRow &row) {
  return {LowerAscii(row.package->id), row.scene ? LowerAscii(row.scene->file_name) : std::string()};
}

bool IsStart(const LevelRow &row) {
  return row.scene && row.scene->start_level;
}

}  // namespace

// Gives 2 until the status is settled, even without issues, which is why StateOf asks
// CompatibilityOf directly instead of calling this.
std::int32_t LevelScene::compatibility() const {
  if (valid && (status == kLevelReady || status == kLevelAuxiliary || status == kLevelLimited)) {
    return CompatibilityOf(issues);
  }
  return 2;
}

std::vector<const LevelScene *> LevelPackage::levels() const {
  std::vector<const LevelScene *> kept;
  for (const LevelScene &scene : scenes) {
    if (!Listable(scene)) continue;
    // Drops what was kept before it: a, b (start), c gives b alone. A start level that is neither
    // ready nor limited was skipped above, so the others then remain.
    if (scene.start_level) return {&scene};
    kept.push_back(&scene);
  }
  return kept;
}

std::vector<const LevelScene *> LevelPackage::rows() const {
  const std::vector<const LevelScene *> playable = levels();
  if (!playable.empty() && playable.front()->start_level) return playable;
  std::vector<const LevelScene *> list;
  for (const LevelScene &scene : scenes) {
    // The flag is tested as well as the status because an auxiliary scene with an invalidating
    // issue gets another status, such as kLevelDamaged.
    if (!scene.auxiliary && scene.status != kLevelAuxiliary) list.push_back(&scene);
  }
  if (layout_type != "loose" && layout_type != "data_folder" && !list.empty()) {
    // leads_to names the levels that load this scene, so an empty one marks an entry. With a
    // loading b and b loading c, a is the one entry and b and c are hidden; a ring of a and b has
    // no entry, and then, as with two entries, the list stays whole. Invalid scenes stay listed
    // either way.
    const auto entries = std::count_if(list.begin(), list.end(), [](const LevelScene *scene) {
      return Listable(*scene) && scene->leads_to.empty();
    });
    if (entries == 1) {
      // A campaign shows its one entry level; the levels it leads to are reached by playing.
      std::erase_if(list, [](const LevelScene *scene) { return Listable(*scene) && !scene->leads_to.empty(); });
    }
  }
  return list;
}

std::size_t PlayableLevels(const std::vector<LevelPackage> &packages) {
  std::size_t count = 0;
  for (const LevelPackage &package : packages) count += package.levels().size();
  return count;
}

std::vector<LevelRow> SortedRows(const std::vector<LevelPackage> &packages, LevelSort sort) {
  std::vector<LevelRow> rows;
  for (const LevelPackage &package : packages) {
    const std::vector<const LevelScene *> scenes = package.rows();
    if (scenes.empty()) {
      rows.push_back({&package, nullptr});
    } else {
      for (const LevelScene *scene : scenes) rows.push_back({&package, scene});
    }
  }
  auto before = [sort](const LevelRow &a, const LevelRow &b) {
    if (sort == kSortName) return KeyOf(a) < KeyOf(b);
    // The operands are swapped rather than the result negated: equal keys must compare false both
    // ways, as std::stable_sort requires.
    if (sort == kSortNameDown) return KeyOf(b) < KeyOf(a);
    const std::int64_t ta = a.package->imported_at, tb = b.package->imported_at;
    if (ta != tb) return sort == kSortOldest ? ta < tb : ta > tb;
    // At equal import times, start levels come first and names ascend, under "oldest" as well as
    // "newest".
    if (IsStart(a) != IsStart(b)) return IsStart(a);
    return KeyOf(a) < KeyOf(b);
  };
  std::stable_sort(rows.begin(), rows.end(), before);
  return rows;
}

const char *LevelSortKey(std::int32_t sort) {
  switch (sort) {
    case kSortOldest:
      return "oldest";
    case kSortName:
      return "name";
    case kSortNameDown:
      return "name_down";
    default:
      return "newest";
  }
}

LevelSort LevelSortOf(const std::string &word) {
  if (word == "oldest") return kSortOldest;
  if (word == "name") return kSortName;
  if (word == "name_down") return kSortNameDown;
  return kSortNewest;
}

const char *LevelStatusText(const LevelScene &scene) {
  if (scene.status == kLevelReady) return "Ready";
  if (scene.status == kLevelLimited) return "Limited Compatibility";
  return "Invalid / Unsafe";
}

RowActions ActionsOf(const LevelScene *scene, bool has_readme) {
  // The values fill RowActions by position: play, play_anyway, readme, report.
  if (!scene) return {false, false, false, true};
  if (scene->status == kLevelReady) return {true, false, has_readme, false};
  if (scene->status == kLevelLimited) return {false, true, has_readme, true};
  return {false, false, false, true};
}

}  // namespace dvh
