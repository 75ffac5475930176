// The world checker of one pass over one package: reads each scene's world (from the package
// or the installed game), describes it, reads its texture set, accounts for its textures and
// returns its facts, keeping them in the package's worlds cache (".runtime/worlds.txt") under
// keys that change exactly when a file that went into the facts changes. One thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "package_analysis.h"
#include "package_source.h"
#include "world_facts.h"
#include "world_request.h"

namespace dvh {

// What a checker is made over.
struct LevelFiles {
  const PackageSource *source = nullptr;      // the package's files and reader
  const PackageAnalysis *analysis = nullptr;  // its runtime files serve the texture accounting
  std::filesystem::path game;                 // the installed game's data folder; empty when none
  std::filesystem::path package;              // the package's own folder (the cache); empty: no cache
  std::filesystem::path root;                 // where its level files lie (a linked folder); empty: package
  std::vector<std::string> *lines = nullptr;  // gets the cache write's line (WriteRecordBeneath)
};

// The installed game's file at the relative path `name` below `game`, each component matched
// without regard to ASCII case; empty when there is none, `game` is empty or `name` is unsafe.
std::filesystem::path GameFile(const std::filesystem::path &game, const std::string &name);

class WorldChecker {
 public:
  // One texture of a world's list.
  struct Texture {
    std::string name;
    bool in_set = false;
    bool bumped = false;
    bool odd_size = false;
    bool drawn = false;
    std::string object;  // the first object that draws it
  };

  // Loads the worlds cache of the package folder (when set).
  explicit WorldChecker(const LevelFiles &files);
  // Writes the cache back when a world was read anew in this pass.
  ~WorldChecker();
  WorldChecker(const WorldChecker &) = delete;
  WorldChecker &operator=(const WorldChecker &) = delete;

  // The facts of one world: from the cache while its key is known, else read anew.
  WorldFacts Check(const WorldRequest &request);
  // Reads one world without the cache.
  WorldFacts Read(const WorldRequest &request);
  std::string KeyOf(const WorldRequest &request) const;
  // Whether the installed game's swap file `swap_name` can serve the texture set at `place`.
  bool GameSwapHolds(const std::string &place, const std::string &swap_name);
  // Whether the installed game's own worlds draw this picture without having it in their sets.
  bool GameLacks(const std::string &texture_name);
  // Counts where each texture comes from, and its replacement pictures.
  void CountTextures(const std::vector<Texture> &textures, WorldFacts &facts);

  // How many worlds this checker read from their files (not from the cache).
  std::uint64_t worlds_read() const { return worlds_read_; }

 private:
  bool ReadPlace(const std::string &place, const std::string &name, std::uint64_t limit, std::string &out) const;
  std::string Part(const std::string &place, const std::string &name) const;

  LevelFiles files_;
  std::map<std::string, WorldFacts> entries_;
  std::vector<std::string> used_;
  bool changed_ = false;
  std::optional<std::set<std::string>> game_lacks_;
  std::uint64_t worlds_read_ = 0;
};

}  // namespace dvh
