/*
 * Pins the tables and rules that sort a level's problems: feature rows, action rows, the kind
 * given to an issue, and the compatibility a kind leads to. The tests ask the lookups by index,
 * name or number and compare the answers with fixed values, so a changed row or order shows up
 * here. Many inputs are near misses, such as wrong case, null or a number past the end, which must
 * give null, false or a fallback.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "dvh_level_vocab.h"

namespace {

TEST(LevelVocabulary, FeatureTableEnds) {
  int rows = 0;
  std::set<std::string> names;
  // The walk relies on the lookup giving null past the last row, here at index 74.
  while (const dvh_level_feature_t *row = dvh_level_feature_at(rows)) {
    names.insert(row->name);
    // The name must lead back to this very row object; two rows sharing a name could not both
    // pass.
    EXPECT_EQ(dvh_level_feature(row->name), row) << row->name;
    EXPECT_NE(row->status, DVH_FEATURE_PARTIALLY_SUPPORTED) << row->name;
    // A row that names no module is one the host does not implement itself.
    EXPECT_EQ(*row->implemented_in == '\0', row->status != DVH_FEATURE_FULLY_SUPPORTED) << row->name;
    ++rows;
  }
  EXPECT_EQ(rows, 74);
  EXPECT_EQ(names.size(), 74u);
  // A row inserted before index 47 would move this last row and the one checked at 47 below.
  EXPECT_STREQ(dvh_level_feature_at(73)->name, "CE_TERRAIN_CULL_BIAS");
  EXPECT_STREQ(dvh_level_feature_at(0)->note,
               "an ActionType script (ScriptAT): the port does not run action scripts yet");
  EXPECT_STREQ(dvh_level_feature_at(47)->implemented_in, "src/common/dvh_scene");
  EXPECT_EQ(dvh_level_feature_at(-1), nullptr);
  EXPECT_EQ(dvh_level_feature("ce_sky"), nullptr);
  EXPECT_EQ(dvh_level_feature(nullptr), nullptr);
}

TEST(LevelVocabulary, ActionRows) {
  EXPECT_STREQ(dvh_level_action_feature(100)->name, "KRV_ACTION_100");
  EXPECT_STREQ(dvh_level_action_feature(121)->label, "Reload guns");
  // 98 and 122 have no row, while 100 and 121 do: such a number gives null, not a neighbouring
  // row.
  EXPECT_EQ(dvh_level_action_feature(98), nullptr);
  EXPECT_EQ(dvh_level_action_feature(122), nullptr);
  EXPECT_TRUE(dvh_level_feature_playable("KRV_ACTION_107"));
  EXPECT_TRUE(dvh_level_feature_playable("CE_SKY"));
  EXPECT_FALSE(dvh_level_feature_playable("KRV_JUMPS"));
  EXPECT_FALSE(dvh_level_feature_playable("NO_SUCH_FEATURE"));
}

TEST(LevelVocabulary, IssueKindRule) {
  // For an unsupported action the subject must be the word, a space and a number up to its end:
  // 100x, a missing number or a missing space stays unclassified. CE_SKY, playable in the test
  // above, comes out as incompatible when reported unsupported, CE_SCRIPTS as a missing feature.
  struct Case {
    const char *code, *subject;
    // Nonzero turns even an engine limit into a note, as the first two rows show.
    int ready;
    dvh_issue_kind_t kind;
  } cases[] = {
      {"NORMALS_EXCEED_LIMIT", "anything", 0, DVH_ISSUE_ENGINE_LIMIT},
      {"NORMALS_EXCEED_LIMIT", "anything", 1, DVH_ISSUE_NOTE},
      {"", nullptr, 1, DVH_ISSUE_NOTE},
      {"", nullptr, 0, DVH_ISSUE_UNCLASSIFIED},
      {nullptr, nullptr, 0, DVH_ISSUE_UNCLASSIFIED},
      {"UNSUPPORTED_ACTION", "ActionType 99", 0, DVH_ISSUE_MISSING_FEATURE},
      {"UNSUPPORTED_ACTION", "ActionType 100", 0, DVH_ISSUE_INCOMPATIBLE},
      {"UNSUPPORTED_ACTION", "ActionType 100x", 0, DVH_ISSUE_UNCLASSIFIED},
      {"UNSUPPORTED_ACTION", "ActionType ", 0, DVH_ISSUE_UNCLASSIFIED},
      {"UNSUPPORTED_ACTION", "ActionType99", 0, DVH_ISSUE_UNCLASSIFIED},
      {"UNSUPPORTED_ACTION", "ActionType 98", 0, DVH_ISSUE_UNCLASSIFIED},
      {"UNSUPPORTED_ACTION", nullptr, 0, DVH_ISSUE_UNCLASSIFIED},
      {"UNSUPPORTED_FEATURE", "CE_SCRIPTS", 0, DVH_ISSUE_MISSING_FEATURE},
      {"UNSUPPORTED_FEATURE", "CE_SKY_STARS", 0, DVH_ISSUE_MISSING_FEATURE},
      {"UNSUPPORTED_FEATURE", "CE_SKY", 0, DVH_ISSUE_INCOMPATIBLE},
      {"UNSUPPORTED_FEATURE", "ce_sky", 0, DVH_ISSUE_UNCLASSIFIED},
      {"UNSUPPORTED_FEATURE", nullptr, 0, DVH_ISSUE_UNCLASSIFIED},
      {"CONFIG_WARNING", "config_unsafe_path", 0, DVH_ISSUE_SECURITY},
      {"CONFIG_WARNING", "config_kva_twice", 0, DVH_ISSUE_UNCONFIRMED},
      {"CONFIG_WARNING", "config_unreadable", 0, DVH_ISSUE_UNCONFIRMED},
      {"CONFIG_WARNING", "config_other", 0, DVH_ISSUE_UNCLASSIFIED},
      {"CONFIG_WARNING", nullptr, 0, DVH_ISSUE_UNCLASSIFIED},
      {"MALFORMED_WORLD", nullptr, 0, DVH_ISSUE_DAMAGED_FILE},
      {"MISSING_TEXTURES", nullptr, 0, DVH_ISSUE_MISSING_FILE},
      {"CURVED_BUMP_NOT_IN_SET", nullptr, 0, DVH_ISSUE_INCOMPATIBLE},
      {"TEXTURE_UNUSABLE", nullptr, 0, DVH_ISSUE_UNCONFIRMED},
      {"CASE_COLLISION", nullptr, 0, DVH_ISSUE_DAMAGED_FILE},
      {"ALLOCATION_REQUIREMENT_EXCEEDS_CAP", nullptr, 0, DVH_ISSUE_ENGINE_LIMIT},
      {"INVALID_PALETTE_INDEX", nullptr, 0, DVH_ISSUE_DAMAGED_FILE},
      {"MALFORMED_MESH", nullptr, 0, DVH_ISSUE_DAMAGED_FILE},
      {"INVALIDATED", nullptr, 0, DVH_ISSUE_UNCLASSIFIED},
      {"NO_TERRAIN", nullptr, 0, DVH_ISSUE_UNCLASSIFIED},
      {"DEPENDENCY_CE", nullptr, 0, DVH_ISSUE_UNCLASSIFIED},
  };
  // A null code or subject is swapped for text in the message, because a null char pointer must
  // not be streamed.
  for (const Case &c : cases)
    EXPECT_EQ(dvh_level_issue_kind(c.code, c.subject, c.ready), c.kind)
        << (c.code ? c.code : "(null)") << " / " << (c.subject ? c.subject : "(null)") << " / " << c.ready;
}

TEST(LevelVocabulary, KindsAndCompatibility) {
  const char *names[] = {"note",         "missing feature", "unconfirmed", "missing file", "damaged file",
                         "incompatible", "engine limit",    "security",    "unclassified"};
  const dvh_compat_t compat[] = {DVH_COMPAT_READY,   DVH_COMPAT_LIMITED, DVH_COMPAT_LIMITED,
                                 DVH_COMPAT_INVALID, DVH_COMPAT_INVALID, DVH_COMPAT_INVALID,
                                 DVH_COMPAT_INVALID, DVH_COMPAT_INVALID, DVH_COMPAT_INVALID};
  // The kind's number is the index into both arrays: 0 is ready, 1 and 2 are limited, 3 to 8
  // invalid.
  for (uint32_t k = 0; k < 9; ++k) {
    EXPECT_STREQ(dvh_issue_kind_name(k), names[k]);
    EXPECT_EQ(dvh_issue_compat(k), compat[k]) << k;
  }
  // Numbers past the nine kinds fall back to unclassified and invalid, so an unknown kind does not
  // pass as ready.
  EXPECT_STREQ(dvh_issue_kind_name(9), "unclassified");
  EXPECT_EQ(dvh_issue_compat(100), DVH_COMPAT_INVALID);
  // The larger number is the worse one, in either position: 1 wins over 0, and 2 over 1.
  EXPECT_EQ(dvh_compat_worst(0, 1), DVH_COMPAT_LIMITED);
  EXPECT_EQ(dvh_compat_worst(2, 1), DVH_COMPAT_INVALID);
  EXPECT_STREQ(dvh_compat_name(7), "invalid");
  EXPECT_STREQ(dvh_compat_title(1), "LIMITED COMPATIBILITY");
  EXPECT_STREQ(dvh_compat_title(9), "INVALID / UNSAFE");
  EXPECT_STREQ(dvh_feature_status_name(3), "NOT_REQUIRED");
  EXPECT_STREQ(dvh_feature_status_name(4), "UNKNOWN");
  // Starts as limited so that the two refused parses can be seen to leave it alone.
  dvh_compat_t out = DVH_COMPAT_LIMITED;
  EXPECT_FALSE(dvh_compat_parse("Ready", &out));
  EXPECT_FALSE(dvh_compat_parse(nullptr, &out));
  EXPECT_EQ(out, DVH_COMPAT_LIMITED);
  EXPECT_TRUE(dvh_compat_parse("invalid", &out));
  EXPECT_EQ(out, DVH_COMPAT_INVALID);
}

}  // namespace
