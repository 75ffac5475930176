/*
 * Checks the program's build report and self-check report by printing them into memory and
 * searching the text. Each printer writes to a FILE, so one helper turns that output into a string
 * for the tests. The self-check tests first record capabilities in a zeroed structure and then
 * print it, reading both the text and the returned status. The stamp values vary from build to
 * build, so only their shape is tested.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lx_build_info.h"

namespace {

template <typename Fn>
std::string capture(Fn fn) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  fn(f);
  // Must come before buf and size are read: a memory stream only brings them up to date on a flush
  // or close. The buffer then belongs to the caller, who frees it after copying.
  std::fclose(f);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

TEST(BuildInfo, JsonTextIsEscapedAndControlCharactersDropped) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"plain", "\"plain\""},
               {"a\"b", "\"a\\\"b\""},
               {"c:\\x", "\"c:\\\\x\""},
               {"one\ntwo\t", "\"onetwo\""},
               {"", "\"\""}};
  for (const Case &c : cases)
    EXPECT_EQ(capture([&](FILE *f) { lx_print_json_text(f, c.in); }), c.out) << c.in;
}

TEST(BuildInfo, FfmpegLicenceFlagFollowsTheDescription) {
  struct Case {
    // "LGPL" contains "GPL", so a bare search for the shorter word would fail the first case. One
    // part under the plain GPL is enough to turn the flag off, and so is having no FFmpeg at all.
    const char *libraries;
    bool lgpl_only;
  } cases[] = {{"libavcodec 59 (LGPL version 2.1 or later)", true},
               {"libavcodec 59 (LGPL version 2.1 or later), libx (GPL version 2)", false},
               {"FFmpeg not compiled in", false}};
  for (const Case &c : cases) {
    lx_build_parts_t parts{};
    parts.shader_bundle_sha256 = "";
    parts.ffmpeg_libraries = c.libraries;
    const std::string text = capture([&](FILE *f) { lx_print_build(f, &parts); });
    const std::string want = std::string("\"lgpl_only\": ") + (c.lgpl_only ? "true" : "false");
    EXPECT_NE(text.find(want), std::string::npos) << c.libraries << "\n" << text;
  }
}

TEST(SelfCheck, CountsOnlyHoldingCapabilitiesAndFailsUnlessAllHold) {
  lx_selfcheck_t check{};
  lx_selfcheck_cap(&check, "first", 1, "%d rows", 3);
  // The detail goes through the JSON escaping when printed: the quote gets a backslash and the
  // line break is dropped, which joins "and" and "line".
  lx_selfcheck_cap(&check, "second", 0, "quote \" and\nline");
  lx_build_parts_t parts{};
  parts.shader_bundle_sha256 = "";
  parts.ffmpeg_libraries = "";
  int result = -1;
  const std::string text = capture([&](FILE *f) { result = lx_selfcheck_print(f, &check, &parts); });
  // The result works like an exit status: 1 when a capability fails, 0 when all hold. The failed
  // one is still listed, but the count covers only the one that holds.
  EXPECT_EQ(result, 1);
  EXPECT_NE(text.find("\"self_check\": false"), std::string::npos) << text;
  EXPECT_NE(text.find("\"capability_count\": 1,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"first\": {\"ok\": true, \"detail\": \"3 rows\"},\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"second\": {\"ok\": false, \"detail\": \"quote \\\" andline\"}\n  }\n}"),
            std::string::npos)
      << text;

  lx_selfcheck_t good{};
  lx_selfcheck_cap(&good, "only", 1, "fine");
  const std::string ok_text = capture([&](FILE *f) { result = lx_selfcheck_print(f, &good, &parts); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(ok_text.find("\"self_check\": true"), std::string::npos);
}

TEST(SelfCheck, ThirtyThirdCapabilityIsIgnoredAndDetailsAreCut) {
  lx_selfcheck_t check{};
  // Forty are offered and 32 kept. Each detail of 300 characters is cut to 199.
  for (int i = 0; i < 40; ++i) lx_selfcheck_cap(&check, "c", 1, "%s", std::string(300, 'd').c_str());
  EXPECT_EQ(check.count, 32);
  EXPECT_EQ(std::string(check.caps[0].detail).size(), 199u);
}

TEST(BuildInfo, StampValuesHaveTheirShape) {
  const std::string commit = lx_build_git_commit();
  // A build may not know its commit and then says "unknown"; otherwise the value is a full
  // 40-digit lowercase hash.
  EXPECT_TRUE(commit == "unknown" ||
              (commit.size() == 40 && commit.find_first_not_of("0123456789abcdef") == std::string::npos))
      << commit;
  const std::string fingerprint = lx_build_source_fingerprint();
  EXPECT_EQ(fingerprint.size(), 64u);
  EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos) << fingerprint;
  EXPECT_TRUE(lx_build_git_dirty() == 0 || lx_build_git_dirty() == 1);
}

}  // namespace
