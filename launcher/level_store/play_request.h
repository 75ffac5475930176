// The answer of the check before a custom level starts, the start request built from it, the
// levels a Play Anyway confirmation must cover, and the finder of the installed game's files the
// runtime uses while the start is rehearsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "import_status.h"
#include "level_package.h"
#include "level_reason.h"

namespace dvh {

struct PlayCheck {
  bool allowed = false;
  ImportStatus status = kImportMissingFiles;
  std::int32_t compatibility = 2;  // of the start level: 0 ready, 1 limited, 2 invalid
  bool needs_consent = false;      // a Play Anyway confirmation can lift the refusal
  bool play_anyway = false;
  std::string layout_type;
  std::vector<std::string> play_anyway_scenes;  // limited levels the start covers
  std::vector<LevelReason> reasons;
  std::vector<std::string> consent_keys;  // one per reason
  std::vector<std::string> log;
};

// The player's confirmation of Play Anyway: the consent keys of the check that was shown.
struct PlayConsent {
  std::vector<std::string> keys;
};

// Whether `scene` of the installed package may start now: the package is read as the listing
// reads it, the Play Anyway policy applied (`consent` may be null), and the start rehearsed
// against the custom-level runtime, which is left with no level active. Every refusal is in
// the answer, with the lines for the launcher log.
PlayCheck CheckBeforePlay(const std::filesystem::path &user_data_root, const std::filesystem::path &game_data,
                          const std::string &package_id, const std::string &scene, const PlayConsent *consent);

// The zero-filled request with every text truncated to its field; the Play Anyway scenes joined
// by "\n" as far as they fit, a scene too long skipped and the next ones still tried.
dvh_custom_level_request_t LaunchRequest(const std::string &package_id, const std::string &scene,
                                         const PlayCheck &check);

// The limited levels reached from `scene` through its scene transitions, breadth first, each once.
std::vector<const LevelScene *> PlayAnywayScenes(const LevelPackage &package, const std::string &scene);
// True when starting `scene` also covers another level with limited compatibility.
bool LeadsToLimited(const LevelPackage &package, const std::string &scene);

// The game-data folder FindGameFile searches from (the edition's folder and then this one).
void SetPlayGameData(const std::filesystem::path &game_data);
// 1 with the host path of the installed game's file `name` in `out` when found and it fits, else
// 0. A name that is not a safe relative path finds nothing.
int FindGameFile(const char *name, char *out, std::size_t out_size);

}  // namespace dvh
