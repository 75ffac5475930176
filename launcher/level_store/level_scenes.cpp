/*
 * Builds the scenes of a package in passes and settles their states last. ScenesOf has SceneOf
 * make one scene per analysed level, with FindWorld adding its worlds, textures and terrain;
 * FollowTransitions then links the scenes, AddPackageIssues runs, and PlanScripts works from the
 * script names the worlds gave. The passes share the scene's issues list, which StateOf finally
 * weighs, so a pass that adds issues has to run before it. One WorldChecker serves the worlds of
 * the whole package.
 */
#include "level_scenes.h"

#include <set>

#include "dvh_level_vocab.h"
#include "dvh_script_planner.h"
#include "dvh_script_registry.h"
#include "dvh_script_scanner.h"
#include "engine_limits.h"
#include "level_issues.h"
#include "package_paths.h"
#include "text_helpers.h"

namespace dvh {

namespace {

constexpr std::uint64_t kScriptLimit = 1048576;

// Compatibility 2 is what makes a scene invalid; the class alone does not decide it, since the
// kind also depends on the code and subject.
bool Invalidates(const LevelIssue &issue) {
  return dvh_issue_compat(dvh_level_issue_kind(issue.code.c_str(), issue.subject.c_str(),
                                               issue.level_class == kReady)) == 2;
}

// The order of the tests decides. A format problem and an unread version win over whatever the
// issues say; invalid comes before auxiliary, so a damaged auxiliary scene shows its damage;
// auxiliary comes before limited, so a limited auxiliary scene does not become playable.
LevelState StateOf(const LevelScene &scene, const LevelInfo &info) {
  if (!info.problem.empty()) return kLevelBadFormat;
  if (scene.scene_version == 0) return kLevelUnknownVersion;
  const std::int32_t compatibility = CompatibilityOf(scene.issues);
  if (compatibility == 2) {
    // The class is taken over the invalidating issues alone. If a missing file merely limits the
    // level while an unsupported feature invalidates it, the state is kLevelUnsupported, not
    // kLevelIncomplete.
    std::vector<LevelIssue> invalid;
    for (const LevelIssue &issue : scene.issues)
      if (Invalidates(issue)) invalid.push_back(issue);
    const LevelClass worst = ClassOf(invalid);
    if (worst == kRejectedMalformed) return kLevelDamaged;
    if (worst == kRejectedMissing) return kLevelIncomplete;
    return kLevelUnsupported;
  }
  if (scene.auxiliary) return kLevelAuxiliary;
  if (compatibility == 1) return kLevelLimited;
  return kLevelReady;
}

// The scene as the analysis read it, with its worlds found and its own issues.
LevelScene SceneOf(const LevelInfo &info, const PackageAnalysis &analysis, const PackageSource &source,
                   const std::filesystem::path &game, WorldChecker &checker) {
  LevelScene scene;
  scene.name = info.scn;
  scene.file_name = info.name;
  scene.valid = info.valid;
  scene.start_level = info.start_level;
  scene.auxiliary = info.auxiliary;
  scene.scene_version = info.scene_version;
  scene.left_out = info.notes;
  scene.status = kLevelUnchecked;
  // Such a scene ends here with one issue and no worlds, so the later passes find nothing to
  // follow in it, and ScenesOf leaves its status at kLevelUnchecked.
  if (!info.valid) {
    scene.note = info.problem.empty() ? "not a Dravenholt scene" : info.problem;
    scene.issues.push_back({info.problem.empty() ? "NOT_A_SCENE" : "UNREAD_SCENE", scene.file_name,
                            scene.note, kRejectedMalformed});
    return scene;
  }
  scene.note = info.auxiliary_reason;
  const std::string folder = PathFolder(info.scn);
  // Either empty or ending in a slash, so that a name can be appended directly: "maps/a.scn" gives
  // "maps/", and a scene at the package root gives "".
  const std::string beside = folder.empty() ? std::string() : folder + "/";
  if (info.worlds.empty()) {
    Lacks(scene, "MISSING_REQUIRED_WORLD", PathStem(scene.file_name) + ".grf", "the scene names no world");
  } else {
    for (const std::string &world : info.worlds)
      FindWorld(world, analysis, source.files, beside, game, checker, scene);
  }
  // The same problem counts as malformed below version 27 and as unsupported from 27 on. A version
  // of 0 together with a problem falls under the first case, and the else keeps it from getting a
  // second issue.
  if (!info.problem.empty()) {
    if (scene.scene_version < 27)
      scene.issues.push_back({"MALFORMED_SCENE", scene.file_name, info.problem, kRejectedMalformed});
    else
      scene.issues.push_back(
          {"UNSUPPORTED_SCENE_FORMAT", scene.file_name, info.problem, kRejectedUnsupported});
  } else if (scene.scene_version == 0) {
    scene.issues.push_back(
        {"MALFORMED_SCENE", scene.file_name, "its scene version could not be read", kRejectedMalformed});
  }
  for (const std::string &part : info.notes)
    scene.issues.push_back({"SCENE_PART_LEFT_OUT", scene.file_name, part, kReady});
  // Set last because a problem must replace the auxiliary reason and the texture note that
  // FindWorld may have written.
  if (!info.problem.empty())
    scene.note = info.problem;
  else if (scene.scene_version == 0)
    scene.note = "its scene version could not be read";
  return scene;
}

// Objects door, lamp and gate give ", named by door and 2 more"; without objects the text ends
// after the file.
std::string ClassDetail(const script::PlannedClass &planned) {
  std::string detail = std::string(script::KindName(planned.kind)) + " script of " + planned.file;
  if (!planned.objects.empty()) {
    detail += ", named by " + planned.objects.front();
    if (planned.objects.size() > 1) detail += " and " + std::to_string(planned.objects.size() - 1) + " more";
  }
  return detail;
}

std::string JoinedBy(const std::vector<std::string> &texts, const char *separator) {
  std::string out;
  for (const std::string &text : texts) out += (out.empty() ? "" : separator) + text;
  return out;
}

// Plans the scripts of one valid scene from the package's scanned script files.
void PlanScripts(const std::vector<script::FileInfo> &infos, bool scripts_refused, LevelScene &scene) {
  std::vector<script::WorldScript> world_scripts;
  bool unread = false;
  for (const LevelWorld &world : scene.worlds) {
    for (const WorldScript &reference : world.facts.scripts)
      world_scripts.push_back({reference.name, reference.object, reference.by_action});
    if (!unread && world.facts.count("script_classes_unread") != 0) unread = true;
  }
  const script::LevelPlan plan = script::PlanLevel(infos, scene.file_name, world_scripts);
  // Returning here leaves scripted false. A world with unread script classes keeps going even when
  // the plan is empty, so that the last issue below is still raised.
  if (plan.classes.empty() && plan.problems.empty() && !unread) return;
  scene.scripted = true;
  scene.script_files = plan.files;
  scene.script_required = plan.missing;
  for (const std::string &file : plan.files) scene.uses.push_back("script " + file);
  for (const script::PlannedClass &planned : plan.classes)
    scene.issues.push_back({"SCRIPT_CLASS", planned.name, ClassDetail(planned), kReady});
  // The plan gives file names only, so the scanned record is found again by exact name; the first
  // match is used, which avoids a repeated SCRIPT_REQUIRES issue for one file.
  for (const std::string &file : plan.files) {
    for (const script::FileInfo &info : infos) {
      if (info.name != file) continue;
      const std::string needs = JoinedBy(script::FileRequires(infos, info), ", ");
      if (!needs.empty())
        scene.issues.push_back({"SCRIPT_REQUIRES", file, "required script functions: " + needs, kReady});
      break;
    }
  }
  if (!plan.missing.empty())
    scene.issues.push_back(
        {"UNSUPPORTED_FEATURE", "CE_SCRIPT_API",
         "Dravenholt CE script functions the port does not have yet: " + JoinedBy(plan.missing, ", "),
         kRejectedUnsupported});
  // The subject takes part in the kind lookup, so changing one of these words can change how the
  // issue is classed.
  for (const std::string &problem : plan.problems)
    scene.issues.push_back({"UNSUPPORTED_FEATURE", scripts_refused ? "CE_SCRIPT_FILES" : "CE_SCRIPTS",
                            problem, kRejectedUnsupported});
  if (unread)
    scene.issues.push_back({"UNSUPPORTED_FEATURE", "CE_SCRIPTS",
                            "a world names more script classes than are read", kRejectedUnsupported});
}

}  // namespace

// A file at the expected path wins, even after others of the same name were counted; otherwise a
// file of that name anywhere in the package is taken if it is the only one. For "maps/" and
// "A.grf", "Maps/a.grf" is returned at once, a lone "old/a.grf" is accepted, and two strays give
// an empty string rather than a guess. Case is ignored, but the result keeps the package's
// spelling.
std::string FindFile(const std::vector<PackageFile> &files, const std::string &beside,
                     const std::string &name) {
  const std::string wanted = LowerAscii(beside + name);
  const std::string wanted_name = LowerAscii(name);
  const PackageFile *only = nullptr;
  std::size_t count = 0;
  for (const PackageFile &file : files) {
    const std::string lower = LowerAscii(file.name);
    if (lower == wanted) return file.name;
    if (LowerAscii(PathName(file.name)) == wanted_name) {
      ++count;
      only = &file;
    }
  }
  return count == 1 ? only->name : std::string();
}

bool InGame(const std::filesystem::path &game, const std::string &name) {
  return !GameFile(game, name).empty();
}

std::string PlaceOf(const std::vector<PackageFile> &files, const std::string &beside,
                    const std::filesystem::path &game, const std::string &name) {
  // The package is searched first, so its own copy takes precedence over the installed game's.
  std::string place = FindFile(files, beside, name);
  if (place.empty() && InGame(game, name)) place = kInstalledGame;
  return place;
}

bool HasLooseTextures(const PackageAnalysis &analysis, const std::string &world) {
  // "Town.grf" gives "map/town/", which is matched at the start of the target with or without
  // "data/" before it. The closing slash keeps the pictures of "town2" from counting for "town".
  const std::string prefix = "map/" + LowerAscii(PathStem(world)) + "/";
  for (const RuntimeFile &file : analysis.runtime) {
    if (!file.active) continue;
    const std::string target = LowerAscii(file.target);
    if (target.rfind(prefix, 0) == 0 || target.rfind("data/" + prefix, 0) == 0) return true;
  }
  return false;
}

// Records the resource twice, as a structure and as a line of text; LevelProblems rebuilds the
// same wording from the structure, so the two should change together.
void Uses(LevelScene &scene, const std::string &type, const std::string &name, const std::string &place,
          const std::string &why) {
  scene.resources.push_back({type, name, place, why});
  scene.uses.push_back(type + " " + name + ": " + (!place.empty() ? place : !why.empty() ? why : "missing"));
}

void FindWorld(const std::string &world, const PackageAnalysis &analysis,
               const std::vector<PackageFile> &files, const std::string &beside,
               const std::filesystem::path &game, WorldChecker &checker, LevelScene &scene) {
  const std::string place = PlaceOf(files, beside, game, world);
  Uses(scene, "GRF", world, place, "");
  // This return and the next one leave scene.worlds without an entry, so FollowTransitions and
  // PlanScripts see no triggers or scripts of a world that is missing or belongs to the installed
  // game.
  if (place.empty()) {
    Lacks(scene, "MISSING_REQUIRED_WORLD", world, "the scene is a state of this world");
    return;
  }
  // A world of the installed game is taken as it is.
  if (place == kInstalledGame) return;

  // "town.grf" looks for "town-130.pid" and a set of the same stem. The array order is the order
  // of preference, and set_name starts as the .swp name so that a set found nowhere is still
  // listed under a name.
  const std::string stem = PathStem(world) + "-130";
  static const char *const kSetTypes[] = {".spz", ".spp", ".swp"};
  std::string pid = FindFile(files, beside, stem + ".pid");
  std::string set, set_name = stem + ".swp";
  for (const char *type : kSetTypes) {
    set = FindFile(files, beside, stem + type);
    if (!set.empty()) {
      set_name = stem + type;
      break;
    }
  }
  // A package PID without a set of its own may use the game's set, but only if the checker finds
  // that the set holds what the PID needs. A package set without a PID matches neither branch: the
  // game's PID is not tried for it.
  if (set.empty() && !pid.empty()) {
    for (const char *type : kSetTypes) {
      if (!InGame(game, stem + type)) continue;
      if (checker.GameSwapHolds(pid, stem + type)) {
        set = kInstalledGame;
        set_name = stem + type;
      }
      // Stops at the first type the game has, even if the check refused it; the remaining types
      // are not tried.
      break;
    }
  } else if (set.empty()) {
    // With neither half in the package, the two are looked up in the game separately, so one can
    // be found without the other; the note is written only when both are.
    if (InGame(game, stem + ".pid")) pid = kInstalledGame;
    for (const char *type : kSetTypes) {
      if (!InGame(game, stem + type)) continue;
      set = kInstalledGame;
      set_name = stem + type;
      break;
    }
    if (pid == kInstalledGame && set == kInstalledGame)
      scene.note = "textures of the installed game (" + stem + ")";
  }

  bool loose = false;
  std::string why;
  if (pid.empty() || set.empty()) {
    // Loose pictures are looked for only when a half is missing. They then excuse both halves from
    // the missing issues below, and the reason text shows in place of "missing".
    loose = HasLooseTextures(analysis, world);
    if (loose) why = "none, loose pictures";
  }
  Uses(scene, "PID", stem + ".pid", pid, why);
  Uses(scene, PathType(set_name) == ".swp" ? "SWP" : "SPZ", set_name, set, why);
  if (!loose) {
    static const char *const kNoSet =
        "without it the level has no texture set, and it has no loose pictures for its textures either";
    if (pid.empty()) Lacks(scene, "MISSING_REQUIRED_TEXTURE_SET", stem + ".pid", kNoSet);
    if (set.empty()) Lacks(scene, "MISSING_REQUIRED_TEXTURE_SET", stem + ".swp", kNoSet);
  }

  // The PID is handed over only when a set was found too; with half a pair the checker gets an
  // empty string.
  const WorldFacts facts = checker.Check({world, place, !pid.empty() && !set.empty() ? pid : std::string()});
  if (!facts.terrain.empty()) {
    const std::string terrain_place = PlaceOf(files, beside, game, facts.terrain);
    Uses(scene, "WTD", facts.terrain, terrain_place, "");
    if (terrain_place.empty())
      Lacks(scene, "MISSING_REQUIRED_TERRAIN", facts.terrain,
            "the world names it as its terrain data and cannot be built without it");
  }
  AddWorldIssues(world, facts, scene.issues);
  // Later passes read the triggers and script names from this stored copy of the facts.
  scene.worlds.push_back({world, facts});
}

// Runs once the scenes all exist, because a trigger may load a level that stands later in the
// list. If a.scn loads b.scn, a gets an SCN resource and b gets "a.scn" in leads_to. The vector
// must not grow or shrink meanwhile, as loaded points into it.
void FollowTransitions(const std::filesystem::path &game, std::vector<LevelScene> &scenes) {
  for (LevelScene &scene : scenes) {
    std::set<std::string> seen;
    for (const LevelWorld &world : scene.worlds) {
      for (const std::string &target : world.facts.levels) {
        // A target counts once per scene whatever its case, even when several worlds load it; the
        // issue below then names the first of those worlds. A level that loads itself is passed
        // over.
        if (!seen.insert(LowerAscii(target)).second) continue;
        if (SameText(target, scene.file_name)) continue;
        LevelScene *loaded = nullptr;
        for (LevelScene &other : scenes) {
          if (SameText(other.file_name, target)) {
            loaded = &other;
            break;
          }
        }
        std::string place;
        if (loaded)
          place = loaded->name;
        else if (InGame(game, target))
          place = kInstalledGame;
        scene.resources.push_back({"SCN", target, place, "loaded by a trigger"});
        // Without a game folder no issue is raised for an absent level, since it cannot be told
        // whether the game has it.
        if (loaded)
          loaded->leads_to.push_back(scene.file_name);
        else if (place.empty() && !game.empty())
          scene.issues.push_back(
              {"MISSING_TRANSITION_LEVEL", target,
               "a trigger of " + world.file +
                   " loads it; the package does not include it, so the game stays in this level",
               kReady});
      }
    }
  }
}

std::vector<LevelScene> ScenesOf(const PackageAnalysis &analysis, const PackageSource &source,
                                 const std::filesystem::path &game, const std::filesystem::path &package,
                                 std::vector<std::string> *lines) {
  WorldChecker checker(LevelFiles{&source, &analysis, game, package, {}, lines});
  std::vector<LevelScene> scenes;
  scenes.reserve(analysis.levels.size());
  // Scenes are appended in the order of analysis.levels; the last loop pairs the two by index, so
  // no step between may drop or reorder scenes.
  for (const LevelInfo &info : analysis.levels)
    scenes.push_back(SceneOf(info, analysis, source, game, checker));
  FollowTransitions(game, scenes);
  AddPackageIssues(analysis, game, scenes);

  // The scripts are read and scanned once here and shared by the plans of the scenes.
  std::vector<script::FileInfo> infos;
  for (const std::string &path : analysis.scripts) {
    std::string text;
    if (source.read && source.read(path, kScriptLimit, text)) {
      infos.push_back(script::ScanFile(path, text));
    } else {
      // A script that cannot be read stays in the list with an error, so the planner still knows
      // of the file. A source without a reader ends up here as well.
      script::FileInfo unread;
      unread.name = path;
      unread.error = "it cannot be read";
      infos.push_back(std::move(unread));
    }
  }
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    LevelScene &scene = scenes[i];
    if (!scene.valid) continue;
    PlanScripts(infos, analysis.scripts_refused, scene);
    // Must follow PlanScripts, whose unsupported-feature issues can change the state.
    scene.status = StateOf(scene, analysis.levels[i]);
  }
  return scenes;
}

}  // namespace dvh
