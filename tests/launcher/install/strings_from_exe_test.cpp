/*
 * Checks how string resources are taken out of Windows executable images, from one raw block up to
 * the finished table file. A helper looks up the possible string blocks of a fixture image and
 * appends their strings to one list, which is compared as pairs of id and text. Other tests feed
 * hand-built blocks straight to the parser, compare a derived table with an installed one, and
 * damage an image to see that found data stays inside its buffer.
 */
#include "strings_from_exe.h"

#include <gtest/gtest.h>

#include "edition_fixture.h"

namespace dvh {
namespace {

using test::Fixture;

std::vector<std::pair<uint32_t, std::string>> Strings(const char *file) {
  const std::vector<uint8_t> image = test::ReadFile(Fixture(std::string("pe/") + file));
  std::vector<ReleaseString> strings;
  // Type 6 is the string table type of Windows resources, and block n holds the ids from (n - 1) *
  // 16 to (n - 1) * 16 + 15. Block 4096 therefore ends at id 65535, the highest 16 bit id.
  for (uint32_t block = 1; block <= 4096; ++block) {
    const uint8_t *data = nullptr;
    uint64_t size = 0;
    if (FindPeResource(image, 6, block, data, size)) AppendStringBlock(block, data, size, strings);
  }
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const ReleaseString &s : strings) out.emplace_back(s.id, s.text);
  return out;
}

using Pairs = std::vector<std::pair<uint32_t, std::string>>;

TEST(StringsFromExe, ReadsStringBlocksOfBothImageKinds) {
  EXPECT_EQ(Strings("strings.exe"), (Pairs{{3, "ab"}, {7, "c"}, {16, "x"}}));
  EXPECT_EQ(Strings("strings64.exe"), (Pairs{{0, "zero"}, {65535, "last"}}));
  EXPECT_EQ(Strings("two_langs.exe"), (Pairs{{0, "first"}})) << "the first language is taken";
  EXPECT_EQ(Strings("lang_subdir.exe"), Pairs{}) << "a first entry that is a subdirectory refuses the block";
  EXPECT_EQ(Strings("cut_block.exe"), (Pairs{{0, "ok"}})) << "a block cut short keeps its earlier strings";
}

TEST(StringsFromExe, DerivesTheStringsFile) {
  std::vector<uint8_t> table;
  std::string error;
  ASSERT_TRUE(DeriveStringTable(test::ReadFile(Fixture("disc/ru/SETUP/KELVOP6.EXE")), {}, table, error))
      << error;
  EXPECT_EQ(table, test::ReadFile(Fixture("installed-ru/strings.dat")));
  // The marker value shows below that a refused image leaves the caller's table as it was.
  table = {1};
  EXPECT_FALSE(DeriveStringTable(test::ReadFile(Fixture("pe/no_rsrc.exe")), {}, table, error));
  EXPECT_EQ(error, "the executable has no string resources");
  EXPECT_EQ(table, std::vector<uint8_t>{1});
  EXPECT_FALSE(DeriveStringTable(test::ReadFile(Fixture("pe/text.txt")), {}, table, error));
  EXPECT_EQ(error, "the file has no readable resources");
}

TEST(StringsFromExe, BlockSlotsAndCharacters) {
  // Slot 3 of length 2 and slot 7 of length 1, the rest empty.
  std::vector<uint16_t> units;
  for (int slot = 0; slot < 16; ++slot) {
    if (slot == 3)
      units.insert(units.end(), {2, 0x0041, 0x00E9});
    else if (slot == 7)
      units.insert(units.end(), {1, 0x0416});
    else
      units.push_back(0);
  }
  std::vector<ReleaseString> strings;
  AppendStringBlock(5, reinterpret_cast<const uint8_t *>(units.data()), units.size() * 2, strings);
  ASSERT_EQ(strings.size(), 2u);
  EXPECT_EQ(strings[0].id, 16u * 4 + 3);
  // 0x00E9 fits one byte and is kept, while 0x0416 in slot 7 comes out as a question mark.
  EXPECT_EQ(strings[0].text, "A\xE9");
  EXPECT_EQ(strings[1].id, 16u * 4 + 7);
  EXPECT_EQ(strings[1].text, "?");
  // Five bytes are two units; a first length of 5 stops at once.
  const uint8_t five[5] = {5, 0, 'a', 0, 'b'};
  strings.clear();
  AppendStringBlock(1, five, 5, strings);
  EXPECT_TRUE(strings.empty());
  AppendStringBlock(1, five, 1, strings);
  EXPECT_TRUE(strings.empty());
}

TEST(StringsFromExe, DamagedImagesAreNeverReadOutOfBounds) {
  const std::vector<uint8_t> good = test::ReadFile(Fixture("pe/strings.exe"));
  uint32_t state = 3;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < 4; ++k) {
      // The fixed start value makes the damage the same in each run, so a failing round can be
      // repeated.
      state = state * 1103515245u + 12345u;
      // Damage the headers and the resource directory, where the lookups read.
      const size_t at = (state >> 8) % 0x500;
      bad[at] = static_cast<uint8_t>(state >> 24);
    }
    // The cut comes after the damage, since offsets up to 0x4FF could lie past the end of a copy
    // cut to as little as 256 bytes.
    if (round % 5 == 0) bad.resize(256 + (state >> 4) % (bad.size() - 256));
    for (uint32_t block = 1; block <= 4; ++block) {
      const uint8_t *data = nullptr;
      uint64_t size = 0;
      if (!FindPeResource(bad, 6, block, data, size)) continue;
      ASSERT_GE(data, bad.data());
      ASSERT_LE(data + size, bad.data() + bad.size()) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace dvh
