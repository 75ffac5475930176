/*
 * Checks the CRC-32 routine against known values and against a bit-by-bit reference, then checks
 * the sample ids built on it. The parameterized tests run once for each named implementation path,
 * which the fixture selects before the test and gives back afterwards. That selection is shared by
 * the whole process, so a test that changes it must restore it. Random data comes from fixed
 * seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dvh_hash.h"
#include "dvh_hash_blocks.h"

namespace {

// The plain bitwise definition, the reference everything else must match.
uint32_t crc_bitwise(uint32_t previous, const uint8_t *p, size_t n) {
  // Inverting on entry and again on return lets one call's result be the next call's previous; 0
  // starts a new checksum.
  uint32_t c = ~previous;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // Bits leave at the low end, so the polynomial is used in its bit-reversed form.
    for (int b = 0; b < 8; ++b) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
  }
  return ~c;
}

TEST(Crc32, CheckValuesOfKnownTexts) {
  struct Case {
    const char *text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xe8b7be43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414fa339u},
  };
  for (const Case &c : cases) {
    const uint32_t got = dvh_crc32(0, c.text, std::strlen(c.text));
    EXPECT_EQ(got, c.crc) << "\"" << c.text << "\" gave " << std::hex << got;
  }
}

TEST(Crc32, ZeroLengthGivesPreviousBack) {
  for (uint32_t previous : {0u, 1u, 0xCBF43926u, 0xFFFFFFFFu})
    EXPECT_EQ(dvh_crc32(previous, "x", 0), previous);
}

// Each path by name; one this processor cannot run says so and is skipped.
class Crc32Path : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    // This must come before the switch below, which expects 1 and would fail, not skip, on a
    // processor without the path.
    if (const char *lacks = dvh_crc32_path_lacks(GetParam()))
      GTEST_SKIP() << "the " << GetParam() << " path is not run here: this processor lacks " << lacks;
    ASSERT_EQ(dvh_crc32_use_path(GetParam()), 1);
    ASSERT_STREQ(dvh_crc32_path_name(), GetParam());
  }
  // This runs after a skipped test too; null drops the forced path so later tests do not inherit
  // it.
  void TearDown() override { dvh_crc32_use_path(nullptr); }
};

TEST_P(Crc32Path, MatchesBitwiseReferenceAtEveryLengthAndOffset) {
  std::mt19937 rng(3);
  std::vector<uint8_t> data(2100);
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  // Every length up to 600 (each way a buffer ends around the 64- and 128-byte steps), then
  // sparser ones.
  for (size_t offset = 0; offset < 16; offset += 5)
    for (size_t n = 0; n + offset <= data.size(); n += (n < 600 ? 1 : 37)) {
      // A nonzero start value also checks that each path takes in previous correctly.
      const uint32_t want = crc_bitwise(0x12345678u, data.data() + offset, n);
      const uint32_t got = dvh_crc32(0x12345678u, data.data() + offset, n);
      ASSERT_EQ(got, want) << "length " << n << " offset " << offset;
    }
}

TEST_P(Crc32Path, ChainsLikeOneCall) {
  std::string text(10000, '\0');
  std::mt19937 rng(5);
  for (auto &c : text) c = static_cast<char>(rng());
  const uint32_t whole = dvh_crc32(0, text.data(), text.size());
  // The splits include both ends, where one of the two calls gets no bytes, and lengths on either
  // side of a 64-byte step.
  for (size_t split :
       {size_t(0), size_t(1), size_t(63), size_t(64), size_t(255), size_t(256), size_t(4097), text.size()}) {
    uint32_t c = dvh_crc32(0, text.data(), split);
    c = dvh_crc32(c, text.data() + split, text.size() - split);
    EXPECT_EQ(c, whole) << "split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Crc32Path, ::testing::Values("table", "clmul", "vpclmul"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                           // The path name becomes part of the test's name, so it may hold only
                           // letters, digits and underscores.
                           return std::string(p.param);
                         });

TEST(Crc32, UnknownPathIsRefusedAndTheTableSwitchStillWorks) {
  EXPECT_EQ(dvh_crc32_use_path("wider"), 0);
  EXPECT_NE(dvh_crc32_path_lacks("wider"), nullptr);
  EXPECT_EQ(dvh_crc32_path_lacks("table"), nullptr);
  dvh_crc32_force_table(1);
  EXPECT_STREQ(dvh_crc32_path_name(), "table");
  dvh_crc32_force_table(0);
  // With the table no longer forced, the current path's name must be one that can be selected
  // again.
  EXPECT_EQ(dvh_crc32_use_path(dvh_crc32_path_name()), 1);
}

TEST(SampleId, LowersOnlyAsciiLettersAndMatchesCrc) {
  EXPECT_EQ(dvh_sample_id("VA208"), 0xe381cd87u);
  EXPECT_EQ(dvh_sample_id("va208"), 0xe381cd87u);
  EXPECT_EQ(dvh_sample_id(""), 0u);
  EXPECT_EQ(dvh_sample_id(nullptr), 0u);
  // Bytes above 0x7F stay as they are; backslashes are not turned into slashes.
  const char high[] = "\xC4X\\y";
  const char lowered[] = "\xC4x\\y";
  // Four bytes are hashed: the high byte, "x", one backslash and "y".
  EXPECT_EQ(dvh_sample_id(high), dvh_crc32(0, lowered, 4));
  EXPECT_NE(dvh_sample_id("a\\b"), dvh_sample_id("a/b"));
}

}  // namespace
