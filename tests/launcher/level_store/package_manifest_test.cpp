/*
 * Checks the JSON manifest of a package in both directions. ManifestJson is compared as whole
 * text, once for an empty analysis and once for the filled fixture against a golden file. The
 * filled text then goes back through ReadManifestOrigin, which must return the origin it was
 * written from. The remaining tests feed short hand-written texts to the origin reader, the
 * newer-schema test and the date functions, to fix what each accepts and what it gives for input
 * it refuses.
 */
#include "package_manifest.h"

#include "manifest_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace dvh;

namespace {

TEST(PackageManifest, EmptyAnalysis) {
  PackageManifest m;
  m.package_id = "pkg";
  // The whole text is compared, so key order, indentation and the empty form of each list are
  // fixed here. With no display name set, the package id takes its place. An import time that was
  // not set is written as "", although DateText(0) itself gives 1970-01-01T00:00:00Z.
  EXPECT_EQ(ManifestJson(m),
            "{\n"
            " \"schema_version\": 1,\n"
            " \"package_id\": \"pkg\",\n"
            " \"display_name\": \"pkg\",\n"
            " \"source_hash\": \"\",\n"
            " \"source_type\": \"\",\n"
            " \"source_name\": \"\",\n"
            " \"imported_at\": \"\",\n"
            " \"layout_type\": \"\",\n"
            " \"mod_root\": \"\",\n"
            " \"start_level\": \"\",\n"
            " \"skip_win_movie\": false,\n"
            " \"levels\": [],\n"
            " \"readmes\": [],\n"
            " \"configs\": {\n"
            "  \"fm_ini\": [],\n"
            "  \"kv_mod_ini\": [],\n"
            "  \"dravenholt_ini\": [],\n"
            "  \"kelvo_ini\": []\n"
            " },\n"
            " \"audio\": {\n"
            "  \"stream_kva\": [],\n"
            "  \"effects_kva\": [],\n"
            "  \"ambient_kva\": []\n"
            " },\n"
            " \"directories\": {\n"
            "  \"anim\": false,\n"
            "  \"texhw\": false,\n"
            "  \"menu\": false,\n"
            "  \"maps\": false\n"
            " },\n"
            " \"dependencies\": {\n"
            "  \"ce\": \"none\",\n"
            "  \"krv\": \"none\",\n"
            "  \"evidence\": []\n"
            " },\n"
            " \"features\": {\n"
            "  \"supported\": [],\n"
            "  \"mapped\": [],\n"
            "  \"not_required\": [],\n"
            "  \"unsupported\": []\n"
            " },\n"
            " \"settings\": [],\n"
            " \"session_overrides\": [],\n"
            " \"session_limits\": [],\n"
            " \"unsupported_settings\": [],\n"
            " \"install_actions\": [],\n"
            " \"runtime\": [],\n"
            " \"warnings\": [],\n"
            " \"refused_files\": [],\n"
            " \"missing_required\": [],\n"
            " \"level_status\": []\n"
            "}\n");
}

// Binary mode keeps the line ends as stored. A file that cannot be opened gives an empty string,
// so the comparison fails instead of throwing.
std::string Golden(const char *name) {
  std::ifstream in(std::string(DVH_TEST_SOURCE_DIR) + "/launcher/level_store/golden/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(PackageManifest, FullAnalysis) {
  const std::string json = ManifestJson(dvh_test::FullManifest());
  EXPECT_EQ(json, Golden("manifest_full.json"));
  PackageOrigin origin;
  ASSERT_TRUE(ReadManifestOrigin(json, origin));
  EXPECT_EQ(origin.source_type, "zip");
  EXPECT_EQ(origin.source_name, "Lost Island.zip");
  EXPECT_EQ(origin.source_hash, std::string(64, 'a'));
  EXPECT_EQ(origin.refused_files, (std::vector<std::string>{"setup.exe - a program"}));
  EXPECT_EQ(origin.imported_at, 86400);
  EXPECT_FALSE(ManifestIsNewer(json));
}

TEST(PackageManifest, OriginAndSchemaReaders) {
  const struct {
    const char *text;
    bool origin, newer;
  } cases[] = {
      {"{\"schema_version\": 1}", true, false},
      {"{\"schema_version\": 1.0}", true, false},
      {"{\"schema_version\": 0}", false, false},
      {"{\"schema_version\": 2}", false, true},
      {"{\"schema_version\": 1.5}", false, true},
      {"{\"schema_version\": \"1\"}", false, false},
      {"{}", false, false},
      {"[1]", false, false},
      {"not json", false, false},
  };
  // A refusal by ReadManifestOrigin does not by itself mean a newer schema: 2 and 1.5 are newer,
  // while 0, the string "1" and a text that is not JSON are neither readable nor newer. 1.0 counts
  // as 1.
  for (const auto &c : cases) {
    PackageOrigin origin;
    // This marker shows what happens to old contents: an accepted text without a source name
    // clears it, a refused text leaves it as it was.
    origin.source_name = "kept";
    EXPECT_EQ(ReadManifestOrigin(c.text, origin), c.origin) << c.text;
    EXPECT_EQ(origin.source_name, c.origin ? "" : "kept") << c.text;
    EXPECT_EQ(ManifestIsNewer(c.text), c.newer) << c.text;
  }
  PackageOrigin mixed;
  // A value of the wrong type does not refuse the manifest: the number 2 drops out of the list,
  // the numeric source type reads as empty and the empty date as 0.
  ASSERT_TRUE(ReadManifestOrigin("{\"schema_version\": 1, \"refused_files\": [\"a\", 2, \"b\"], \"source_type\": 7, "
                                 "\"imported_at\": \"\"}",
                                 mixed));
  EXPECT_EQ(mixed.refused_files, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(mixed.source_type, "");
  EXPECT_EQ(mixed.imported_at, 0);
}

TEST(PackageManifest, Dates) {
  const struct {
    const char *text;
    std::int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-02T00:00:00Z", 86400},
      {"2024-02-29T23:59:60Z", 1709251200},
      {"2024-3-1T0:0:0Z", 1709251200},
      {"1969-12-31T23:59:59Z", -1},
      {"2023-02-29T00:00:00Z", 0},
      {"2024-01-01T00:00:00", 0},
      {"2024-01-01T00:00:00z", 0},
      {"2024-13-01T00:00:00Z", 0},
      {"2024-01-01T24:00:00Z", 0},
      {"2024-01-01T00:00:00Zjunk", 1704067200},
      {"", 0},
  };
  // 0 stands both for 1970 itself and for a text that is no date. Second 60 is accepted and rolls
  // over, so 2024-02-29T23:59:60Z equals 2024-03-01T00:00:00Z, 1709251200. Text after the Z is
  // ignored, but a missing or lower-case z is refused.
  for (const auto &c : cases) EXPECT_EQ(DateOf(c.text), c.seconds) << c.text;
  EXPECT_EQ(DateText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(DateText(1709251199), "2024-02-29T23:59:59Z");
  const std::int64_t last = DateOf("9999-12-31T23:59:59Z");
  ASSERT_GT(last, 0);
  int wrong = 0;
  // The step is three days, one hour and seven seconds, so the time of day shifts along with the
  // date. That makes about 964,000 round trips, counted here and reported once.
  for (std::int64_t t = 0; t <= last; t += 86400 * 3 + 3607) wrong += DateOf(DateText(t)) != t;
  EXPECT_EQ(DateOf(DateText(last)), last);
  EXPECT_EQ(wrong, 0) << "every time from 1970 to 9999 comes back";
}

}  // namespace
