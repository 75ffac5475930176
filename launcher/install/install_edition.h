// The edition data the installer reads: known editions, their discs and install tables, and the
// check of an installed version folder.
//
// FIXME: stand-in for the shared game-profile and game-version modules, which had not landed
// when the installer was written. The member names follow what the installer reads; once the
// shared modules exist this header should include them instead and be removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// One row of the game-version table; the installer reads only the id and the label.
struct dvh_game_version_t {
  const char *id;     // "en-116": also the name of the version folder
  const char *label;  // "English · Build 116": shown in messages
};

namespace dvh {

// One pressed disc of an edition.
struct Disc {
  const char *description;  // "English retail (UK)"
  const char *label;        // the ISO 9660 volume identifier, compared ignoring ASCII case
};

// One row of an edition's install table.
struct InstallFile {
  uint32_t in_cabinet = 0;             // 1: the source lies inside the edition's cabinet
  const char *source = nullptr;        // path on the disc or in the cabinet, "/" separators
  const char *target = nullptr;        // path inside the version folder
  uint64_t size = 0;                   // bytes of the installed file
  const char *sha256 = nullptr;        // digest of the installed file
  uint32_t kind = 0;                   // 0 plain copy, 1 guest image, 2 strings file
  uint64_t source_size = 0;            // kind 2: size of the executable it is made from
  const char *source_sha256 = nullptr; // kind 2: digest of that executable
};

// One known edition.
struct GameProfile {
  const dvh_game_version_t *version = nullptr;
  const char *marker = nullptr;         // disc path of the file that identifies the edition
  const char *marker_sha256 = nullptr;  // its digest
  std::span<const Disc> discs;          // no rows: never recognised from a disc image
  const char *cabinet = nullptr;        // disc path of the edition's cabinet, or null
  std::span<const InstallFile> install_table;
};

// State of a version folder.
enum class GameState : uint32_t { NotInstalled = 0, Ready = 1, InvalidFiles = 2 };

// "Game not installed", "Ready to play", "Invalid game files"; "" for other values.
const char *GameStateTitle(GameState state);

// Verdict of CheckGameFolder.
struct FolderCheck {
  GameState state = GameState::NotInstalled;
  const GameProfile *checked = nullptr;  // the profile compared against; null without a guest image
  std::string message;                   // why the state is not ready
};

// One installed edition found in a game folder.
struct InstalledVersion {
  const GameProfile *profile = nullptr;
  std::filesystem::path folder;
  GameState state = GameState::NotInstalled;
  const GameProfile *checked = nullptr;
  std::string message;
};

// Checks a version folder against the profile's install table by presence and size.
FolderCheck CheckGameFolder(const std::filesystem::path &folder, const GameProfile &profile);

// The installed editions under root/"versions", in profile order: one per profile whose version
// folder holds a regular "guest.img".
std::vector<InstalledVersion> FindInstalledVersions(const std::filesystem::path &root,
                                                    std::span<const GameProfile> profiles);

// SHA-256 of a whole file as 64 lower-case hexadecimal digits; "" when it cannot be read.
std::string Sha256File(const std::filesystem::path &path);

// The UTF-8 text of a path (the bytes unchanged on this platform).
std::string Utf8(const std::filesystem::path &path);

}  // namespace dvh

extern "C" {
// Bytes of a strings file holding count strings with text_bytes bytes of text in all.
uint64_t dvh_string_table_size(uint32_t count, uint64_t text_bytes);
// Writes the strings file ("DVHS", version 1, count, then id, length and bytes per string) and
// returns the bytes written, or 0 (writing nothing) when capacity is too small.
uint64_t dvh_string_table_write(uint8_t *buffer, uint64_t capacity, const uint32_t *ids,
                                const char *const *texts, const uint32_t *lengths, uint32_t count);
}
