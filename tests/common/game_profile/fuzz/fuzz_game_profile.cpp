// Fuzz target: the check of an installed copy's files. The input lays out a version folder: its
// first byte picks the profile, each further byte one row of its install table in order (absent,
// an empty file, a file of the input's next bytes, or a folder in its place). The checks agree
// with each other: a copy ready by digests is ready by sizes, a verdict that is not "ready"
// says why, and the installed-version scan reports what the size check finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_files.h"
#include "game_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const auto profiles = dvh::KnownProfiles();
  const dvh::GameProfile &profile = profiles[data[0] % profiles.size()];
  const std::filesystem::path game = dvh::fuzz::ScratchFolder() + "/game";
  const std::filesystem::path folder = game / "versions" / profile.version->id;
  std::filesystem::remove_all(game);
  std::filesystem::create_directories(folder);
  size_t at = 1;
  for (const dvh::InstallFile &row : profile.install_table) {
    if (at >= size) break;
    const uint8_t pick = data[at++];
    const std::filesystem::path path = folder / row.target;
    std::filesystem::create_directories(path.parent_path());
    switch (pick & 3) {
      case 0:
        break;
      case 1:
        dvh::fuzz::WriteFile(path, data, 0);
        break;
      case 2: {
        const size_t length = std::min<size_t>(pick >> 2, size - at);
        dvh::fuzz::WriteFile(path, data + at, length);
        at += length;
        break;
      }
      default:
        std::filesystem::create_directories(path);
    }
  }
  const dvh::FolderCheck sizes = dvh::CheckGameFolder(folder, profile, dvh::CheckDepth::Sizes);
  const dvh::FolderCheck digests = dvh::CheckGameFolder(folder, profile, dvh::CheckDepth::Digests);
  for (const dvh::FolderCheck *check : {&sizes, &digests})
    if ((check->state == dvh::GameState::Ready) != check->message.empty()) std::abort();
  if (digests.state == dvh::GameState::Ready && sizes.state != dvh::GameState::Ready) std::abort();
  const auto installed = dvh::FindInstalledVersions(game, profiles);
  const dvh::InstalledVersion *found = nullptr;
  for (const dvh::InstalledVersion &version : installed)
    if (version.profile == &profile) found = &version;
  if (found && found->state != sizes.state) std::abort();
  if (!found && sizes.state != dvh::GameState::NotInstalled) std::abort();
  if (const dvh::InstalledVersion *chosen = dvh::ChooseVersion(installed, profile.version->id);
      chosen && chosen->state != dvh::GameState::Ready)
    std::abort();
  return 0;
}
