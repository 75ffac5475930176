// The start request a checked level is launched with, the levels a Play Anyway confirmation
// covers through the scene transitions, and the game-file finder the rehearsal registers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "play_request.h"
#include "temp_files.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// Each lead becomes an SCN resource, an edge of the level graph. The GRF entry is there to show
// that other kinds of resource are not followed.
LevelScene Level(const std::string &name, LevelState status, bool limited, std::vector<std::string> leads) {
  LevelScene scene;
  scene.name = name;
  scene.file_name = name;
  scene.valid = true;
  scene.status = status;
  // The issue is set apart from the status, as the two may disagree: b.scn below is kLevelReady
  // yet carries the issue, and is expected among the covered levels.
  if (limited) scene.issues.push_back({"UNSUPPORTED_ACTION", "ActionType 99", "", kRejectedUnsupported});
  for (const std::string &next : leads) scene.resources.push_back({"SCN", next, next, "a transition"});
  scene.resources.push_back({"GRF", "world", "w.grf", "its world"});
  return scene;
}

TEST(PlayRequest, ThePackedRequestTruncatesAndSkipsWhatDoesNotFit) {
  PlayCheck check;
  check.layout_type = std::string(30, 'L');
  const std::string long_scene(2042, 's');  // with "a.scn" and its newline, one byte over
  struct Case {
    const char *what;
    bool play_anyway;
    std::vector<std::string> scenes;
    std::string joined;
  } cases[] = {
      {"no consent, no scenes", false, {"a.scn", "b.scn"}, ""},
      {"joined in order", true, {"a.scn", "b/c.scn"}, "a.scn\nb/c.scn"},
      {"one that does not fit is skipped, the next still tried", true, {"a.scn", long_scene, "b.scn"},
       "a.scn\nb.scn"},
      {"a scene filling the field alone", true, {std::string(2046, 'x')}, std::string(2046, 'x')},
      {"one byte more does not fit", true, {std::string(2047, 'x'), "a.scn"}, "a.scn"},
  };
  for (const Case &c : cases) {
    // `check` is shared, so both fields are set anew. The first case keeps its scenes without the
    // consent, and the list must then come out empty.
    check.play_anyway = c.play_anyway;
    check.play_anyway_scenes = c.scenes;
    // Package, scene and layout are cut, from 60 to 48, 300 to 259 and 30 to 23 characters, and
    // still end in a zero. A Play Anyway scene that does not fit is left out whole, since a cut
    // name would no longer name its level.
    const dvh_custom_level_request_t request = LaunchRequest(std::string(60, 'p'), std::string(300, 'n'), check);
    EXPECT_EQ(std::string(request.package), std::string(48, 'p')) << c.what;
    EXPECT_EQ(std::string(request.scene), std::string(259, 'n'));
    EXPECT_EQ(std::string(request.layout), std::string(23, 'L'));
    EXPECT_EQ(request.play_anyway, c.play_anyway ? 1 : 0);
    EXPECT_EQ(std::string(request.play_anyway_scenes), c.joined) << c.what;
    // Zero-filled behind every text.
    const std::size_t used = std::strlen(request.play_anyway_scenes);
    for (std::size_t i = used; i < sizeof request.play_anyway_scenes; ++i)
      ASSERT_EQ(request.play_anyway_scenes[i], 0) << c.what;
  }
}

TEST(PlayRequest, PlayAnywayCoversTheLimitedLevelsReachedBreadthFirst) {
  LevelPackage package;
  package.scenes = {
      Level("start.scn", kLevelReady, false, {"b.scn", "a.scn"}),
      Level("a.scn", kLevelLimited, true, {"c.scn", "start.scn"}),
      Level("b.scn", kLevelReady, true, {"missing.scn"}),
      Level("c.scn", kLevelLimited, true, {"a.scn"}),
      Level("broken.scn", kLevelDamaged, true, {"c.scn"}),
      Level("alone.scn", kLevelLimited, true, {}),
      Level("ready.scn", kLevelReady, false, {}),
  };
  // A level visited twice would show up twice here; the graph has loops, such as a.scn to c.scn
  // and back.
  const auto names = [&](const std::string &start) {
    std::vector<std::string> out;
    for (const LevelScene *level : PlayAnywayScenes(package, start)) out.push_back(level->name);
    return out;
  };
  // start.scn queues b and a; b leads to a level the package lacks, a adds c, and c leads back to
  // a. start.scn is ready and has no issue, so it is left out.
  EXPECT_EQ(names("start.scn"), (std::vector<std::string>{"b.scn", "a.scn", "c.scn"}));
  // Damaged itself it is not covered, but what it reaches is, back through the start level.
  EXPECT_EQ(names("broken.scn"), (std::vector<std::string>{"c.scn", "a.scn", "b.scn"}));
  EXPECT_EQ(names("alone.scn"), (std::vector<std::string>{"alone.scn"}));
  EXPECT_TRUE(names("nowhere.scn").empty());
  EXPECT_TRUE(LeadsToLimited(package, "start.scn"));
  EXPECT_TRUE(LeadsToLimited(package, "a.scn"));
  // alone.scn is limited but leads nowhere: this asks about the levels beyond the start, while the
  // list above includes the start itself.
  EXPECT_FALSE(LeadsToLimited(package, "alone.scn"));
  EXPECT_FALSE(LeadsToLimited(package, "ready.scn"));
}

TEST(PlayRequest, TheGameFileFinderStaysInsideTheEdition) {
  zel_test::TempDir dir("dvh-play");
  const fs::path edition = dir.path() / "edition";
  fs::create_directories(edition / "data/Sounds");
  fs::create_directories(dir.path() / "secret");
  std::ofstream(edition / "data/Sounds/Wind.WAV") << "w";
  std::ofstream(edition / "Game.ini") << "i";
  // This file exists, so the `..` names in the table would reach it if they were followed, and a 0
  // for them is a refusal.
  std::ofstream(dir.path() / "secret/key.txt") << "k";
  // The data folder is what is set, yet Game.ini is found in its parent: both are searched.
  SetPlayGameData(edition / "data");
  struct Case {
    const char *name;
    fs::path found;  // empty: nothing
  } cases[] = {
      {"Game.ini", edition / "Game.ini"},
      {"game.INI", edition / "Game.ini"},
      {"Sounds/wind.wav", edition / "data/Sounds/Wind.WAV"},
      {"Sounds\\wind.wav", edition / "data/Sounds/Wind.WAV"},
      {"../secret/key.txt", {}},
      {"Sounds/../../../secret/key.txt", {}},
      {"/etc/passwd", {}},
      {"C:\\secret\\key.txt", {}},
      {"", {}},
      {"missing.wav", {}},
  };
  for (const Case &c : cases) {
    char out[1024] = "unchanged";
    EXPECT_EQ(FindGameFile(c.name, out, sizeof out), c.found.empty() ? 0 : 1) << c.name;
    if (!c.found.empty()) {
      EXPECT_EQ(fs::path(out), c.found) << c.name;
    }
  }
  char tiny[8];
  // Eight bytes cannot hold even "Game.ini" with its ending zero.
  EXPECT_EQ(FindGameFile("Game.ini", tiny, sizeof tiny), 0);  // the path does not fit
  // The folder is kept between calls; clearing it also leaves no later search in a folder deleted
  // with `dir`.
  SetPlayGameData({});
  char out[1024];
  EXPECT_EQ(FindGameFile("Game.ini", out, sizeof out), 0);
}

}  // namespace
