/*
 * Checks how facts gathered about a level's world become a list of issues, and how that list
 * becomes a verdict. Hand-filled WorldFacts go through AddWorldIssues, LimitsExceeded and
 * RequiredByWorld, while ClassOf and CompatibilityOf reduce a list of issues to one value. Codes,
 * list order and much of the detail text are compared exactly, so rewording a message or
 * reordering the checks fails here. The tests share no state, but within a test the same facts are
 * often changed step by step.
 */
#include "level_issue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_limits.h"

using namespace dvh;

namespace {

// Joins code and subject so that one vector comparison checks the number, order and identity of
// the issues. Detail and class are left out and need their own checks.
std::vector<std::string> CodesOf(const std::vector<LevelIssue> &issues) {
  std::vector<std::string> codes;
  for (const LevelIssue &issue : issues) codes.push_back(issue.code + " " + issue.subject);
  return codes;
}

TEST(LevelClasses, NamesAndFolds) {
  const char *const names[] = {"READY", "REJECTED_OTHER", "REJECTED_MISSING", "REJECTED_UNSUPPORTED",
                               "REJECTED_MALFORMED"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(LevelClassName(i), names[i]);
  EXPECT_STREQ(LevelClassName(5), "REJECTED_MALFORMED");
  EXPECT_STREQ(LevelClassName(-1), "REJECTED_MALFORMED");

  EXPECT_EQ(ClassOf({}), kReady);
  // The deciding issue sits in the middle, so taking the class of the first or last issue would
  // fail.
  EXPECT_EQ(ClassOf({{"A", "", "", kReady}, {"B", "", "", kRejectedUnsupported}, {"C", "", "", kRejectedMissing}}),
            kRejectedUnsupported);
  // Out-of-range classes are treated differently here than in LevelClassName: 7 counts as
  // malformed in both, but a negative value is ready here and malformed there.
  EXPECT_EQ(ClassOf({{"A", "", "", static_cast<LevelClass>(7)}}), kRejectedMalformed);
  EXPECT_EQ(ClassOf({{"A", "", "", static_cast<LevelClass>(-3)}}), kReady);
}

TEST(LevelClasses, CompatibilityThroughIssueKinds) {
  // The class alone does not settle the result. MALFORMED_WORLD gives 0 as a ready note and 2 when
  // rejected, and two kRejectedOther issues give 1 for the readme but 2 for the unsafe path.
  const struct {
    const char *what;
    std::vector<LevelIssue> issues;
    std::int32_t compat;
  } cases[] = {
      {"none", {}, 0},
      {"a READY issue is a note", {{"MALFORMED_WORLD", "w.grf", "", kReady}}, 0},
      {"damaged world", {{"MALFORMED_WORLD", "w.grf", "", kRejectedMalformed}}, 2},
      {"unconfirmed", {{"README_NOT_FOLLOWED", "x", "", kRejectedOther}}, 1},
      {"missing feature", {{"UNSUPPORTED_ACTION", "ActionType 99", "", kRejectedUnsupported}}, 1},
      {"the worst wins",
       {{"README_NOT_FOLLOWED", "x", "", kRejectedOther}, {"MISSING_TEXTURES", "w", "", kRejectedMissing}},
       2},
      {"unsafe config", {{"CONFIG_WARNING", "config_unsafe_path", "", kRejectedOther}}, 2},
  };
  for (const auto &c : cases) EXPECT_EQ(CompatibilityOf(c.issues), c.compat) << c.what;
}

TEST(EngineLimits, TableAndBothSidesOfEachBound) {
  const std::vector<EngineLimit> &table = EngineLimits();
  ASSERT_EQ(table.size(), 3u);
  // Compares addresses, not contents: both calls must return a reference to the same object.
  EXPECT_EQ(&table, &EngineLimits()) << "one table";
  EXPECT_STREQ(table[0].code, "MESH_EXCEEDS_LIMIT");
  EXPECT_STREQ(table[2].fact, "mesh_bytes");
  EXPECT_TRUE(table[2].issue_from_facts);
  EXPECT_FALSE(table[0].issue_from_facts);

  WorldFacts facts;
  facts.counts = {{"largest_mesh", 8192}, {"set_bytes", 134217728}, {"mesh_bytes", 33554432}, {"terrains", 1}};
  // The flag selects the limits. A largest_mesh of 8192 passes with false yet is already too large
  // with true, while the two byte counts sit exactly on their true limits, and a value equal to
  // its limit passes.
  EXPECT_TRUE(LimitsExceeded(facts, false).empty());
  EXPECT_EQ(LimitsExceeded(facts, true), (std::vector<std::string>{"MESH_EXCEEDS_LIMIT"}));
  facts.counts["largest_mesh"] = 8193;
  facts.counts["set_bytes"] = 134217729;
  facts.counts["mesh_bytes"] = 33554433;
  // One byte more trips both byte limits with true, but neither with false.
  EXPECT_EQ(LimitsExceeded(facts, false), (std::vector<std::string>{"MESH_EXCEEDS_LIMIT"}));
  EXPECT_EQ(LimitsExceeded(facts, true),
            (std::vector<std::string>{"MESH_EXCEEDS_LIMIT", "TEXTURE_POOL_EXCEEDS_LIMIT",
                                      "ALLOCATION_REQUIREMENT_EXCEEDS_CAP"}));

  // largest_mesh is still 8193 from above, so the second loop proves that AddWorldIssues raises no
  // mesh issue even when that count is over its limit.
  facts.counts["mesh_bytes"] = 134217728;
  std::vector<LevelIssue> at_limit;
  AddWorldIssues("w.grf", facts, at_limit);
  for (const LevelIssue &issue : at_limit) EXPECT_NE(issue.code, "ALLOCATION_REQUIREMENT_EXCEEDS_CAP");
  for (const LevelIssue &issue : at_limit) EXPECT_NE(issue.code, "MESH_EXCEEDS_LIMIT") << "a fault of the world check";

  facts.counts["mesh_bytes"] = 134217729;
  std::vector<LevelIssue> past;
  AddWorldIssues("w.grf", facts, past);
  ASSERT_FALSE(past.empty());
  EXPECT_EQ(past[0].code, "ALLOCATION_REQUIREMENT_EXCEEDS_CAP");
  EXPECT_EQ(past[0].subject, "w.grf");
  EXPECT_EQ(past[0].detail, "134217729, the port's limit is 134217728");
  EXPECT_EQ(past[0].level_class, kRejectedUnsupported);
}

TEST(WorldIssues, ProblemTerrainAndTextures) {
  WorldFacts broken;
  broken.problem = "not a world file";
  std::vector<LevelIssue> issues;
  AddWorldIssues("w.grf", broken, issues);
  // The facts have no terrain either, yet NO_TERRAIN must not appear: a problem ends the checks.
  ASSERT_EQ(issues.size(), 1u) << "nothing else for a world that could not be read";
  EXPECT_EQ(issues[0].code, "MALFORMED_WORLD");
  EXPECT_EQ(issues[0].detail, "not a world file");
  EXPECT_EQ(issues[0].level_class, kRejectedMalformed);

  WorldFacts facts;
  // No terrains entry counts as no terrain. Three textures are missing but two are named, hence
  // the trailing dots in the detail.
  facts.counts = {{"textures", 40}, {"textures_missing", 3}};
  facts.missing = {"a (obj1)", "b (obj2)"};
  issues.clear();
  AddWorldIssues("w.grf", facts, issues);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].code, "NO_TERRAIN");
  EXPECT_EQ(issues[0].level_class, kReady);
  EXPECT_EQ(issues[1].detail,
            "3 of 40 textures are in no texture set and no file: a (obj1), b (obj2), ...; Dravenholt CE's grey "
            "texture stands for them");
  EXPECT_EQ(issues[1].level_class, kReady);

  // With 40 of 40 missing the issue turns from a note into a rejection, and the sentence about the
  // grey texture is dropped.
  facts.counts = {{"terrains", 1}, {"textures", 40}, {"textures_missing", 40}, {"curved", 9}, {"curved_missing", 2}};
  facts.missing = {"a (obj1)"};
  issues.clear();
  AddWorldIssues("w.grf", facts, issues);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].detail, "40 of 40 textures are in no texture set and no file: a (obj1), ...");
  EXPECT_EQ(issues[0].level_class, kRejectedMissing);
  EXPECT_EQ(issues[1].code, "CURVED_BUMP_NOT_IN_SET");
  // Only the start is compared; 31 is the length of the expected text and must change with it.
  EXPECT_EQ(issues[1].detail.substr(0, 31), "2 of 9 polygons with a curved b");
  EXPECT_EQ(issues[1].level_class, kRejectedMissing);
}

TEST(WorldIssues, ActionsAndFeatures) {
  WorldFacts facts;
  facts.counts = {{"terrains", 1}};
  // Pairs of action type and trigger count. 16 and 35 yield nothing, 100 and 107 yield only a
  // required feature, 99 yields both a feature and an issue, and -1 and 150 yield only an issue.
  facts.actions = {{-1, 2}, {16, 4}, {35, 1}, {99, 3}, {100, 1}, {107, 1}, {150, 5}};
  std::vector<LevelIssue> issues;
  AddWorldIssues("w.grf", facts, issues);
  EXPECT_EQ(CodesOf(issues), (std::vector<std::string>{"UNDEFINED_ACTION ActionType -1",
                                                       "UNSUPPORTED_ACTION ActionType 99",
                                                       "UNDEFINED_ACTION ActionType 150"}))
      << "KRV_ACTION_ names never raise UNSUPPORTED_FEATURE";
  EXPECT_EQ(issues[0].level_class, kReady);
  EXPECT_EQ(issues[0].detail, "2 trigger(s) of w.grf; neither KRV nor Dravenholt CE gives it an effect");
  EXPECT_EQ(issues[1].level_class, kRejectedUnsupported);
  EXPECT_EQ(issues[1].detail.rfind("3 trigger(s) of w.grf, ", 0), 0u) << issues[1].detail;
  EXPECT_EQ(CompatibilityOf(issues), 1) << "action 99 is a missing feature";

  EXPECT_EQ(RequiredByWorld(facts), (std::vector<std::string>{"KRV_ACTION_99", "KRV_ACTION_100", "KRV_ACTION_107"}))
      << "no feature for -1, 16, 35 or 150";

  WorldFacts textures;
  // 2049 is one past the largest mesh that needs no CE_MESH_FACES. The expected order is neither
  // that of this list nor alphabetical by key.
  textures.counts = {{"terrains", 1}, {"texhw_odd", 2}, {"more_dinosaurs", 1}, {"largest_mesh", 2049}};
  EXPECT_EQ(RequiredByWorld(textures),
            (std::vector<std::string>{"KRV_DINOSAUR_SOUNDS", "CE_TEXHW_ODD_SIZE", "CE_MESH_FACES"}));
  textures.counts["largest_mesh"] = 2048;
  EXPECT_EQ(RequiredByWorld(textures), (std::vector<std::string>{"KRV_DINOSAUR_SOUNDS", "CE_TEXHW_ODD_SIZE"}));
}

TEST(WorldIssues, FaultsBecomeUnsupportedIssues) {
  dvh_groff_fault_t fault{};
  fault.code = "NAME_EXCEEDS_LIMIT";
  fault.value = 140;
  fault.limit = 127;
  fault.count = 2;
  const LevelIssue issue = FaultIssue(fault, "a long name");
  EXPECT_EQ(issue.code, "NAME_EXCEEDS_LIMIT");
  EXPECT_EQ(issue.subject, "a long name");
  EXPECT_EQ(issue.detail, "140 where the engine takes 127, in 2 place(s)");
  EXPECT_EQ(issue.level_class, kRejectedUnsupported);

  WorldFacts facts;
  // One terrain keeps NO_TERRAIN out, so the ready-made fault issue must be the only entry.
  facts.counts = {{"terrains", 1}};
  facts.faults = {issue};
  std::vector<LevelIssue> issues;
  AddWorldIssues("w.grf", facts, issues);
  EXPECT_EQ(CodesOf(issues), (std::vector<std::string>{"NAME_EXCEEDS_LIMIT a long name"}));
}

}  // namespace
