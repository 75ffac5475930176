/*
 * Exercises the level-script session through its C calls: reading files out of a package, the
 * answers given while no session is open, and the script block a save carries. The session logs
 * through the Keep callback into one shared vector, which Logged joins and empties, so each check
 * sees the lines since the last one. The Package fixture writes and activates a real custom level;
 * its case then calls start, begin and ready in that order before it looks for script output.
 * Saves go through dvh_save_finish, so a block appears in them while a session is open and is gone
 * once it has ended.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_level_scripts.h"
#include "dvh_save.h"
#include "dvh_temp_folder.h"
#include "script_package.h"

namespace {

std::vector<std::string> g_lines;
void Keep(const char *line) {
  g_lines.emplace_back(line);
}
// Every line gets its own newline, so a search text ending in "\n" matches up to a line's end and
// not just a part of it.
std::string Logged() {
  std::string all;
  for (const std::string &line : g_lines) all += line + "\n";
  g_lines.clear();
  return all;
}

void Write(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a missing fixture shows up later as a
// failed save.
std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LevelScriptsRead, OnlyPlainFilesBelowThePackageUpTo1MiB) {
  TempFolder top("dvh-level-scripts");
  const std::string dir = top / "pkg";
  Write(dir + "/a.nut", "class A {}");
  Write(dir + "/sub/b.nut", "b");
  // The two sizes sit on either side of the limit: 1048576 bytes are read, one byte more is
  // refused.
  Write(dir + "/exact.nut", std::string(1048576, 'x'));
  Write(dir + "/over.nut", std::string(1048577, 'x'));
  // This file exists, so "../outside.nut" is refused for its path and not because nothing is
  // there.
  Write(top / "outside.nut", "outside");
  // A link's target is relative to the link's own folder, so both links lead to files inside the
  // package that can be read by their plain names. Only the link itself can be the reason for
  // refusal.
  ASSERT_EQ(symlink("a.nut", (dir + "/link.nut").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir + "/linkdir").c_str()), 0);
  std::filesystem::create_directories(dir + "/folder.nut");
  const struct {
    std::string name;
    long length;  // -1: refused
  } cases[] = {
      {"a.nut", 10},        {"sub/b.nut", 1},   {"exact.nut", 1048576}, {"over.nut", -1},
      {"missing.nut", -1},  {"link.nut", -1},   {"linkdir/b.nut", -1},  {"../outside.nut", -1},
      {"sub/../a.nut", -1}, {"sub//b.nut", -1}, {"/etc/passwd", -1},    {"", -1},
      {"folder.nut", -1},   {"sub/", -1},       {"./a.nut", -1},
  };
  for (const auto &c : cases) {
    // Starts at 7 so that the zero expected after a refusal must have been written by the call.
    size_t length = 7;
    uint8_t *bytes = dvh_level_scripts_read(dir.c_str(), c.name.c_str(), &length);
    EXPECT_EQ(bytes ? static_cast<long>(length) : -1, c.length) << c.name;
    if (!bytes) {
      EXPECT_EQ(length, 0u) << c.name;
    }
    std::free(bytes);
  }
  size_t length = 0;
  // Folder, slash and name add up to 1024 characters: a folder of 40 gives a name of 983, and 40 +
  // 1 + 983 = 1024.
  const std::string long_name(1024 - dir.size() - 1, 'n');
  EXPECT_EQ(dvh_level_scripts_read(dir.c_str(), long_name.c_str(), &length), nullptr);
}

TEST(LevelScripts, NeutralAnswersWithoutASession) {
  g_lines.clear();  // what an earlier case's end logged after it
  dvh_level_scripts_start(1, Keep);
  EXPECT_EQ(dvh_level_scripts_session(), nullptr);
  dvh_level_scripts_start(2, Keep);  // no custom level is active
  EXPECT_EQ(dvh_level_scripts_session(), nullptr);
  dvh_level_scripts_begin(0, "a.scn", nullptr);
  dvh_level_scripts_ready(1);
  dvh_level_scripts_step(0.1f);
  dvh_level_scripts_paint();
  EXPECT_EQ(dvh_level_scripts_frame(), nullptr);
  // Seeded with 5 to prove that the zeros are written even without a session.
  int32_t out[2] = {5, 5};
  const dvh_script_input_t input{1, 1, 0, 0};
  dvh_level_scripts_input(&input, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(dvh_level_scripts_key(27, 1, 0, 0, 0), 0);
  EXPECT_EQ(dvh_level_scripts_user_commands(), 0u);
  EXPECT_EQ(dvh_level_scripts_drives_player(), 0);
  // The neutral speed answer is the speed passed in, as this call returns the speed to use; the
  // neutral jump answer is a factor of 1.
  EXPECT_EQ(dvh_level_scripts_speed_factor(1, 2.5f), 2.5f);
  EXPECT_EQ(dvh_level_scripts_jump_factor(1), 1.0f);
  EXPECT_EQ(dvh_level_scripts_console("god", nullptr), 0);
  EXPECT_EQ(level_session_source("a.scn"), 0);
  dvh_level_scripts_end();
  EXPECT_EQ(Logged(), "");
}

// A package with a game script that counts its levels in its nvram, over a campaign save.
struct Package : ::testing::Test {
  TempFolder root{"dvh-level-scripts-root"};
  void SetUp() override {
    // The script prints its count in OnScriptInit and raises it in OnLevelStart, so a fresh level
    // prints 0 and leaves 1 in nvram for the save.
    ActivatePackage(
        root.path(),
        {{"scripts/count.nut",
          "class Count extends GameScript {\n"
          "  nvram = null;\n"
          "  constructor() { nvram = { starts = 0 }; }\n"
          "  function OnScriptInit(loaded) { print(\"init \" + loaded + \" starts=\" + nvram.starts); }\n"
          "  function OnLevelStart() { nvram.starts += 1; }\n"
          "}\n"},
         {"runtime.map",
          "dravenholt-runtime 1\nscene lvl/a.scn\nnut scripts/count.nut\nuses a.scn|scripts/count.nut\n"}});
    g_lines.clear();
  }
  // The session may already be over here, ended by the case or by the deactivation; ending it once
  // more logs nothing.
  void TearDown() override {
    dvh_custom_level_deactivate();
    dvh_level_scripts_end();
  }

  // Saves the campaign fixture through the save path, with whatever provider is registered.
  std::string SaveOver(const std::string &name) {
    const std::string final_path = root / name, temp = root / "~save.tmp";
    Write(temp, ReadAll(std::string(DVH_LEVELDATA_FIXTURES) + "/save_campaign.scx"));
    char message[128];
    // An ASSERT returns without a value and cannot be used in a function that returns a string, so
    // a failed save is reported and the path is still returned.
    EXPECT_TRUE(dvh_save_finish(final_path.c_str(), temp.c_str(), "pkg", nullptr, message, sizeof message))
        << message;
    return final_path;
  }
};

TEST_F(Package, ASaveCarriesTheScriptBlockAndLoadsAgain) {
  dvh_level_scripts_start(2, Keep);
  ASSERT_NE(dvh_level_scripts_session(), nullptr);
  // The folder is ignored and a backslash separates like a slash, so this matches the runtime
  // map's entry for a.scn; b.scn has no entry.
  EXPECT_EQ(level_session_source("levels\\a.scn"), 1);
  EXPECT_EQ(level_session_source("b.scn"), 0);
  // Without a save path this is a fresh start, which the script sees as "init false".
  dvh_level_scripts_begin(1, "lvl/a.scn", nullptr);
  dvh_level_scripts_ready(1);
  EXPECT_EQ(dvh_level_scripts_frame(), nullptr);
  const std::string first = Logged();
  EXPECT_NE(first.find("[script] loaded file=scripts/count.nut\n"), std::string::npos) << first;
  EXPECT_NE(first.find("[script] print: init false starts=0\n"), std::string::npos) << first;

  const std::string path = SaveOver("SAVEGAME.001");
  uint32_t length = 0;
  char reason[128];
  uint8_t *block = dvh_save_read_scripts(path.c_str(), &length, reason, sizeof reason);
  ASSERT_NE(block, nullptr) << reason;
  std::free(block);

  // The custom level's end ends the session and withdraws the provider.
  dvh_level_scripts_end();
  EXPECT_EQ(dvh_level_scripts_session(), nullptr);
  // The same fixture is saved again, so the missing block can only come from the session's end.
  const std::string after_end = SaveOver("SAVEGAME.002");
  EXPECT_EQ(dvh_save_read_scripts(after_end.c_str(), &length, reason, sizeof reason), nullptr);
  EXPECT_NE(Logged().find("[script] session end vms=1\n"), std::string::npos);

  // A later run loads the save: the game script starts from its saved nvram.
  dvh_level_scripts_start(2, Keep);
  dvh_level_scripts_begin(0, "lvl/a.scn", path.c_str());
  dvh_level_scripts_ready(1);
  const std::string loaded = Logged();
  // The first run's OnLevelStart raised starts from 0 to 1 before the save, and the constructor's
  // 0 is replaced by that saved value.
  EXPECT_NE(loaded.find("[script] print: init true starts=1\n"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("[script] callback script_init level=a.scn save=1 scripts=1\n"), std::string::npos);

  // A save path without a block still counts as a load of a save.
  dvh_level_scripts_begin(2, "a.scn", after_end.c_str());
  dvh_level_scripts_ready(1);
  // The session is still the one that printed 1 above, yet beginning another level builds the
  // script anew: starts is the constructor's 0 again.
  EXPECT_NE(Logged().find("[script] print: init true starts=0\n"), std::string::npos);
  // Deactivating the custom level ends the session too.
  dvh_custom_level_deactivate();
  EXPECT_EQ(dvh_level_scripts_session(), nullptr);
}

}  // namespace
