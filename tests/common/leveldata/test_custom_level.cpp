/*
 * Activates custom level packages written into a temporary folder and checks what is refused,
 * which files and scenes are recorded, and whether a start or a later scene is admitted. The
 * active level is state shared by the whole process: a request activates it, the start check may
 * end it again, and deactivation clears it. Each test therefore owns a Root, whose destructor
 * deactivates. The last test repeats a complete start with allocations failing from an ever later
 * point and compares the heap before and after.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvh_alloc.h"
#include "dvh_custom_level.h"
#include "dvh_temp_folder.h"

namespace {

// A user-data root with package folders written into it; the level is deactivated at the end.
struct Root {
  TempFolder folder{"dvh-custom-levels"};
  // The destructor body runs before the members are destroyed, so the level ends while its folder
  // object still exists.
  ~Root() { dvh_custom_level_deactivate(); }
  std::string package(const std::string &id) const { return folder / ("custom_levels/" + id); }
  void file(const std::string &id, const std::string &path, const std::string &text = "x") const {
    const std::filesystem::path full = package(id) + "/" + path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full) << text;
  }
  // Fills a zeroed request and returns the activation's own result; message is overwritten on
  // success as well, where the tests expect it to be empty.
  int activate(const std::string &id, const std::string &scene, std::string *message, int play_anyway = 0,
               const std::string &scenes = "") const {
    dvh_custom_level_request_t request = {};
    snprintf(request.package, sizeof request.package, "%s", id.c_str());
    snprintf(request.scene, sizeof request.scene, "%s", scene.c_str());
    request.play_anyway = play_anyway;
    snprintf(request.play_anyway_scenes, sizeof request.play_anyway_scenes, "%s", scenes.c_str());
    // The "?" shows when a call leaves the text unwritten, since no expected message equals it.
    char text[512] = "?";
    const int result = dvh_custom_level_activate(folder.path().c_str(), &request, text, sizeof text);
    *message = text;
    return result;
  }
};

// Copies the names into strings, so the result does not depend on the record staying as it is.
std::vector<std::string> listed_files() {
  const dvh_custom_level_t *level = dvh_custom_level_record();
  return std::vector<std::string>(level->files, level->files + level->file_count);
}

TEST(CustomLevelActivate, Refusals) {
  Root root;
  root.file("pkg", "a.scn");
  root.file("empty", "a.scn", "");
  root.file("linked", "external.link", "dravenholt-link 1\npath /no/such/folder\n");
  // The file limit is tested from both sides: 8191 fillers plus a.scn make 8192 files and pass,
  // while 8192 fillers plus a.scn make 8193 and are refused.
  for (int i = 0; i < 8191; ++i) root.file("full", "f/" + std::to_string(i), "");
  root.file("full", "a.scn");
  for (int i = 0; i < 8192; ++i) root.file("over", "f/" + std::to_string(i), "");
  root.file("over", "a.scn");
  // Writes s00.scn to s64.scn, 65 scenes. The cases below find s63.scn, the 64th, but not s64.scn,
  // the 65th.
  for (int i = 0; i < 65; ++i) {
    char name[16];
    snprintf(name, sizeof name, "s%02d.scn", i);
    root.file("many", name);
  }
  struct Case {
    const char *id, *scene;
    int result;
    const char *message;
  };
  const Case cases[] = {
      {"pkg", "a.scn", 1, ""},
      {"pkg", "A.SCN", 1, ""},
      {"_pkg", "a.scn", 0, "invalid custom level package: _pkg"},
      {"pkg.", "a.scn", 0, "invalid custom level package: pkg."},
      {"absent", "a.scn", 0, "the custom level package is not installed: absent"},
      {"linked", "a.scn", 0, "the linked folder of the custom level is not available: linked"},
      {"full", "a.scn", 1, ""},
      {"over", "a.scn", 0, "the custom level package has too many files: over"},
      {"many", "s63.scn", 1, ""},
      {"many", "s64.scn", 0, "the custom level package has no such scene: s64.scn"},
      {"pkg", "b.scn", 0, "the custom level package has no such scene: b.scn"},
      {"empty", "a.scn", 0, "unsupported level format: a.scn"},
  };
  // Nothing is deactivated between cases, so their order matters: "_pkg" follows a successful
  // "pkg", which shows that a refused activation also ends the level that was active before it.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.scene);
    std::string message;
    EXPECT_EQ(root.activate(c.id, c.scene, &message), c.result);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(dvh_custom_level_active(), c.result);
    if (c.result) {
      EXPECT_STREQ(dvh_custom_level_package(), c.id);
    }
  }
}

TEST(CustomLevelActivate, WalkRules) {
  Root root;
  root.file("pkg", "a.scn");
  // The last extension decides, in any letter case: setup.EXE and tool.Py are left out of the
  // list, while readme.exe.txt stays in.
  root.file("pkg", "setup.EXE");
  root.file("pkg", "tools/tool.Py");
  root.file("pkg", "readme.exe.txt");
  root.file("pkg", "Same.txt");
  root.file("pkg", "same.txt");
  // Builds "d/d/.../d" with 17 folders; cutting the last two characters removes one "/d" and
  // leaves 16, the deepest level still listed.
  std::string deep = "d";
  for (int i = 1; i < 17; ++i) deep += "/d";
  root.file("pkg", deep + "/too_deep.txt");                         // 17 folders down
  root.file("pkg", deep.substr(0, deep.size() - 2) + "/deep.txt");  // 16 folders down
  // The link points at a real scene of the package, yet it is missing from the expected list.
  ASSERT_EQ(symlink("a.scn", (root.package("pkg") + "/link.scn").c_str()), 0);
  std::string message;
  ASSERT_EQ(root.activate("pkg", "a.scn", &message), 1) << message;
  // The order ignores letter case, since "readme.exe.txt" comes before "Same.txt"; names equal but
  // for case follow byte order, capital first.
  const std::vector<std::string> expected = {"a.scn", deep.substr(0, deep.size() - 2) + "/deep.txt",
                                             "readme.exe.txt", "Same.txt", "same.txt"};
  EXPECT_EQ(listed_files(), expected);
}

TEST(CustomLevelActivate, LinkedScopesAndRecords) {
  Root root;
  TempFolder data("dvh-linked-data");
  std::filesystem::create_directories(data / "maps");
  std::ofstream(data / "maps/m.scn") << "x";
  std::ofstream(data / "other.txt") << "x";
  std::ofstream(data / "runtime.map") << "x";
  // The scopes narrow the linked folder: other.txt lies outside them and is not listed. The
  // runtime.map there is in scope but is not listed either, while .runtime/state.txt comes from
  // the package's own folder.
  root.file("ln", "external.link",
            "dravenholt-link 1\npath " + data.path() + "\nscope maps\nscope runtime.map\n");
  root.file("ln", ".runtime/state.txt");
  std::string message;
  ASSERT_EQ(root.activate("ln", "maps/m.scn", &message), 1) << message;
  EXPECT_EQ(listed_files(), (std::vector<std::string>{".runtime/state.txt", "maps/m.scn"}));
  EXPECT_EQ(dvh_custom_level_linked(), 1);
  EXPECT_EQ(std::string(dvh_custom_level_dir()), data.path());
}

TEST(CustomLevelActivate, SceneNamesStayUnique) {
  Root root;
  // Scenes are named in path order and compared without case. The first LEVEL2.SCN and x.scn keep
  // their names; b/level2.scn becomes LEVEL3.SCN, the next free number, and d/X.SCN becomes
  // LEVEL4.SCN. The long name in e/ clashes with nothing but is replaced too.
  for (const char *path :
       {"a/LEVEL2.SCN", "b/level2.scn", "c/x.scn", "d/X.SCN", "e/level-one_final.scn", "f/e1.scn"})
    root.file("pkg", path);
  std::string message;
  ASSERT_EQ(root.activate("pkg", "c/x.scn", &message), 1) << message;
  const std::vector<std::string> expected = {"LEVEL2.SCN", "LEVEL3.SCN", "x.scn",
                                             "LEVEL4.SCN", "LEVEL5.SCN", "e1.scn"};
  std::vector<std::string> names;
  for (int i = 0; i < dvh_custom_level_scene_count(); ++i) names.push_back(dvh_custom_level_scene_at(i));
  EXPECT_EQ(names, expected);
  EXPECT_STREQ(dvh_custom_level_scene(), "x.scn");
}

TEST(CustomLevelAdmit, StartTexts) {
  struct Case {
    const char *name, *map;
    int play_anyway;
    const char *scenes;
    int result;
    const char *message;
  };
  // A limited scene needs both the play_anyway flag and its own name in the newline-separated
  // list; either one alone is refused. An invalid scene stays blocked even with both.
  const Case cases[] = {
      {"no map", nullptr, 0, "", 0,
       "launch blocked: no compatibility was recorded for a.scn; open Custom Levels to check it again"},
      {"other scene only", "compat b.scn|ready\n", 0, "", 0,
       "launch blocked: no compatibility was recorded for a.scn; open Custom Levels to check it again"},
      {"ready", "compat a.scn|ready\n", 0, "", 1, ""},
      {"invalid", "compat a.scn|invalid\n", 1, "a.scn", 0,
       "launch blocked: structural validation failed, a.scn is INVALID / UNSAFE"},
      {"limited", "compat a.scn|limited\n", 0, "a.scn", 0,
       "launch blocked: a.scn has limited compatibility and Play Anyway was not confirmed for this launch"},
      {"limited, other scene authorised", "compat a.scn|limited\n", 1, "b.scn", 0,
       "launch blocked: a.scn has limited compatibility and Play Anyway was not confirmed for this launch"},
      {"play anyway", "compat a.scn|limited\ncompat b.scn|limited\n", 1, "b.scn\na.scn", 1,
       "experimental launch authorized: Play Anyway for a.scn, 2 limited level(s) of the package covered"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Root root;
    root.file("pkg", "a.scn");
    root.file("pkg", "b.scn");
    // A null map leaves the package without a runtime.map, which gives the same refusal as a map
    // that records only another scene.
    if (c.map) root.file("pkg", "runtime.map", std::string("dravenholt-runtime 1\n") + c.map);
    std::string message;
    // Activation succeeds whatever the recorded compatibility is; only the start check below
    // judges it.
    ASSERT_EQ(root.activate("pkg", "a.scn", &message, c.play_anyway, c.scenes), 1) << message;
    char text[256] = "?";
    EXPECT_EQ(dvh_custom_level_admit_start(text, sizeof text), c.result);
    EXPECT_STREQ(text, c.message);
    // A blocked start also deactivates the level, so active follows the result.
    EXPECT_EQ(dvh_custom_level_active(), c.result);
  }
  char text[128];
  // The Root of the last case has deactivated its level by now, so no level is active here.
  EXPECT_EQ(dvh_custom_level_admit_start(text, sizeof text), 0);
  EXPECT_STREQ(text, "launch blocked: no custom level is active");
}

TEST(CustomLevelAdmit, LaterScenes) {
  Root root;
  for (const char *path : {"a.scn", "b.scn", "c.scn", "d.scn", "e.scn"}) root.file("pkg", path);
  root.file("pkg", "runtime.map",
            "dravenholt-runtime 1\ncompat a.scn|ready\ncompat b.scn|limited\ncompat c.scn|limited\n"
            "compat d.scn|invalid\n");
  std::string message;
  ASSERT_EQ(root.activate("pkg", "a.scn", &message, 1, "c.scn"), 1) << message;
  // Scenes are matched by the last part of the path, without case. Code 0 admits: a.scn is ready,
  // c.scn is limited but authorised, and f.scn is not in the package. Code 1 is limited without
  // authorisation, 2 is invalid, and 3 is a package scene with no record.
  const std::pair<const char *, int> cases[] = {{"C:\\game\\data\\A.SCN", 0},
                                                {"levels/b.scn", 1},
                                                {"c.scn", 0},
                                                {"d.scn", 2},
                                                {"e.scn", 3},
                                                {"f.scn", 0}};
  for (const auto &[path, code] : cases) EXPECT_EQ(dvh_custom_level_admits(path), code) << path;
  EXPECT_EQ(dvh_custom_level_admits(nullptr), 0);
  dvh_custom_level_deactivate();
  EXPECT_EQ(dvh_custom_level_admits("b.scn"), 0) << "nothing active";
}

// A global, because the cleanup is registered as a plain function that carries no state of its
// own.
int g_ends;
void count_end() {
  ++g_ends;
}

TEST(CustomLevelActivate, CleanupsRunOnceEachAtDeactivation) {
  Root root;
  root.file("pkg", "a.scn");
  dvh_custom_level_on_end(count_end);
  // Registering the same function twice must still give one run.
  dvh_custom_level_on_end(count_end);
  std::string message;
  ASSERT_EQ(root.activate("pkg", "a.scn", &message), 1);
  // Reset after activation, so only runs caused by the two deactivations are counted; the second
  // finds no active level and adds none.
  g_ends = 0;
  dvh_custom_level_deactivate();
  dvh_custom_level_deactivate();
  EXPECT_EQ(g_ends, 1);
  EXPECT_EQ(dvh_custom_level_active(), 0);
  EXPECT_STREQ(dvh_custom_level_package(), "");
}

// Every allocation of an activation failing in turn: each start is refused with a reason, the
// level is left inactive, and nothing stays allocated.
TEST(CustomLevelActivate, EveryAllocationFailureRefusesCleanly) {
  Root root;
  const std::string map =
      "dravenholt-runtime 1\nscene lvl/a.scn\ncompat lvl/a.scn|ready\nfile data/x.txt|lvl/x.txt\n";
  for (const char *path : {"lvl/a.scn", "lvl/x.txt", "lvl/b.scn"}) root.file("plain", path);
  root.file("plain", "runtime.map", map);
  const std::string outside = root.folder / "outside";
  for (const char *path : {"lvl/a.scn", "lvl/x.txt"}) {
    std::filesystem::create_directories(outside + "/lvl");
    std::ofstream(outside + "/" + path) << "x";
  }
  root.file("linked", "external.link", "dravenholt-link 1\npath " + outside + "\nscope lvl\n");
  root.file("linked", "runtime.map", map);
  root.file("linked", ".runtime/cache.txt");
  for (const char *id : {"plain", "linked"}) {
    std::string message;
    auto start = [&] {
      char text[512] = "";
      // The start check runs only when activation succeeded. Its text is used when activation left
      // no message, so a refusal at either stage ends up in message.
      const int started =
          root.activate(id, "lvl/a.scn", &message) && dvh_custom_level_admit_start(text, sizeof text);
      if (message.empty()) message = text;
      return started;
    };
    ASSERT_EQ(start(), 1) << id << ": " << message;
    dvh_custom_level_deactivate();
    // Measured after one complete start and stop, so memory that is allocated once and kept
    // belongs to the baseline.
    const size_t in_use = mallinfo2().uordblks;
    int n = 1;
    for (;; ++n) {
      // Allocation n and all after it fail, so each round gets one allocation further. The loop
      // ends at the first n that lets a start through; the limit of 64 stops it if none does.
      dvh_alloc_fail_at(n);
      const int started = start();
      // Switched off before the checks, so that the failure covers the start alone.
      dvh_alloc_fail_at(0);
      if (started) break;
      EXPECT_FALSE(message.empty()) << id << " " << n;
      EXPECT_EQ(dvh_custom_level_active(), 0) << id << " " << n;
      ASSERT_LT(n, 64) << id;
    }
    EXPECT_GE(n, 5) << id << ": the link, the list, the file names, the scene and the map";
    // The start that ended the loop is still active, so its record can be read before the
    // deactivation below.
    EXPECT_STREQ(dvh_custom_level_compat_name(), "ready");
    dvh_custom_level_deactivate();
    EXPECT_EQ(mallinfo2().uordblks, in_use) << id << ": bytes left allocated";
  }
}

}  // namespace
