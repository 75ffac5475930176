/*
 * Answers whether a level may start and builds the start request from that answer. CheckBeforePlay
 * reads the package, gathers the reasons of the limited levels within reach, lets Consented apply
 * the policy and then has Rehearse try the start in the runtime; guides are written only once all
 * of that has passed. Consented can allow the start, and Rehearse can only take that back. During
 * the rehearsal the runtime finds game files through FindGameFile, which searches the folder that
 * SetPlayGameData stored under a mutex.
 */
#include "play_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "dvh_level_vocab.h"
#include "level_issue.h"
#include "level_listing.h"
#include "level_reasons.h"
#include "listing_record.h"
#include "package_paths.h"
#include "path_safety.h"
#include "world_checker.h"

namespace dvh {
namespace {

// Guards s_game_data. FindGameFile has no parameter for the folder, so it has to reach it through
// this shared value.
std::mutex s_game_data_mutex;
std::filesystem::path s_game_data;

// Taking the array by reference supplies its size N, and a plain pointer would not compile. At
// most N - 1 bytes are kept, with a closing zero.
template <std::size_t N>
void Put(char (&field)[N], const std::string &text) {
  std::snprintf(field, N, "%s", text.c_str());
}

std::string Blocked(ImportStatus status) {
  return std::string("  result: BLOCKED_PRECHECK, not started, ") + ImportStatusTitle(status);
}

// The Play Anyway policy by the start level's compatibility; false with the refusal's reason.
bool Consented(const LevelScene &start, bool given, bool covers, PlayCheck &check, std::string &reason) {
  // No confirmation can lift this refusal, so needs_consent stays false and the status chosen by
  // the caller stands.
  const bool structural = check.compatibility == 2 || (start.status != kLevelReady && start.status != kLevelLimited);
  if (structural) {
    reason = "structural validation failed, the level is INVALID / UNSAFE";
    return false;
  }
  const bool limited = check.compatibility == 1;
  if (limited && !given) {
    check.needs_consent = true;
    check.status = kImportNotFullySupported;
    reason = "limited compatibility, Play Anyway was not confirmed";
    return false;
  }
  // A confirmation that no longer covers what the level shows is a confirmation of another level.
  if (given && !covers && (limited || !check.consent_keys.empty())) {
    check.needs_consent = true;
    check.status = kImportNotFullySupported;
    reason = "its compatibility changed after Play Anyway was confirmed";
    return false;
  }
  // Matters for a ready level that leads to limited ones: confirmed, it starts as Play Anyway;
  // unconfirmed, the list is emptied so that it claims no cover. A confirmation with nothing
  // limited to cover remains an ordinary start.
  if (given) check.play_anyway = !check.play_anyway_scenes.empty();
  else check.play_anyway_scenes.clear();  // ready and unconfirmed: an ordinary start
  return true;
}

// Activates the level as the boot will, asks the runtime's gate and finds every resource the
// analysis found; always deactivates.
void Rehearse(const std::filesystem::path &user_data_root, const std::filesystem::path &game_data,
              const std::string &package_id, const LevelScene &start, PlayCheck &check) {
  // Reads play_anyway and its scenes from `check`, so Consented must have settled them first.
  const dvh_custom_level_request_t request = LaunchRequest(package_id, start.name, check);
  // Has to come before the runtime is given FindGameFile, which finds nothing while the folder is
  // empty.
  SetPlayGameData(game_data);
  char message[256] = {};
  const std::string root = user_data_root.string();
  const bool active = dvh_custom_level_activate(root.c_str(), &request, message, sizeof message) != 0;
  std::string said = message;
  bool admitted = false;
  if (active) {
    dvh_custom_level_set_game(FindGameFile);
    char admission[512] = {};
    admitted = dvh_custom_level_admit_start(admission, sizeof admission) != 0;
    // The gate's text, when it has one, replaces the activation message as the line to log.
    if (admission[0] != '\0') said = admission;
  }
  if (!active || !admitted) {
    check.allowed = false;
    check.status = kImportUnsafeToLoad;
    check.log.push_back("  " + said);
  }
  // Holds the analysis against the runtime: what the first has placed, the second must find too,
  // in the package or in the game. Scene transitions and resources without a place are passed
  // over, and the first miss ends the loop.
  for (const LevelResource &resource : start.resources) {
    if (!check.allowed) break;
    if (resource.place.empty() || resource.type == "SCN") continue;
    char found[1024] = {};
    // A hit in the package counts only if it is a regular file; otherwise the game's files are
    // asked, and `found` is used again.
    const bool in_package = dvh_custom_level_find(resource.name.c_str(), found, sizeof found) != 0 &&
                            dvh::file::IsRegularFile(found);
    if (in_package || dvh_custom_level_game_file(resource.name.c_str(), found, sizeof found) != 0) continue;
    check.allowed = false;
    check.status = kImportMissingFiles;
    check.log.push_back("  " + resource.type + " " + resource.name + " was found in " + resource.place +
                        ", but the runtime does not find it");
  }
  // The steps above clear `allowed` instead of returning early, so that this line is reached after
  // a failure too.
  dvh_custom_level_deactivate();
}

}  // namespace

// The answer starts out as refused, so each early return is a refusal without setting anything
// more.
PlayCheck CheckBeforePlay(const std::filesystem::path &user_data_root, const std::filesystem::path &game_data,
                          const std::string &package_id, const std::string &scene, const PlayConsent *consent) {
  PlayCheck check;
  const std::string no_level = "package " + package_id + " has no level " + scene;
  // The id is checked before a package is read by it.
  if (!dvh_custom_level_id_valid(package_id.c_str())) {
    check.log.push_back(no_level);
    return check;
  }
  const LevelPackage package = ReadPackage(user_data_root, game_data, package_id, GameListingKey(game_data));
  if (!package.available) {
    check.status = kImportFolderUnavailable;
    check.log.push_back("package " + package_id + ": its linked folder " +
                        dvh::file::Utf8Path(package.link.path) + " is not available");
    check.log.push_back(Blocked(check.status));
    return check;
  }
  const auto found = std::find_if(package.scenes.begin(), package.scenes.end(),
                                  [&](const LevelScene &level) { return level.name == scene; });
  if (found == package.scenes.end()) {
    check.log.push_back(no_level);
    return check;
  }
  // A reference into package.scenes, like the pointers PlayAnywayScenes returns: the scenes must
  // not be moved or changed from here on.
  const LevelScene &start = *found;
  check.layout_type = package.layout_type;
  check.log = LevelProblems(package, start, game_data);
  check.compatibility = start.compatibility();
  const bool unsupported = start.status == kLevelUnchecked || start.status == kLevelBadFormat ||
                           start.status == kLevelDamaged || start.status == kLevelUnknownVersion;
  // The status is prepared in case the start is refused, and an allowed answer still carries it.
  // Read `allowed` first.
  const LevelClass worst = ClassOf(start.issues);
  check.status = unsupported || worst == kRejectedMalformed ? kImportNotSupported
                 : worst == kRejectedMissing                ? kImportMissingFiles
                                                            : kImportNotFullySupported;
  check.log.push_back(std::string("  [custom-level] compatibility=") +
                      dvh_compat_name(static_cast<std::uint32_t>(check.compatibility)) + ", origin " +
                      OriginWord(package));

  for (const LevelScene *level : PlayAnywayScenes(package, scene)) {
    check.play_anyway_scenes.push_back(level->name);
    for (LevelReason reason : ReasonsOf(*level)) {
      // Built before the subject gets its file name prefix and before the reason is moved away.
      // Keys are compared as whole texts, so a change to this form makes confirmations with the
      // old keys fail.
      check.consent_keys.push_back(level->name + " " + reason.code + " " + reason.subject);
      if (level != &start) reason.subject = level->file_name + ": " + reason.subject;
      check.reasons.push_back(std::move(reason));
    }
  }
  // Every key of today must be among the confirmed ones; extra confirmed keys do no harm. If A and
  // B were confirmed, a level now showing only A is covered, while one showing A and C is not.
  bool covers = consent != nullptr;
  for (const std::string &key : check.consent_keys)
    if (covers && std::find(consent->keys.begin(), consent->keys.end(), key) == consent->keys.end()) covers = false;

  std::string reason;
  check.allowed = Consented(start, consent != nullptr, covers, check, reason);
  if (!check.allowed) check.log.push_back("  [custom-level] launch blocked: " + reason);
  // May take `allowed` back, which is why it is tested again below.
  if (check.allowed) Rehearse(user_data_root, game_data, package_id, start, check);
  if (check.allowed && check.play_anyway)
    check.log.push_back("  [custom-level] experimental launch authorized: Play Anyway covers " +
                        std::to_string(check.play_anyway_scenes.size()) + " level(s) with limited compatibility");
  if (!check.allowed) {
    check.log.push_back(Blocked(check.status));
    return check;
  }
  // Runs for an allowed start only; a refused one has returned by now.
  std::vector<std::string> replaced;
  for (const std::string &line : WriteGuides(package.root, package.folder, game_data, package.scenes, true, &replaced))
    check.log.push_back("  " + line);
  for (const std::string &line : replaced) check.log.push_back("  " + line);
  check.log.push_back(check.play_anyway ? "  result: started with Play Anyway" : "  result: started");
  return check;
}

dvh_custom_level_request_t LaunchRequest(const std::string &package_id, const std::string &scene,
                                         const PlayCheck &check) {
  // Fields not set below, such as play_anyway in an ordinary start, keep the zero of the fill.
  dvh_custom_level_request_t request;
  std::memset(&request, 0, sizeof request);
  Put(request.package, package_id);
  Put(request.scene, scene);
  Put(request.layout, check.layout_type);
  if (check.play_anyway) {
    request.play_anyway = 1;
    std::string joined;
    for (const std::string &name : check.play_anyway_scenes) {
      // Leaves room for the line break and the closing zero. In a field of 12 bytes, "abcde" and
      // "fghij" need 5 + 5 + 1 = 11 and fit. A name goes in whole or not at all, since a cut one
      // could name another scene.
      if (joined.size() + name.size() + 1 > sizeof request.play_anyway_scenes - 1) continue;
      if (!joined.empty()) joined += '\n';
      joined += name;
    }
    Put(request.play_anyway_scenes, joined);
  }
  return request;
}

// The queue is also the list of levels seen: nothing is removed and `at` moves along it, so a loop
// A to B to A ends after two levels. An unknown scene gives an empty list. The pointers are valid
// only as long as the package's scenes are.
std::vector<const LevelScene *> PlayAnywayScenes(const LevelPackage &package, const std::string &scene) {
  std::vector<const LevelScene *> queue, output;
  for (const LevelScene &level : package.scenes)
    if (level.name == scene) {
      queue.push_back(&level);
      break;
    }
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const LevelScene &level = *queue[at];
    // An auxiliary level cannot be the start, as Consented wants ready or limited, but it counts
    // here when a transition reaches it.
    const bool playable = level.status == kLevelReady || level.status == kLevelAuxiliary || level.status == kLevelLimited;
    if (playable && level.valid && CompatibilityOf(level.issues) == 1) output.push_back(&level);
    // Transitions are followed from levels that are not in the output as well, so a limited level
    // behind a ready one is still found.
    for (const LevelResource &resource : level.resources) {
      if (resource.type != "SCN") continue;
      for (const LevelScene &next : package.scenes) {
        if (next.name != resource.place) continue;
        // Compares addresses, so each scene is queued once however many transitions lead to it.
        if (std::find(queue.begin(), queue.end(), &next) == queue.end()) queue.push_back(&next);
        break;
      }
    }
  }
  return output;
}

// The start level may itself be in the list and is told apart by its name.
bool LeadsToLimited(const LevelPackage &package, const std::string &scene) {
  for (const LevelScene *level : PlayAnywayScenes(package, scene))
    if (level->name != scene) return true;
  return false;
}

void SetPlayGameData(const std::filesystem::path &game_data) {
  std::lock_guard<std::mutex> lock(s_game_data_mutex);
  s_game_data = game_data;
}

int FindGameFile(const char *name, char *out, std::size_t out_size) {
  std::string normal;
  // The folder part is joined to a root: "..", absolute and drive names must find nothing.
  if (name == nullptr || !dvh::file::NormalizeRelativePath(name, normal, nullptr)) return 0;
  // Copied under the lock so that the search on disk runs without holding it.
  std::filesystem::path game_data;
  {
    std::lock_guard<std::mutex> lock(s_game_data_mutex);
    game_data = s_game_data;
  }
  if (game_data.empty()) return 0;
  const std::string folder = PathFolder(normal);
  // The parent folder comes first, so a file found there wins over one with the same relative path
  // in game_data.
  for (const std::filesystem::path &root : {game_data.parent_path(), game_data}) {
    const std::filesystem::path search = folder.empty() ? root : root / dvh::file::PathFromUtf8(folder);
    const std::filesystem::path found = GameFile(search, PathName(normal));
    if (found.empty()) continue;
    // snprintf returns the length it needed, so out_size or more means the path was cut. That
    // answers 0 at once, without trying the second root.
    const int written = std::snprintf(out, out_size, "%s", found.c_str());
    return written > 0 && static_cast<std::size_t>(written) < out_size ? 1 : 0;
  }
  return 0;
}

}  // namespace dvh
