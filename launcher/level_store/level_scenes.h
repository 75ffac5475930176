// The scene pass: one LevelScene per scene of an analysis, with the worlds it names found in the
// package or the installed game and checked, its resources, transitions, package issues and
// planned scripts, and its settled state. Reads package files through the source only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "level_scene.h"
#include "package_analysis.h"
#include "package_source.h"
#include "world_checker.h"

namespace dvh {

// The scenes of `analysis`, in its order. `game` is the installed game's data folder (may be
// empty); `package` the package's own folder, where the worlds cache lives (empty: no cache);
// `lines` gets the cache write's line (WriteRecordBeneath).
std::vector<LevelScene> ScenesOf(const PackageAnalysis &analysis, const PackageSource &source,
                                 const std::filesystem::path &game, const std::filesystem::path &package,
                                 std::vector<std::string> *lines = nullptr);

// The package path of `beside` + `name` ignoring ASCII case; else of the one file of that name
// anywhere in the package; empty when there is none or more than one.
std::string FindFile(const std::vector<PackageFile> &files, const std::string &beside,
                     const std::string &name);

// FindFile's answer; else "the installed game" when the game has `name`; else empty.
std::string PlaceOf(const std::vector<PackageFile> &files, const std::string &beside,
                    const std::filesystem::path &game, const std::string &name);

// The installed game has a file `name`.
bool InGame(const std::filesystem::path &game, const std::string &name);

// Some active runtime file of the analysis is a loose picture of the world.
bool HasLooseTextures(const PackageAnalysis &analysis, const std::string &world);

// Records one resource and its "uses" line.
void Uses(LevelScene &scene, const std::string &type, const std::string &name, const std::string &place,
          const std::string &why);

// Finds one world of a scene with its texture set and terrain, checks it and records what it
// found. `beside` is the scene's folder with "/" appended, or empty at the package root.
void FindWorld(const std::string &world, const PackageAnalysis &analysis,
               const std::vector<PackageFile> &files, const std::string &beside,
               const std::filesystem::path &game, WorldChecker &checker, LevelScene &scene);

// Records where each level's triggers lead: "SCN" resources, the loaded levels' `leads_to`, and
// a note for a target neither the package nor the installed game has (only with a game).
void FollowTransitions(const std::filesystem::path &game, std::vector<LevelScene> &scenes);

}  // namespace dvh
