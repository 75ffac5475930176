#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "dvh_alloc.h"
#include "dvh_szdd.h"
#include "dvh_temp_folder.h"
#include "leveldata_test_support.h"

namespace {

Bytes header(uint32_t expanded, char mode = 'A') {
  Bytes b = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33, uint8_t(mode), 'x'};
  put32(b, 10, expanded);
  return b;
}

Bytes expand(const Bytes &in, size_t *size = nullptr) {
  size_t n = 0;
  uint8_t *out = dvh_szdd_expand(in.data(), in.size(), &n);
  if (size) *size = out ? n : size_t(-1);
  Bytes result = out ? Bytes(out, out + n) : Bytes();
  free(out);
  return result;
}

// Typed by hand: "ab" as literals, then a reference to the two just written, then one into the
// blank window before them.
const char *k_hand_fixture = R"(
  53 5A 44 44 88 F0 27 33   # magic
  41                        # mode "A"
  74                        # last character of the name, not read
  0A 00 00 00               # expanded size: 10 bytes
  03                        # flags: literal, literal, then references
  61 62                     # "a", "b" (window 4080, 4081)
  F0 F0                     # position 0xFF0 = 4080, length 0 + 3: "aba"
  00 02                     # position 0x000, length 2 + 3: five blanks
)";

TEST(Szdd, HandFixtureExpands) {
  Bytes in = from_hex(k_hand_fixture);
  ASSERT_EQ(in.size(), 21u);
  EXPECT_EQ(dvh_szdd_is(in.data(), in.size()), 1);
  Bytes out = expand(in);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ababa     ");
}

TEST(Szdd, HeaderAndPlausibility) {
  Bytes h = header(0);
  EXPECT_EQ(dvh_szdd_is(h.data(), 13), 0);
  ASSERT_EQ(dvh_szdd_is(h.data(), 14), 1);
  size_t n = 99;
  uint8_t *empty = dvh_szdd_expand(h.data(), 14, &n);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(n, 0u);
  free(empty);
  Bytes other = header(0, 'B');
  EXPECT_EQ(dvh_szdd_is(other.data(), other.size()), 0);
  EXPECT_EQ(dvh_szdd_expand(other.data(), other.size(), &n), nullptr);
  EXPECT_EQ(n, 0u);

  Bytes claim = header(900);
  claim.resize(99, 0xFF);  // literal flags and bytes after the header
  size_t size = 0;
  expand(claim, &size);
  EXPECT_EQ(size, size_t(-1)) << "99 bytes cannot hold 900";
  claim.resize(100, 0xFF);
  Bytes out = expand(claim, &size);
  EXPECT_NE(size, size_t(-1));
  EXPECT_LT(out.size(), 900u) << "a short input gives a shorter result";
}

TEST(Szdd, ReferenceIntoBlankWindowAndTruncation) {
  Bytes in = header(4);
  in.insert(in.end(), {0x00, 0x00, 0x00});  // a reference at the very start: 3 blanks
  Bytes out = expand(in);
  EXPECT_EQ(std::string(out.begin(), out.end()), "   ");
  in.push_back(0x00);  // a reference whose second byte is missing stops
  EXPECT_EQ(expand(in).size(), 3u);
}

// A reference stops at the size the header names, wherever that falls inside it: the buffer holds
// that size and no more.
TEST(Szdd, ReferenceStopsAtTheHeadersSize) {
  struct Case {
    const char *what;
    uint32_t expanded;
    unsigned position, length;
    const char *out;
  } cases[] = {
      {"ends exactly at the size", 4, 0, 3, "a   "},
      {"runs one past the size", 3, 0, 3, "a  "},
      {"runs fifteen past the size", 4, 0, 18, "a   "},
      {"repeats its own bytes past the size", 6, 4080, 18, "aaaaaa"},
  };
  for (const Case &c : cases) {
    Bytes in = header(c.expanded);
    // Flags: a literal "a" (written at 4080), then the reference; a second reference follows.
    in.insert(in.end(), {0x01, 'a', uint8_t(c.position), uint8_t((c.position >> 4 & 0xF0) | (c.length - 3)), 0x00,
                         0x0F});
    size_t n = 0;
    const Bytes out = expand(in, &n);
    EXPECT_EQ(n, c.expanded) << c.what;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.what;
  }
}

TEST(Szdd, AllocationFailureRefuses) {
  Bytes in = from_hex(k_hand_fixture);
  size_t n = 7;
  dvh_alloc_fail_at(1);
  EXPECT_EQ(dvh_szdd_expand(in.data(), in.size(), &n), nullptr);
  dvh_alloc_fail_at(0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(expand(in).size(), 10u);
}

TEST(Szdd, ExpandsMscompressOutput) {
  if (!have_program("/usr/bin/mscompress")) GTEST_SKIP() << "mscompress is not installed (scripts/setup.sh)";
  TempFolder folder("dvh-szdd");
  Bytes original;
  for (int i = 0; i < 40000; ++i) original.push_back(uint8_t(i % 251 == 0 ? i / 7 : "level data "[i % 11]));
  for (int i = 0; i < 5000; ++i) original.push_back(uint8_t((i * 2654435761u) >> 24));
  write_file(folder / "world.grf", original);
  ASSERT_TRUE(run("cd '" + folder.path() + "' && /usr/bin/mscompress world.grf"));
  Bytes packed = read_file(folder / "world.grf_");
  ASSERT_TRUE(dvh_szdd_is(packed.data(), packed.size()));
  EXPECT_LT(packed.size(), original.size());
  EXPECT_EQ(expand(packed), original);
}

}  // namespace
