/*
 * Turns the scenes of an analysis into results for the whole package: script lists, map pictures
 * to place, needed action types and engine limits, a verdict per valid scene and the status of the
 * import. FinishAnalysis fills the analysis from the facts of the worlds and calls
 * PlaceMapPictures, which also adds issues to the scenes. VerdictsOf and Judge read those issues,
 * so they see the added ones only when they run after it.
 */
#include "level_verdicts.h"

#include <algorithm>
#include <set>

#include "dvh_custom_level.h"
#include "dvh_level_vocab.h"
#include "dvh_picture.h"
#include "runtime_map.h"
#include "text_helpers.h"

namespace dvh {

namespace {

constexpr std::uint64_t kMapPictureLimit = 67108864;
constexpr std::uint64_t kMiB = 1048576;

// Judge ranks these states above all others when it picks the scene to name, whatever the class of
// its issues.
bool HardFailure(LevelState state) {
  return state == kLevelUnchecked || state == kLevelBadFormat || state == kLevelDamaged ||
         state == kLevelUnknownVersion;
}

bool ActiveTarget(const PackageAnalysis &analysis, const std::string &target) {
  return std::any_of(analysis.runtime.begin(), analysis.runtime.end(),
                     [&](const RuntimeFile &file) { return file.active && SameText(file.target, target); });
}

// The one package file whose path ends with the picture's path below "maps/", whole components
// matched; empty when none or two could serve it.
std::string MapPictureFile(const std::vector<PackageFile> &files, const std::string &game_path) {
  // Drops the five characters of "maps/", so `game_path` must have at least that many. The leading
  // slash on both sides keeps matches to whole components: "maps/town.bmp" gives "/town.bmp",
  // which fits "art/Town.bmp" but not "oldtown.bmp".
  const std::string key = "/" + LowerAscii(game_path.substr(5));
  std::string found;
  for (const PackageFile &file : files) {
    const std::string path = "/" + LowerAscii(file.name);
    if (path.size() < key.size() || path.compare(path.size() - key.size(), key.size(), key) != 0) continue;
    if (!found.empty()) return {};
    found = file.name;
  }
  return found;
}

bool Decodes(const std::string &bytes) {
  // Zeroed so that the free below, which also runs after a failed decode, meets no indeterminate
  // fields.
  dvh_picture picture{};
  const bool ok = dvh_picture_decode(bytes.data(), bytes.size(), &picture) != 0;
  dvh_picture_free(&picture);
  return ok;
}

template <typename T>
void AddOnce(std::vector<T> &list, const T &value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

void PlaceMapPictures(PackageAnalysis &analysis, const PackageSource &source,
                      std::vector<LevelScene> &scenes) {
  for (LevelScene &scene : scenes) {
    for (const LevelWorld &world : scene.worlds) {
      for (const std::string &picture : world.facts.maps) {
        const std::string of = "a map action of " + world.file;
        char buffer[260] = {};
        if (!dvh_custom_level_map_path(picture.c_str(), buffer, sizeof buffer) || !IsGamePath(buffer)) {
          scene.issues.push_back({"UNSAFE_MAP_PICTURE", picture,
                                  of + " names a picture outside the MAPS folder; it is not read", kReady});
          continue;
        }
        const std::string game_path = buffer;
        // Also true for a picture placed by an earlier round of this loop, so a second world that
        // names it adds no second entry.
        if (ActiveTarget(analysis, game_path)) continue;
        const std::string file = MapPictureFile(source.files, game_path);
        if (file.empty()) {
          scene.issues.push_back(
              {"MAP_PICTURE_ABSENT", picture, of + " names it; the map stays as it was", kReady});
          continue;
        }
        std::string bytes;
        // The picture is decoded in full before it is planned; a source without a read function
        // ends in the same issue as a bad file.
        if (!source.read || !source.read(file, kMapPictureLimit, bytes) || !Decodes(bytes)) {
          scene.issues.push_back({"MAP_PICTURE_UNREADABLE", file,
                                  of + " names it and it is no picture the map can show", kReady});
          continue;
        }
        analysis.runtime.push_back({game_path, file, kOriginHeuristic, true});
        analysis.install_actions.push_back(
            {"move", file, game_path, kOriginHeuristic, of + " shows it from MAPS"});
      }
    }
  }
  // Goes over all runtime files, not just those added above, so a package that already had an
  // active file in "maps/" gets the folder and the feature too. One such file is enough.
  for (const RuntimeFile &file : analysis.runtime) {
    const std::string target = LowerAscii(file.target);
    if (file.active && target.size() >= 5 && target.rfind("maps/", 0) == 0) {
      AddOnce<std::string>(analysis.directories, "maps");
      AddOnce<std::string>(analysis.required_features, "KRV_MAP");
      break;
    }
  }
}

// The largest single count of any world, not a sum; 0 when there are no worlds.
std::uint64_t MostOf(const std::vector<LevelScene> &scenes, std::string_view count) {
  std::uint64_t most = 0;
  for (const LevelScene &scene : scenes)
    for (const LevelWorld &world : scene.worlds) most = std::max(most, world.facts.count(count));
  return most;
}

// Only ever raises a limit. `source` is replaced together with the value, so it names the reason
// for the number in force, and an equal or lower request changes neither.
void AtLeast(PackageAnalysis &analysis, const std::string &name, std::int64_t value,
             const std::string &source) {
  for (PackageAnalysis::SessionLimit &limit : analysis.session_limits) {
    if (limit.key != name) continue;
    if (limit.value < value) {
      limit.value = value;
      limit.source = source;
    }
    return;
  }
  analysis.session_limits.push_back({name, value, source});
}

void FinishAnalysis(PackageAnalysis &analysis, const PackageSource &source, std::vector<LevelScene> &scenes) {
  // Both script lists are rebuilt from the scenes, so entries from before the call do not end up
  // beside the new ones.
  analysis.script_references.clear();
  analysis.level_scripts.clear();
  for (const LevelScene &scene : scenes)
    for (const std::string &file : scene.script_files)
      analysis.level_scripts.emplace_back(scene.file_name, file);
  for (const LevelScene &scene : scenes)
    for (const LevelWorld &world : scene.worlds)
      for (const WorldScript &reference : world.facts.scripts)
        analysis.script_references.push_back(
            {scene.file_name, reference.name, reference.object, reference.by_action});

  PlaceMapPictures(analysis, source, scenes);

  // The set leaves each type once and in ascending order.
  std::set<std::int32_t> types;
  for (const LevelScene &scene : scenes)
    for (const LevelWorld &world : scene.worlds)
      for (const WorldAction &action : world.facts.actions) {
        if (action.type <= 35) continue;
        const dvh_level_feature_t *row = dvh_level_action_feature(action.type);
        if (row && row->status != DVH_FEATURE_NOT_REQUIRED) types.insert(action.type);
      }
  analysis.action_types.assign(types.begin(), types.end());

  // The engine limits the largest world of the package needs raised: ten per cent over its
  // meshes' bytes and faces, 32 MiB over its texture set.
  const std::uint64_t mesh_bytes = MostOf(scenes, "mesh_bytes");
  // Adds the tenth and rounds up to whole MiB: 100 MiB of meshes give 110.
  const std::uint64_t heap_mb = (mesh_bytes + mesh_bytes / 10 + kMiB - 1) / kMiB;
  // More than 128 is cut to 128, 33 to 128 is asked for as it is, and 32 or less sets no limit.
  if (heap_mb > 128)
    AtLeast(analysis, "mesh_heap_mb", 128, "the size of its meshes");
  else if (heap_mb > 32)
    AtLeast(analysis, "mesh_heap_mb", static_cast<std::int64_t>(heap_mb), "the size of its meshes");
  const std::uint64_t faces = MostOf(scenes, "mesh_build");
  // 3000 faces ask for 3300; from 7448 faces on the result is held at 8192.
  if (faces > 2048)
    AtLeast(analysis, "mesh_faces",
            static_cast<std::int64_t>(std::min<std::uint64_t>(faces + faces / 10, 8192)),
            "the largest of its meshes");
  const std::uint64_t set_bytes = MostOf(scenes, "set_bytes");
  // True once the set exceeds 128 MiB, as 32 MiB are added and compared with 160. The constant in
  // the division is those 32 MiB plus one byte less than a MiB, to round up: a set of 150 MiB asks
  // for 182, and 256 is the ceiling.
  if (set_bytes + 33554432 > 167772160)
    analysis.session_limits.push_back(
        {"texture_pool_mb",
         static_cast<std::int64_t>(std::min<std::uint64_t>((set_bytes + 34603007) / kMiB, 256)),
         "the size of its textures"});
}

std::vector<LevelVerdict> VerdictsOf(const std::vector<LevelScene> &scenes) {
  std::vector<LevelVerdict> verdicts;
  for (const LevelScene &scene : scenes) {
    if (!scene.valid) continue;
    LevelVerdict verdict;
    verdict.scn = scene.name;
    verdict.status = LevelClassName(ClassOf(scene.issues));
    // True for kLevelReady alone, so a kLevelLimited scene reads false here.
    verdict.playable = scene.status == kLevelReady;
    verdict.scripted = scene.scripted;
    verdict.script_files = scene.script_files;
    verdict.script_required = scene.script_required;
    verdict.compatibility = dvh_compat_name(static_cast<std::uint32_t>(scene.compatibility()));
    for (const LevelIssue &issue : scene.issues) {
      const dvh_issue_kind_t kind =
          dvh_level_issue_kind(issue.code.c_str(), issue.subject.c_str(), issue.level_class == kReady);
      const dvh_compat_t compat = dvh_issue_compat(kind);
      // 2 blocks the level and 1 limits it; an issue with another value appears in neither list.
      if (compat == 2)
        verdict.blockers.push_back(issue.code + " " + issue.subject);
      else if (compat == 1)
        verdict.limitations.push_back(issue.code + " " + issue.subject);
    }
    verdicts.push_back(std::move(verdict));
  }
  return verdicts;
}

ImportStatus Judge(const PackageAnalysis &analysis, const std::vector<LevelScene> &scenes,
                   ImportResult &result) {
  result.ready = static_cast<std::uint64_t>(std::count_if(
      scenes.begin(), scenes.end(), [](const LevelScene &s) { return s.status == kLevelReady; }));
  result.limited = static_cast<std::uint64_t>(std::count_if(
      scenes.begin(), scenes.end(), [](const LevelScene &s) { return s.status == kLevelLimited; }));
  // Comes before the counts are used, so an analysis that is not playable fails even with ready
  // scenes; `result` has its counts either way.
  if (!analysis.playable()) return kImportNoPlayableLevel;
  if (result.ready != 0 || result.limited != 0) return kImportInstalled;
  if (scenes.empty()) return kImportNoPlayableLevel;

  const LevelScene *pick = nullptr;
  for (const LevelScene &scene : scenes) {
    const bool fine =
        scene.status == kLevelReady || scene.status == kLevelAuxiliary || scene.status == kLevelLimited;
    // A scene with nothing to report is passed over, so it cannot be named as the cause.
    if (fine && scene.valid && CompatibilityOf(scene.issues) == 0) continue;
    if (!pick) {
      pick = &scene;
      continue;
    }
    const bool hard = HardFailure(scene.status), pick_hard = HardFailure(pick->status);
    // A hard failure beats any other state; between equals the higher issue class wins. The
    // comparison is strict, so the earlier scene stays on a tie.
    if ((hard == pick_hard && ClassOf(scene.issues) > ClassOf(pick->issues)) || (hard && !pick_hard))
      pick = &scene;
  }
  // Every scene was fine but none ready or limited, as in a package of auxiliary scenes only.
  if (!pick) return kImportNoPlayableLevel;
  result.text = pick->file_name;
  const LevelClass level_class = ClassOf(pick->issues);
  // The status follows the picked scene alone, the one whose file name is in `text`.
  if (HardFailure(pick->status) || level_class == kRejectedMalformed) return kImportNotSupported;
  if (level_class == kRejectedMissing) return kImportMissingFiles;
  return kImportNotFullySupported;
}

}  // namespace dvh
