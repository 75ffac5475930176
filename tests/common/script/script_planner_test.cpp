/*
 * Feeds small script sources, held as strings, through the scanner and the planner, and checks
 * which classes, files, missing names, problems and user commands come out for a scene. A test
 * scans its sources into FileInfo records, hands them to PlanLevel with a scene path and the
 * world's script references, and flattens the resulting plan into one string per aspect. The tests
 * share no state, so each can run alone. The order of the sources matters, because it decides
 * which of two same-named classes counts and how the planned files are listed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvh_script_planner.h"
#include "dvh_script_registry.h"

using namespace dvh::script;

namespace {

// Keeps the order of the sources, which the expected file lists and the redeclaration test rely
// on.
std::vector<FileInfo> Scan(const std::vector<std::pair<std::string, std::string>> &sources) {
  std::vector<FileInfo> files;
  for (const auto &[name, text] : sources) files.push_back(ScanFile(name, text));
  return files;
}

// The separator goes in once there is text before it, so {"A", "B"} gives "A|B", while an empty
// list and a list holding one empty string both give "".
std::string Join(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &item : items) out += (out.empty() ? "" : "|") + item;
  return out;
}

// Each planned class as name/file/kind[objects]+steps.
std::string Classes(const LevelPlan &plan) {
  // The same bar separates objects inside the brackets and classes outside them, as in
  // "Door/d.nut/instance[A|B]+steps".
  std::vector<std::string> out;
  for (const PlannedClass &c : plan.classes)
    out.push_back(c.name + "/" + c.file + "/" + KindName(c.kind) + "[" + Join(c.objects) + "]" +
                  (c.steps ? "+steps" : ""));
  return Join(out);
}

// An inactive level must leave the whole plan blank, so a stray file, problem or user command bit
// fails here too.
bool Empty(const LevelPlan &plan) {
  return plan.files.empty() && plan.classes.empty() && plan.missing.empty() && plan.problems.empty() &&
         plan.user_commands == 0;
}

TEST(ScriptPlanner, LevelsWithNothingToRun) {
  EXPECT_TRUE(Empty(PlanLevel({}, "a.scn", {})));
  // The class has a handler but no script base, so it has no kind and the handler alone does not
  // make the level active.
  EXPECT_TRUE(Empty(PlanLevel(Scan({{"a.nut", "class A { function OnSimStep() {} }"}}), "a.scn", {})));
  // Set-up, tear-down and saving alone are nothing to do during play.
  const auto quiet =
      Scan({{"g.nut", "class G extends GameScript { constructor() {} function OnPrepareSave() {} }"}});
  EXPECT_TRUE(Empty(PlanLevel(quiet, "a.scn", {})));
  // A level class for other scenes does not make the level active.
  const auto other = Scan(
      {{"l.nut", "class L extends LevelScript { static SCN = [\"b.scn\"]; function OnLevelStart() {} }"}});
  EXPECT_TRUE(Empty(PlanLevel(other, "a.scn", {})));
}

TEST(ScriptPlanner, GameAndLevelClasses) {
  // The same class as the quiet one above plus OnSimStep: that one handler makes the level active
  // and sets the steps flag.
  const auto stepping = Scan({{"g.nut",
                               "class G extends GameScript { constructor() {} function OnPrepareSave() {} "
                               "function OnSimStep() {} }"}});
  LevelPlan plan = PlanLevel(stepping, "a.scn", {});
  EXPECT_EQ(Classes(plan), "G/g.nut/game[]+steps");
  EXPECT_EQ(Join(plan.files), "g.nut");

  // Beach gives its scene as a plain string and Never as a list; both forms have to be read.
  const auto files = Scan({{"g.nut", "class G extends GameScript { function OnPaint() {} }"},
                           {"l.nut",
                            "class Beach extends LevelScript { static SCN = \"levels\\\\Beach.SCN\"; }\n"
                            "class Mid extends Beach {}\n"
                            "class Never extends LevelScript { static SCN = [\"x.scn\", \"y.scn\"]; }"}});
  // The match ignores folders and letter case: "levels\Beach.SCN" and "data/beach.scn" both come
  // down to beach.scn. The next scene, beach2.scn, shows that a shared beginning is not enough.
  plan = PlanLevel(files, "data/beach.scn", {});
  EXPECT_EQ(Classes(plan), "G/g.nut/game[]|Beach/l.nut/level[]|Mid/l.nut/level[]");
  EXPECT_EQ(Join(plan.missing), "OnPaint");
  EXPECT_EQ(Join(plan.files), "g.nut|l.nut");
  // The game class comes for every active level; the level classes only for their scenes.
  // Mid names no scenes of its own, so it comes for every level.
  plan = PlanLevel(files, "beach2.scn", {});
  EXPECT_EQ(Classes(plan), "G/g.nut/game[]|Mid/l.nut/level[]");
}

TEST(ScriptPlanner, WorldReferences) {
  // One class of each sort that a reference can hit: an instance script, an action script, a class
  // whose base is declared nowhere, and a game class without handlers.
  const auto files = Scan({{"d.nut",
                            "class Door extends CEntity { function OnSimStep() {} }\n"
                            "class Lift extends ActionType { function Run() {} }\n"
                            "class Odd extends Door2 {}\n"
                            "class Game extends GameScript {}"}});
  // A world entry holds the class name, the object's name and whether an action makes the
  // reference. Three references to Door give one planned class, and the unnamed object adds
  // nothing to its list, hence [A|B]. A reference of the wrong sort plans no class and yields a
  // problem instead.
  const struct {
    std::vector<WorldScript> world;
    std::string classes, problems, missing;
  } cases[] = {
      {{{"Door", "A", false}, {"Door", "", false}, {"Door", "B", false}},
       "Door/d.nut/instance[A|B]+steps",
       "",
       ""},
      {{{"Door", "A", true}}, "", "A names the script class Door, an instance script, as its ScriptAT", ""},
      // The system has no ActionType of its own and calls no action handler.
      {{{"Lift", "A", true}}, "Lift/d.nut/action[A]", "", "ActionType|Run"},
      {{{"Lift", "A", false}}, "", "A names the script class Lift, an action script, as its Script", ""},
      {{{"Game", "", false}}, "", "an object names the script class Game, a game script, as its Script", ""},
      {{{"Odd", "C", false}}, "", "C names the script class Odd, a class of no CE kind, as its Script", ""},
      {{{"Gone", "", true}, {"Gone", "", false}},
       "",
       "an action 99 of an object names the script class Gone, which no script of the package declares|"
       "an object names the script class Gone, which no script of the package declares",
       ""},
  };
  // Each case plans the same files afresh, so the rows do not depend on their order.
  for (const auto &c : cases) {
    const LevelPlan plan = PlanLevel(files, "a.scn", c.world);
    // Any world reference makes the level active, so the game class always comes first.
    EXPECT_EQ(Classes(plan), "Game/d.nut/game[]" + (c.classes.empty() ? "" : "|" + c.classes));
    EXPECT_EQ(Join(plan.problems), c.problems);
    EXPECT_EQ(Join(plan.missing), c.missing);
  }
}

TEST(ScriptPlanner, KindsChainsAndRedeclarations) {
  // The later declaration of a name wins; a loop of bases has no kind.
  const auto files = Scan({{"one.nut", "class Dup extends LevelScript { function OnLevelStart() {} }"},
                           {"two.nut",
                            "class Dup extends GameScript { function OnLevelStart() {} }\n"
                            "class A extends B { function OnLevelStart() {} }\n"
                            "class B extends A {}"}});
  // The winning Dup is a game class, so one.nut with the losing level class is left out of the
  // files. A and B stay silent here, as nothing refers to them.
  const LevelPlan plan = PlanLevel(files, "a.scn", {});
  EXPECT_EQ(Classes(plan), "Dup/two.nut/game[]");
  EXPECT_EQ(Join(plan.files), "two.nut");
  // A extends B and B extends A, so the walk up the bases must stop by itself; the reference then
  // ends as a class without a kind.
  const LevelPlan loop = PlanLevel(files, "a.scn", {{"A", "X", false}});
  EXPECT_EQ(Join(loop.problems), "X names the script class A, a class of no CE kind, as its Script");
}

TEST(ScriptPlanner, FileClosureMissingNamesAndUserCommands) {
  // The broken unused.nut sits among the sources to show that it does not disturb plans that have
  // no need of it.
  const auto files = Scan({{"helpers.nut", "function Help() { return FindInstance(\"x\"); }"},
                           {"door.nut",
                            "class Door extends CEntity { function OnSimStep() { Help(); "
                            "if (bKeyHit(uCMD_USER2)) PlaySound(); local QueryAI = 1; QueryAI; } }"},
                           {"keys.nut", "function Keys() { return uCMD_USER8; }"},
                           {"unused.nut", "\"broken"},
                           {"base.nut", "class Base extends CEntity { function OnUse() {} }"},
                           {"sub.nut",
                            "class Sub extends Base { function Go() { Keys(); } }\n"
                            "function PlaySound() {}"}});
  // Door calls Help and PlaySound, which pulls in helpers.nut and sub.nut. The class Sub is not
  // planned, so its own needs, keys.nut and base.nut, stay out.
  LevelPlan plan = PlanLevel(files, "a.scn", {{"Door", "D", false}});
  EXPECT_EQ(Join(plan.files), "helpers.nut|door.nut|sub.nut");
  // PlaySound is declared by the package, QueryAI is a local, bKeyHit is implemented.
  EXPECT_EQ(Join(plan.missing), "FindInstance");
  // User command n sets bit n - 1: uCMD_USER2 gives 1 << 1 = 2, and uCMD_USER8 below gives 1 << 7
  // = 128.
  EXPECT_EQ(plan.user_commands, 2u);

  // Planning Sub follows its base to base.nut and its call of Keys to keys.nut. The list keeps
  // package order, so sub.nut comes last although it is the starting point.
  plan = PlanLevel(files, "a.scn", {{"Sub", "S", false}});
  EXPECT_EQ(Join(plan.files), "keys.nut|base.nut|sub.nut");
  EXPECT_EQ(Join(plan.missing), "OnUse");
  EXPECT_EQ(plan.user_commands, 128u);

  // Asks about a single file without a plan: no world reference or scene is needed to learn which
  // names it lacks.
  EXPECT_EQ(Join(FileRequires(files, files[0])), "FindInstance");
  EXPECT_EQ(Join(FileRequires(files, files[4])), "OnUse");
}

TEST(ScriptPlanner, UserCommandsOfTwoFilesAndFilesThatDidNotScan) {
  const auto files =
      Scan({{"g.nut", "class G extends GameScript { function OnSimStep() { uCMD_USER2; Both(); } }"},
            {"b.nut", "function Both() { uCMD_USER8; }"},
            {"bad.nut", "class Bad extends CEntity {} \"never"}});
  // G uses command 2 itself and reaches command 8 through Both in the other file, so the bits
  // combine to 2 | 128 = 130.
  LevelPlan plan = PlanLevel(files, "a.scn", {});
  EXPECT_EQ(plan.user_commands, 130u);
  EXPECT_EQ(Join(plan.files), "g.nut|b.nut");
  // The broken file raises no problem as long as the world names nothing from it.
  EXPECT_TRUE(plan.problems.empty());
  // A file that did not scan declares nothing, so a reference to its class finds none.
  plan = PlanLevel(files, "a.scn", {{"Bad", "Q", false}});
  EXPECT_EQ(Join(plan.problems), "Q names the script class Bad, which no script of the package declares");
  // The failed reference adds no file; the game class still brings its own two.
  EXPECT_EQ(Join(plan.files), "g.nut|b.nut");
}

}  // namespace
