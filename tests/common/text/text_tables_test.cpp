// Interface text, game text and subtitles tables, caption blocks, pack caption scans, the
// game-strings reader, printf comparison and escaping.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dvh_l10n.h"
#include "dvh_l10n_tables.h"
#include "dvh_tr.h"

namespace {

// These first lines are compared exactly, version digit included. A changed digit or one trailing
// space makes the reader return -1.
const std::string kInterface = "# Dravenholt Zuduriraza interface text 1";
const std::string kStrings = "# Dravenholt Zuduriraza game text 1";
const std::string kSubtitles = "# Dravenholt Zuduriraza subtitles 1";

// dvh_tr works on one table without a handle, so every test that loads must empty it again, or its
// texts would answer in the next test.
struct Tr : ::testing::Test {
  void TearDown() override { dvh_tr_reset(); }
  // Puts the header in front of the rows, so a body can be wrong only in its rows. Code page 0
  // loads no converted texts for dvh_tr_cp.
  int32_t load(const std::string &body, uint32_t cp = 0) {
    const std::string file = kInterface + "\n" + body;
    return dvh_tr_load(file.data(), file.size(), cp);
  }
};

TEST_F(Tr, AnEmptyTableAnswersTheEnglishPart) {
  // The English part is what follows "::"; a key without "::" is its own English text. A null key
  // gives an empty string, never null, so callers can print the result directly.
  EXPECT_STREQ(dvh_tr("Menu::LOAD"), "LOAD");
  EXPECT_STREQ(dvh_tr("Quick Save"), "Quick Save");
  EXPECT_STREQ(dvh_tr_cp("Menu::LOAD"), "LOAD");
  EXPECT_STREQ(dvh_tr(nullptr), "");
  EXPECT_STREQ(dvh_tr_english(nullptr), "");
  EXPECT_EQ(dvh_tr_has("Menu::LOAD"), 0);
  EXPECT_EQ(dvh_tr_has(nullptr), 0);
}

TEST_F(Tr, ReaderTable) {
  struct Case {
    const char *name;
    std::string file;
    int32_t want;
  } cases[] = {
      {"header only", kInterface, 0},
      {"header and CRLF", kInterface + "\r\n", 0},
      {"byte-order mark", "\xEF\xBB\xBF" + kInterface + "\nk\tv\n", 1},
      {"a space after the header", kInterface + " \nk\tv\n", -1},
      {"wrong version", "# Dravenholt Zuduriraza interface text 2\nk\tv\n", -1},
      {"too short", "# Dravenholt", -1},
      {"skipped lines",
       kInterface + "\n\n#c\tx\n\tno key\nno tab\nMenu::QUIT\t\tkeep=fr\nbad\xC3\tv\nk\tv\xFF\n", 0},
      {"options", kInterface + "\nk\tv\tkeep=*\r\nj\tw\n", 2},
  };
  // Without a callback the reader only counts the rows it accepts. The "skipped lines" row holds
  // one line for each reason to drop it: empty, comment, no key, no tab, empty text, bad UTF-8 in
  // the key and in the text.
  for (const Case &c : cases)
    EXPECT_EQ(dvh_tr_parse(c.file.data(), c.file.size(), nullptr, nullptr), c.want) << c.name;
  std::vector<std::string> got;
  // Only a real tab separates fields. The backslash after "c" stands before a real tab, so it
  // stays in the text and the options still begin there. The second row has no third field, which
  // arrives as an empty string.
  const std::string file = kInterface + "\nk\\tey\ta\\tb\\\\c\\\tkeep=de,it\nz\tend\\\n";
  dvh_tr_parse(
      file.data(), file.size(),
      [](void *user, const char *k, const char *t, const char *o) {
        auto *v = static_cast<std::vector<std::string> *>(user);
        v->insert(v->end(), {k, t, o});
      },
      &got);
  const std::vector<std::string> want = {"k\tey", "a\tb\\c\\", "keep=de,it", "z", "end\\", ""};
  EXPECT_EQ(got, want) << "escapes, an escaped tab is no separator, a trailing backslash stays";
}

TEST_F(Tr, LoadSortsKeepsOneEntryPerKeyAndConverts) {
  // Four rows, but two share a key, so the count after loading is 3.
  EXPECT_EQ(load("Menu::LOAD\tCHARGER\nQuick Save\tSauvegarde\nMenu::LOAD\tOTHER\nb\tx\n"), 3);
  EXPECT_EQ(dvh_tr_has("Menu::LOAD"), 1);
  const std::string load_text = dvh_tr("Menu::LOAD");
  // Which of two rows with the same key survives is left open, so either text passes.
  EXPECT_TRUE(load_text == "CHARGER" || load_text == "OTHER");
  EXPECT_STREQ(dvh_tr("Quick Save"), "Sauvegarde");
  EXPECT_STREQ(dvh_tr("Menu::SAVE"), "SAVE");
  EXPECT_STREQ(dvh_tr_cp("Quick Save"), "Quick Save") << "no code page: no converted text, the English part";
  // Russian: the text in 1251, with the fallback for a letter 1251 lacks.
  EXPECT_EQ(
      load("Menu::LOAD\t\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xB8\xD1\x82\xD1\x8C \xC3\xA9\n",
           1251),
      1);
  EXPECT_STREQ(dvh_tr_cp("Menu::LOAD"), "\xC7\xE0\xE3\xF0\xF3\xE7\xE8\xF2\xFC e");
  // The header is good but the only row has no tab. That counts as a successful load of nothing,
  // 0, unlike the -1 for a bad header.
  EXPECT_EQ(load(" \n"), 0);
  EXPECT_EQ(dvh_tr_load("x", 1, 1252), -1);
  EXPECT_STREQ(dvh_tr("Menu::LOAD"), "LOAD") << "a wrong header leaves the table empty";
}

// Lower-case, empty and unclosed brackets are no tokens. Those found are joined with one space,
// whatever text stood between them.
TEST(TrTokens, ControlTokens) {
  char out[64];
  dvh_tr_tokens("Press <GRAB> then <HAND> now, not <a> or <> or <LOOK", out, sizeof out);
  EXPECT_STREQ(out, "<GRAB> <HAND>");
  // Both tokens would need 6 + 1 + 8 characters and a terminator, 16 bytes. With 14 the second is
  // left out whole, not cut.
  dvh_tr_tokens("<GRAB><HAND_2>", out, 14);
  EXPECT_STREQ(out, "<GRAB>") << "a token that does not fit is skipped";
  dvh_tr_tokens(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
}

// Assignment overwrites, so if a reader delivered an id twice the later text would show in the
// map. That is how the tests notice a repeated id.
void collect_string(void *user, uint32_t id, const char *text) {
  (*static_cast<std::map<uint32_t, std::string> *>(user))[id] = text;
}

std::map<uint32_t, std::string> read_strings(const std::string &file, int32_t *count) {
  std::map<uint32_t, std::string> got;
  *count = dvh_l10n_read_strings(file.data(), file.size(), collect_string, &got);
  return got;
}

TEST(GameText, ReaderTable) {
  int32_t count = 0;
  read_strings("# Dravenholt Zuduriraza game text 2\n1\tx\n", &count);
  EXPECT_EQ(count, -1);
  read_strings(kStrings + " \n1\tx\n", &count);
  EXPECT_EQ(count, -1) << "a space after the header";
  // Kept are ids 1, 65535, 3, 4 and 6. Dropped are an id with a letter, one above 65535, an empty
  // text, a missing id and bad UTF-8. One bad line does not stop the reading.
  const auto got =
      read_strings(kStrings +
                       "\r\n1\tone\r\n12a\tletter\n70000\thigh\n65535\tlast\n2\t\n\tno id\n3\ta\\tb\n"
                       "4\tend\\\n5\tbad\xC3\n6\tq\\\\\\x\n",
                   &count);
  EXPECT_EQ(count, 5);
  const std::map<uint32_t, std::string> want = {
      {1, "one"}, {65535, "last"}, {3, "a\tb"}, {4, "end\\"}, {6, "q\\x"}};
  EXPECT_EQ(got, want);
}

// One delivered sample; values[i] belongs to texts[i].
struct SampleRow {
  std::string pack;
  uint32_t id;
  std::vector<uint32_t> values;
  std::vector<std::string> texts;
};

std::vector<SampleRow> read_subtitles(const std::string &file, int32_t *count) {
  std::vector<SampleRow> got;
  *count = dvh_l10n_read_subtitles(
      file.data(), file.size(),
      [](void *u, const char *pack, uint32_t id, uint32_t n, const uint32_t *values,
         const char *const *texts) {
        // Copies everything during the callback, so the rows do not depend on how long the reader
        // keeps its arrays.
        SampleRow row{pack, id, {values, values + n}, {}};
        for (uint32_t i = 0; i < n; ++i) row.texts.push_back(texts[i]);
        static_cast<std::vector<SampleRow> *>(u)->push_back(row);
      },
      &got);
  return got;
}

TEST(Subtitles, ThirtyThreeLinesKeepThirtyTwo) {
  std::string file = kSubtitles + "\nS\tstream\t2fe21360\n";
  for (int i = 0; i < 33; ++i) file += "C\t" + std::to_string(i) + "\tline " + std::to_string(i) + "\n";
  int32_t count = 0;
  const auto got = read_subtitles(file, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(got[0].pack, "stream");
  EXPECT_EQ(got[0].id, 0x2fe21360u);
  ASSERT_EQ(got[0].values.size(), 32u);
  EXPECT_EQ(got[0].texts[31], "line 31");
}

TEST(Subtitles, ReaderTable) {
  int32_t count = 0;
  read_subtitles(kSubtitles + " \nS\tstream\t1\nC\t1\tx\n", &count);
  EXPECT_EQ(count, -1);
  const std::string file = kSubtitles +
                           "\r\n"
                           "C\t1\tbefore any sample\n"
                           "S\tstream\t1a2b\r\n"
                           "C\t7\t\n"
                           "C\t1000\ttoo big\n"
                           "C\t5x\tletter\n"
                           "C\t3\ta\\tb\\\n"
                           "S\tan_overlong_pack_name\t99\n"  // skipped, the sample goes on
                           "C\t4\tstill first\n"
                           "S\teffects\tnothex\n"
                           "C\t1\tignored\n"
                           "S\tambient\t\n"
                           "C\t1\tignored too\n"
                           "S\tmenu\tFF\n"
                           "S\tmenu\t10\n"
                           "C\t0\tlast\xC3\n"
                           "C\t0\tlast\n";
  const auto got = read_subtitles(file, &count);
  ASSERT_EQ(count, 2) << "empty samples are not delivered";
  EXPECT_EQ(got[0].id, 0x1a2bu);
  // Value 7 is kept with an empty text, while 1000 and "5x" are refused.
  EXPECT_EQ(got[0].values, (std::vector<uint32_t>{7, 3, 4}));
  EXPECT_EQ(got[0].texts, (std::vector<std::string>{"", "a\tb\\", "still first"}));
  EXPECT_EQ(got[1].pack, "menu");
  // Ids are hexadecimal without a prefix: "10" is 0x10. The sample FF before it has no lines and
  // so never arrives.
  EXPECT_EQ(got[1].id, 0x10u);
  EXPECT_EQ(got[1].texts, (std::vector<std::string>{"last"}));
}

TEST(Captions, BuildWalkFingerprint) {
  const uint32_t values[] = {7, 12};
  const char *texts[] = {"Go", "Run"};
  uint8_t block[64];
  // Two four-byte fields, size and count, then per line a four-byte value and a terminated text: 8
  // + (4 + 3) + (4 + 4) = 23. One byte less and nothing is built, which is reported as 0.
  EXPECT_EQ(dvh_caption_build(2, values, texts, block, 22), 0u);
  ASSERT_EQ(dvh_caption_build(2, values, texts, block, 23), 23u);
  uint32_t count;
  std::memcpy(&count, block + 4, 4);
  EXPECT_EQ(count, 2u);
  std::vector<std::pair<uint32_t, std::string>> lines;
  EXPECT_EQ(dvh_caption_lines(
                block, 23,
                [](void *u, uint32_t v, const char *t, size_t n) {
                  static_cast<std::vector<std::pair<uint32_t, std::string>> *>(u)->push_back({v, {t, n}});
                },
                &lines),
            2);
  EXPECT_EQ(lines, (std::vector<std::pair<uint32_t, std::string>>{{7, "Go"}, {12, "Run"}}));
  // The length passed must equal the size field, so 24 against 23 is refused.
  EXPECT_EQ(dvh_caption_lines(block, 24, nullptr, nullptr), -1);
  EXPECT_EQ(dvh_caption_build(0, values, texts, block, 64), 0u);
  EXPECT_EQ(dvh_caption_build(33, values, texts, block, 64), 0u);
  // A missing terminator: the size field says 22 and the last text runs to the end.
  uint8_t cut[22];
  std::memcpy(cut, block, 22);
  // Makes the size field agree with the shorter length. Left at 23, the block would be refused for
  // the mismatch and the missing terminator would go untested.
  cut[0] = 22;
  EXPECT_EQ(dvh_caption_lines(cut, 22, nullptr, nullptr), -1);
  const uint64_t f = dvh_caption_fingerprint(block, 23);
  // The size field is not part of the fingerprint, but the bytes after it are: byte 9 lies inside
  // the first line's value, and changing one bit of it changes the result.
  block[0] = 99;
  EXPECT_EQ(dvh_caption_fingerprint(block, 23), f);
  block[9] ^= 1;
  EXPECT_NE(dvh_caption_fingerprint(block, 23), f);
  // Four bytes are the size field alone, so nothing is left to hash and the starting value comes
  // back.
  EXPECT_EQ(dvh_caption_fingerprint(block, 4), 0xCBF29CE484222325ull);
}

// A pack in memory: entries (id, caption or none), the second entry's record optionally broken.
struct Pack {
  std::vector<uint8_t> bytes;
  // Writes little-endian byte by byte, whatever the host's byte order. The caller must have sized
  // the vector first; nothing here grows it.
  static void put(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
  }
  // Lays out a 24-byte header, one 56-byte entry per sample, then the records. A record is a
  // 36-byte header, the caption block if there is one, and 8 payload bytes. For "first" that is 36
  // + 18 + 8 = 62.
  Pack(const std::vector<std::pair<uint32_t, std::string>> &samples) {
    const size_t n = samples.size();
    bytes.assign(24 + 56 * n, 0);
    put(bytes, 0, 336), put(bytes, 4, uint32_t(n)), put(bytes, 8, 24), put(bytes, 20, uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
      std::vector<uint8_t> record(36, 0);
      if (!samples[i].second.empty()) {
        const uint32_t value = 1;
        const char *text = samples[i].second.c_str();
        // A one-line block takes 13 bytes plus the text, so a sample's caption may have up to 115
        // characters.
        uint8_t block[128];
        const uint32_t size = dvh_caption_build(1, &value, &text, block, sizeof block);
        record.insert(record.end(), block, block + size);
      }
      // Must run before the payload is appended: the size at this moment, 36 plus the caption
      // block, is the offset at which the payload starts.
      put(record, 8, uint32_t(record.size()));
      record.insert(record.end(), 8, 0x55);  // payload
      // Taken before the insert, since the old end of the pack is where this record begins.
      const size_t at = bytes.size();
      bytes.insert(bytes.end(), record.begin(), record.end());
      const size_t e = 24 + 56 * i;
      put(bytes, e, samples[i].first), put(bytes, e + 4, uint32_t(at)),
          put(bytes, e + 8, uint32_t(record.size()));
      // The entry repeats the record's first 36 bytes from offset 20, which fills it exactly to
      // 56. The copy comes after the insert, because growing the vector may move its bytes.
      std::memcpy(&bytes[e + 20], record.data(), 36);
    }
  }
  // The context must point to the vector itself. A range running past its end returns 0 and copies
  // nothing.
  static int read(void *c, uint64_t offset, void *out, uint64_t length) {
    const auto *v = static_cast<std::vector<uint8_t> *>(c);
    if (offset + length > v->size()) return 0;
    std::memcpy(out, v->data() + offset, length);
    return 1;
  }
};

TEST(PackCaptions, DuplicatesMalformedAndRefusedHeaders) {
  // Entry 3 starts at 24 + 3 * 56 = 192 and its header copy at 212, so flipping a bit at 228
  // leaves the record itself intact.
  Pack pack({{5, "first"}, {9, ""}, {5, "second"}, {7, "broken"}, {8, "ok"}});
  // The fourth entry's header copy no longer matches its record.
  pack.bytes[24 + 56 * 3 + 20 + 16] ^= 1;
  std::vector<std::pair<uint32_t, std::string>> got;
  uint32_t counts[4];
  ASSERT_EQ(dvh_kva_captions(
                Pack::read, &pack.bytes, pack.bytes.size(),
                [](void *u, uint32_t id, const void *block, size_t length) {
                  // Skips size, count and value, 12 bytes, and drops the terminator. This works
                  // only because each block here holds a single line.
                  std::string text(static_cast<const char *>(block) + 12, length - 13);
                  static_cast<std::vector<std::pair<uint32_t, std::string>> *>(u)->push_back({id, text});
                },
                &got, counts),
            1);
  // The entry without a caption, the second use of id 5 and the broken record are not delivered;
  // the scan goes on past each and still reaches 8.
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, std::string>>{{5, "first"}, {8, "ok"}}));
  EXPECT_EQ(counts[0], 4u);
  EXPECT_EQ(counts[1], 2u);
  EXPECT_EQ(counts[2], 1u);
  EXPECT_EQ(counts[3], 1u);
  struct Bad {
    size_t at;
    uint32_t value;
  } bad[] = {{0, 335}, {8, 20}, {4, 0}, {4, 8193}, {4, 1000}};
  // Each row spoils one field of a fresh copy, so no refusal can hide another. A count of 1000
  // would need 24 + 56000 bytes of header and entries, while this pack has 595.
  for (const Bad &b : bad) {
    std::vector<uint8_t> copy = pack.bytes;
    Pack::put(copy, b.at, b.value);
    EXPECT_EQ(dvh_kva_captions(Pack::read, &copy, copy.size(), nullptr, nullptr, counts), 0)
        << b.at << " " << b.value;
  }
}

TEST(GameStrings, ReaderCountsAndSpacing) {
  // Doubled quotes stand for one, backslash and n for a line feed, and an unknown escape stays as
  // written. After the closing quote only a comment may follow, so 11 is read and 14 is refused.
  const std::string file =
      "; a comment\n"
      "  10 = \"Ten\"\r\n"
      "11=\"Say \"\"hi\"\"\\n\\q\" ; note\n"
      "10 = \"again\"\n"
      "12 = \"\"\n"
      "65536 = \"too big\"\n"
      "13 = \"unclosed\n"
      "14 = \"x\" trailing\n"
      "15 = \"Go.Now!Yes?no.\xC9t\xE9\"\n"
      "16500 = \"Keep.This\"\n"
      "\n";
  std::map<uint32_t, std::string> got;
  uint32_t counts[5];
  ASSERT_EQ(dvh_gs_parse(file.data(), file.size(), 1252, 1, collect_string, &got, counts), 1);
  const std::map<uint32_t, std::string> want = {
      {10, "Ten"}, {11, "Say \"hi\"\n\\q"}, {15, "Go. Now! Yes?no. \xC3\x89t\xC3\xA9"}, {16500, "Keep.This"}};
  // For id 10 the first text wins. The map would show "again" if the second had been delivered.
  EXPECT_EQ(got, want);
  EXPECT_EQ(counts[0], 4u);
  EXPECT_EQ(counts[1], 1u);
  // The refused lines are 65536, 13 and 14. An empty string such as 12 is well formed and not
  // among them, yet it is not delivered.
  EXPECT_EQ(counts[2], 3u);
  EXPECT_EQ(counts[3], 6u);
  EXPECT_EQ(counts[4], 3u) << "not between \"s\" and \"n\", but before the accented capital";
  // The byte-order mark overrides the 1252 argument: the two bytes stay one Cyrillic letter. The
  // literal is split because "\xBF1" would read the 1 as another hex digit.
  const std::string bom =
      "\xEF\xBB\xBF"
      "1=\"\xD0\x96\"\n2=\"bad\xC3\"\n";
  got.clear();
  ASSERT_EQ(dvh_gs_parse(bom.data(), bom.size(), 1252, 0, collect_string, &got, counts), 1);
  EXPECT_EQ(got[1], "\xD0\x96");
  // The counts are written afresh by each call: 1 here, after 3 above.
  EXPECT_EQ(counts[2], 1u);
  EXPECT_EQ(dvh_gs_parse("; nothing\n", 10, 1252, 0, nullptr, nullptr, counts), 0);
}

TEST(Formats, PrintfConversionsAndEscaping) {
  // What must agree is the sequence of argument types. %d and %i are the same, width and precision
  // do not matter, nor does the l in %ld. "%%" and a lone "%" at the end take no argument and are
  // passed over.
  EXPECT_EQ(dvh_format_compatible("%d of %s", "%i de %s"), 1);
  EXPECT_EQ(dvh_format_compatible("%d%%", "%s%%"), 0);
  EXPECT_EQ(dvh_format_compatible("%-5.2f and %ld", "%f et %s"), 0);
  EXPECT_EQ(dvh_format_compatible("%-5.2f and %ld", "%f et %d"), 1);
  EXPECT_EQ(dvh_format_compatible("100%% sure %", "100%% s\xC3\xBBr"), 1);
  char out[16];
  // Six characters, three of which double: 3 + 6 = 9. The result leaves out the terminator, so 9
  // bytes of room fail and 10 are enough.
  EXPECT_EQ(dvh_l10n_escape("a\tb\\c\n", out, sizeof out), 9);
  EXPECT_STREQ(out, "a\\tb\\\\c\\n");
  EXPECT_EQ(dvh_l10n_escape("a\tb\\c\n", out, 9), -1);
  EXPECT_EQ(dvh_l10n_escape("a\tb\\c\n", out, 10), 9);
}

}  // namespace
