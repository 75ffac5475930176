// Game profiles: what the system knows about each supported game version as a set of files (its
// game-version row, how its disc is recognised, and the install table of every file an
// installed copy holds), and the operations on installed copies that the launcher and the
// installer share: listing, checking, choosing and removing version folders
// ("<game folder>/versions/<id>"), their state titles and the SHA-256 of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "dvh_file_hash.h"  // Sha256File: the digest an installed file is checked against
#include "dvh_game_version.h"

namespace dvh {

// One pressing of an edition's disc.
struct Disc {
  const char *description;  // "English retail (UK)"
  const char *label;        // the disc's volume label, compared ignoring ASCII case
};

// One file of an installed copy.
//
// This build does not carry the retail discs' digests, and knows the sizes of the guest images
// only: a row with no digest is checked by size, and a row with neither size nor digest by its
// presence alone (see RowSizeKnown).
struct InstallFile {
  uint32_t in_cabinet = 0;              // 1: a member of the profile's cabinet; 0: a disc file
  const char *source = nullptr;         // path on the disc (any case) or member name, "/" separators
  const char *target = nullptr;         // path inside the version folder, "/" separators
  uint64_t size = 0;                    // bytes of the installed file
  const char *sha256 = nullptr;         // its digest, 64 lower-case hexadecimal digits, or null
  uint32_t kind = 0;                    // 0 a plain copy, 1 the guest image, 2 built from its source
  uint64_t source_size = 0;             // kind 2: the size the source must have
  const char *source_sha256 = nullptr;  // kind 2: the digest the source must have, or null
};

// Whether a row's size is known (a size of 0 without a digest stands for an unknown size).
inline bool RowSizeKnown(const InstallFile &row) {
  return row.size != 0 || (row.sha256 && *row.sha256);
}

// One supported edition.
struct GameProfile {
  const dvh_game_version_t *version = nullptr;  // its id names the version folder
  const char *marker = nullptr;                 // disc path of the file that tells the edition apart
  const char *marker_sha256 = nullptr;          // its digest, or null when this build lacks it
  std::span<const Disc> discs;
  const char *cabinet = nullptr;               // disc path of the edition's cabinet, or null
  std::span<const InstallFile> install_table;  // the guest image first
};

// State of a version folder.
enum class GameState : uint32_t { NotInstalled = 0, Ready = 1, InvalidFiles = 2 };

// "Game not installed", "Ready to play", "Invalid game files"; "" for any other value.
const char *GameStateTitle(GameState state);

// How deep a folder check goes: sizes for every listing, digests as well where the installer
// must know that "ready" means intact (a freshly installed copy, before activation).
enum class CheckDepth : uint32_t { Sizes = 0, Digests = 1 };
// "sizes", "digests"; "" for any other value.
const char *CheckDepthName(CheckDepth depth);

// The verdict of a folder check.
struct FolderCheck {
  GameState state = GameState::NotInstalled;
  const GameProfile *checked = nullptr;  // the profile compared against; null without a guest image
  std::string message;                   // why the state is not ready; empty when ready
};

// One installed copy found in a game folder.
struct InstalledVersion {
  const GameProfile *profile = nullptr;
  std::filesystem::path folder;  // <game folder>/versions/<id>
  GameState state = GameState::NotInstalled;
  const GameProfile *checked = nullptr;
  std::string message;
};

// The four built-in profiles: en-116, ru-116, es-117, ptbr-117; or, in a program that links
// LinkedProfiles, the profiles it gives.
std::span<const GameProfile> KnownProfiles();
// Weak: a program that carries editions of its own (the stand-in program) defines it, and its
// profiles take the place of the built-in ones.
std::span<const GameProfile> LinkedProfiles() __attribute__((weak));
// The first profile whose version id equals id ignoring case; null when none.
const GameProfile *ProfileById(std::span<const GameProfile> profiles, const std::string &id);
// Checks a version folder against the profile: "guest.img" must be a regular file, then every
// row in order must be present with its size, must open for reading (another user's private
// file does not: "guest.img cannot be read: Permission denied") and, with CheckDepth::Digests,
// must have its digest where the row has one. The first failing row decides the message.
FolderCheck CheckGameFolder(const std::filesystem::path &folder, const GameProfile &profile,
                            CheckDepth depth = CheckDepth::Sizes);
// The installed copies, in profile order: one per profile whose version folder holds a regular
// "guest.img", with its check (sizes). Nothing is cached.
std::vector<InstalledVersion> FindInstalledVersions(const std::filesystem::path &game_folder,
                                                    std::span<const GameProfile> profiles);
// The ready copy to run: the wanted id, else the first playable one, else the first ready one;
// null when none is ready.
const InstalledVersion *ChooseVersion(const std::vector<InstalledVersion> &installed,
                                      const std::string &wanted);
// Removes a version folder: renamed to "<folder>.removing" first, then deleted without following
// symbolic links. Refused unless the folder is "<...>/versions/<the profile's id>". False with
// the reason in error.
bool RemoveVersion(const InstalledVersion &version, std::string &error);

}  // namespace dvh
