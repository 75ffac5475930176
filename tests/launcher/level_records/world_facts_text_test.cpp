/*
 * Checks the line-based text form of WorldFacts and the cache that joins several such texts under
 * keys. One filled sample is written, compared line by line and read back, and serves again as a
 * block in the cache test. The other tests fix which texts the reader refuses, how it splits a
 * line into fields, and what happens to repeated lines and blocks.
 */
#include "world_facts_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace dvh;

namespace {

WorldFacts Full() {
  WorldFacts f;
  f.problem = "";
  f.terrain = "island.wtd";
  // These three give the flags line in this order: true, true, false is written as "flags 110".
  f.header_flag = true;
  f.has_texture_set = true;
  f.texture_set_in_game = false;
  // Written sorted by name, so mesh_bytes comes first in the text. Its value is the largest that
  // 32 unsigned bits hold and must come back unchanged.
  f.counts = {{"objects", 12}, {"textures", 40}, {"mesh_bytes", 4294967295u}};
  f.actions = {{-2, 1}, {16, 3}};
  f.levels = {"next.scn"};
  f.maps = {"map one"};
  f.missing = {"rock (obj 1)"};
  // A script line holds by_action, uses, name and object. The object comes last and may contain
  // spaces, and an empty one leaves the line ending in a space.
  f.scripts = {{"Door", "gate 1", true, 2}, {"Lift", "", false, 1}};
  f.largest = "tower";
  // The detail goes on a "why" line after the fault's own line, even when it is empty.
  f.faults = {{"NAME_EXCEEDS_LIMIT", "a name", "140 where the engine takes 127, in 1 place(s)", kRejectedUnsupported},
              {"INVALID_PALETTE_INDEX", "", "", kRejectedUnsupported}};
  return f;
}

void ExpectSame(const WorldFacts &a, const WorldFacts &b) {
  // The text cannot show where a script's name ends: name "a b" with object "c" gives the same
  // line as name "a" with object "b c". So the script fields are compared separately below.
  EXPECT_EQ(WorldFactsText(a), WorldFactsText(b));
  EXPECT_EQ(a.scripts.size(), b.scripts.size());
  // The shorter length bounds the loop, so lists of unequal size fail the check above without an
  // index out of range.
  for (std::size_t i = 0; i < std::min(a.scripts.size(), b.scripts.size()); ++i) {
    EXPECT_EQ(a.scripts[i].name, b.scripts[i].name);
    EXPECT_EQ(a.scripts[i].object, b.scripts[i].object);
    EXPECT_EQ(a.scripts[i].by_action, b.scripts[i].by_action);
    EXPECT_EQ(a.scripts[i].uses, b.scripts[i].uses);
  }
}

TEST(WorldFactsText, WritesInItsOrderAndReadsBack) {
  const WorldFacts facts = Full();
  const std::string text = WorldFactsText(facts);
  EXPECT_EQ(text,
            "terrain island.wtd\n"
            "largest tower\n"
            "flags 110\n"
            "count mesh_bytes 4294967295\n"
            "count objects 12\n"
            "count textures 40\n"
            "action -2 1\n"
            "action 16 3\n"
            "level next.scn\n"
            "map map one\n"
            "missing rock (obj 1)\n"
            "script 1 2 Door gate 1\n"
            "script 0 1 Lift \n"
            "fault NAME_EXCEEDS_LIMIT a name\n"
            "why 140 where the engine takes 127, in 1 place(s)\n"
            "fault INVALID_PALETTE_INDEX \n"
            "why \n");
  WorldFacts back;
  ASSERT_TRUE(ReadWorldFacts(text, back));
  ExpectSame(back, facts);
  EXPECT_EQ(back.count("mesh_bytes"), 4294967295u);
  // The text carries no class, so the reader has to supply it.
  EXPECT_EQ(back.faults[0].level_class, kRejectedUnsupported);
  EXPECT_EQ(back.faults[1].subject, "");

  WorldFacts empty;
  EXPECT_EQ(WorldFactsText(empty), "flags 000\n");
  // Starts from filled facts to show that reading clears what the new text does not mention.
  WorldFacts read = facts;
  ASSERT_TRUE(ReadWorldFacts("flags 000\n", read));
  ExpectSame(read, empty);
}

TEST(WorldFactsText, ValuesLoseControlsAndBars) {
  WorldFacts facts;
  // The tab, the bar and the line feed each become one space, so the value ends in a space that
  // reading must keep.
  facts.problem = "bad\tworld|file\n";
  const std::string text = WorldFactsText(facts);
  EXPECT_EQ(text, "problem bad world file \nflags 000\n");
  WorldFacts back;
  ASSERT_TRUE(ReadWorldFacts(text, back));
  EXPECT_EQ(back.problem, "bad world file ");
}

TEST(WorldFactsText, ReaderLines) {
  // A flags line of three characters is required, so a problem line alone is refused. A count's
  // value is its last word: "count a b 3" sets "a b" to 3. A script needs 0 or 1, a number and
  // some text after them, and a "why" needs a fault before it.
  const struct {
    const char *text;
    // Unlike a link record, this text is refused as a whole for an unknown keyword, an empty line
    // or a carriage return.
    bool valid;
  } cases[] = {
      {"problem it cannot be read\n", false},
      {"flags 01\n", false},
      {"flags 0x1\n", true},
      {"flags 000\ncount textures 12\n", true},
      {"flags 000\ncount a b 3\n", true},
      {"flags 000\ncount textures\n", false},
      {"flags 000\naction 5\n", false},
      {"flags 000\nscript 1 3  rest\n", true},
      {"flags 000\nscript 0 5 x\n", true},
      {"flags 000\nscript 2 1 x y\n", false},
      {"flags 000\nscript 0 5\n", false},
      {"flags 000\nscript 0 5 \n", false},
      {"why first\nflags 000\n", false},
      {"flags 000\n\ncount a 1\n", false},
      {"flags 000\nnospace\n", false},
      {"flags 000\nunknown key\n", false},
      {"flags 000\r\n", false},
      {"", false},
      // Bytes the writer turns into blanks mean damaged text: read as written they would sort,
      // and be written again, other than they were read.
      {"flags 000\ncount objec\x01ts 3\n", false},
      {"flags 000\nmap one|two\n", false},
      {"flags 000\nlevel tab\tname\n", false},
      {"flags 000\nlevel caf\xC3\xA9 \x7f\xFF\n", true},
  };
  for (const auto &c : cases) {
    WorldFacts facts;
    EXPECT_EQ(ReadWorldFacts(c.text, facts), c.valid) << c.text;
  }
  WorldFacts facts;
  // In "script 1 3  rest" the name ends at the second of the two spaces, so it is empty and "rest"
  // is the object. In "flags 0x1" the x counts as not set.
  ASSERT_TRUE(ReadWorldFacts("flags 0x1\ncount a b 3\ncount a b 4\nscript 1 3  rest\nscript 0 5 x\n", facts));
  EXPECT_FALSE(facts.header_flag);
  EXPECT_FALSE(facts.has_texture_set);
  EXPECT_TRUE(facts.texture_set_in_game);
  EXPECT_EQ(facts.count("a b"), 4u) << "a later line replaces the value";
  ASSERT_EQ(facts.scripts.size(), 2u);
  EXPECT_EQ(facts.scripts[0].name, "");
  EXPECT_EQ(facts.scripts[0].object, "rest");
  EXPECT_TRUE(facts.scripts[0].by_action);
  EXPECT_EQ(facts.scripts[0].uses, 3u);
  EXPECT_EQ(facts.scripts[1].name, "x");
  EXPECT_EQ(facts.scripts[1].object, "");
  // The flags may come last: the reader does not insist on the writer's order.
  ASSERT_TRUE(ReadWorldFacts("fault CODE subject words\nwhy the detail\nflags 000\n", facts));
  EXPECT_EQ(facts.faults[0].subject, "subject words");
  EXPECT_EQ(facts.faults[0].detail, "the detail");
}

TEST(WorldFactsText, WorldsCache) {
  const std::string text = WorldsCacheText({{"a.grf 10 20", Full()}, {"b.grf", WorldFacts()}});
  // The head line carries a number; a cache with another one, such as 10 below, reads as empty.
  EXPECT_EQ(text.rfind("level-check 11\nworld a.grf 10 20\nterrain island.wtd\n", 0), 0u) << text;
  const auto read = ReadWorldsCache(text);
  ASSERT_EQ(read.size(), 2u);
  ExpectSame(read.at("a.grf 10 20"), Full());

  EXPECT_TRUE(ReadWorldsCache("level-check 10\nworld a\nflags 000\n").empty());
  EXPECT_TRUE(ReadWorldsCache("").empty());
  // Damage costs only the block it is in. The stray line before the first block is skipped, "bad"
  // is dropped for its "hello" line and the block with an empty key is dropped too, which leaves
  // "one" and "three".
  const auto kept = ReadWorldsCache(
      "level-check 11\n"
      "stray line\n"
      "world one\nflags 100\n"
      "world bad\nflags 000\nhello\n"
      "world one\nflags 001\n"
      "world \nflags 000\n"
      "world three\nflags 010\n");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept.at("one").texture_set_in_game) << "the later block of a key wins";
  EXPECT_FALSE(kept.at("one").header_flag);
  EXPECT_TRUE(kept.at("three").has_texture_set);
}

}  // namespace
