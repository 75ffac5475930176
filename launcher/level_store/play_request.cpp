#include "play_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "level_issue.h"
#include "package_paths.h"
#include "path_safety.h"
#include "world_checker.h"

namespace dvh {
namespace {

std::mutex s_game_data_mutex;
std::filesystem::path s_game_data;

template <std::size_t N>
void Put(char (&field)[N], const std::string &text) {
  std::snprintf(field, N, "%s", text.c_str());
}

}  // namespace

dvh_custom_level_request_t LaunchRequest(const std::string &package_id, const std::string &scene,
                                         const PlayCheck &check) {
  dvh_custom_level_request_t request;
  std::memset(&request, 0, sizeof request);
  Put(request.package, package_id);
  Put(request.scene, scene);
  Put(request.layout, check.layout_type);
  if (check.play_anyway) {
    request.play_anyway = 1;
    std::string joined;
    for (const std::string &name : check.play_anyway_scenes) {
      if (joined.size() + name.size() + 1 > sizeof request.play_anyway_scenes - 1) continue;
      if (!joined.empty()) joined += '\n';
      joined += name;
    }
    Put(request.play_anyway_scenes, joined);
  }
  return request;
}

std::vector<const LevelScene *> PlayAnywayScenes(const LevelPackage &package, const std::string &scene) {
  std::vector<const LevelScene *> queue, output;
  for (const LevelScene &level : package.scenes)
    if (level.name == scene) {
      queue.push_back(&level);
      break;
    }
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const LevelScene &level = *queue[at];
    const bool playable = level.status == kLevelReady || level.status == kLevelAuxiliary || level.status == kLevelLimited;
    if (playable && level.valid && CompatibilityOf(level.issues) == 1) output.push_back(&level);
    for (const LevelResource &resource : level.resources) {
      if (resource.type != "SCN") continue;
      for (const LevelScene &next : package.scenes) {
        if (next.name != resource.place) continue;
        if (std::find(queue.begin(), queue.end(), &next) == queue.end()) queue.push_back(&next);
        break;
      }
    }
  }
  return output;
}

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
  if (name == nullptr || !zel::update::NormalizeRelativePath(name, normal, nullptr)) return 0;
  std::filesystem::path game_data;
  {
    std::lock_guard<std::mutex> lock(s_game_data_mutex);
    game_data = s_game_data;
  }
  if (game_data.empty()) return 0;
  const std::string folder = PathFolder(normal);
  for (const std::filesystem::path &root : {game_data.parent_path(), game_data}) {
    const std::filesystem::path search = folder.empty() ? root : root / zel::update::PathFromUtf8(folder);
    const std::filesystem::path found = GameFile(search, PathName(normal));
    if (found.empty()) continue;
    const int written = std::snprintf(out, out_size, "%s", found.c_str());
    return written > 0 && static_cast<std::size_t>(written) < out_size ? 1 : 0;
  }
  return 0;
}

}  // namespace dvh
