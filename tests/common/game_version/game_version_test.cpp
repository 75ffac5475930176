// Game-version table and folders, the meta check, the strings file and the restored-audio
// catalog.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvh_game_version.h"
#include "dvh_no_wait.h"
#include "dvh_temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh root folder of its own. A version is laid out below it as
// versions/<id>/guest.img, the same layout the resolve and installed calls are checked against.
class GameFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_folder("dvh-game-version");
    // A fatal failure in SetUp keeps the test body from running, so no test builds paths from an
    // empty root.
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override { fs::remove_all(root); }
  void install(const char *id) {
    fs::create_directories(root / "versions" / id);
    // The stream is a temporary, closed at the end of this statement, so the image is written out
    // before the lookup that follows.
    std::ofstream(root / "versions" / id / "guest.img") << "image";
  }
  fs::path root;
};

// The ids stand in table order, which the fallback test below relies on. The loop runs to the
// table's own count, so a row added to the table needs its id added here as well.
TEST(GameVersions, TableAndLookup) {
  const char *ids[] = {"en-116", "ru-116", "es-117", "ptbr-117"};
  for (int i = 0; i < DVH_GAME_VERSION_COUNT; i++) EXPECT_STREQ(dvh_game_versions[i].id, ids[i]);
  // The lookup ignores case but needs the whole id: "PTBR-117" finds the row spelled "ptbr-117",
  // while "pt-BR" finds nothing.
  const dvh_game_version_t *br = dvh_game_version_by_id("PTBR-117");
  ASSERT_NE(br, nullptr);
  EXPECT_STREQ(br->id, "ptbr-117");
  // The two escaped bytes are a middle dot in UTF-8. The space after them ends the hex escape,
  // which would otherwise take in any hex digits that followed.
  EXPECT_STREQ(br->label, "Brazilian Portuguese \xC2\xB7 Build 117");
  EXPECT_EQ(dvh_game_version_by_id("pt-BR"), nullptr);
  EXPECT_EQ(dvh_game_version_by_id(""), nullptr);
  EXPECT_EQ(dvh_game_version_by_id(nullptr), nullptr);
  const dvh_game_version_t *ru = dvh_game_version_by_id("ru-116");
  EXPECT_STREQ(ru->lift_name, "lift116");
  EXPECT_EQ(ru->code_page, 1251u);
  EXPECT_TRUE(dvh_game_version_playable(ru));
  // A null row counts as not playable, so the result of a failed lookup can be passed straight on.
  EXPECT_FALSE(dvh_game_version_playable(nullptr));
}

// One root is filled step by step, so each call sees what the earlier installs left: nothing, then
// es-117 alone, then es-117 and en-116.
TEST_F(GameFolder, ResolveFallsBackInTableOrder) {
  char out[512];
  const dvh_game_version_t *row = nullptr;
  EXPECT_FALSE(dvh_game_version_resolve(root.c_str(), "en-116", 1, out, sizeof out, &row));
  install("es-117");
  // ru-116 is known but not installed, so the only installed version is taken and row tells the
  // caller which one it got.
  ASSERT_TRUE(dvh_game_version_resolve(root.c_str(), "ru-116", 1, out, sizeof out, &row));
  EXPECT_STREQ(row->id, "es-117");
  EXPECT_EQ(std::string(out), (root / "versions/es-117").string());
  install("en-116");
  // The folder is built from the table's id and not from the caller's text; on a file system that
  // tells case apart, "EN-116" would name another folder.
  ASSERT_TRUE(dvh_game_version_resolve(root.c_str(), "EN-116", 1, out, sizeof out, &row));
  EXPECT_EQ(std::string(out), (root / "versions/en-116").string()) << "the table's spelling";
  // An unknown id takes the first installed row in table order: en-116, although es-117 was
  // installed before it.
  ASSERT_TRUE(dvh_game_version_resolve(root.c_str(), "nonsense", 1, out, sizeof out, &row));
  EXPECT_STREQ(row->id, "en-116");
  // Both the wanted id and the row pointer may be null. With no row written here, row still holds
  // en-116 for the check below.
  ASSERT_TRUE(dvh_game_version_resolve(root.c_str(), nullptr, 1, out, sizeof out, nullptr));
  // Eight bytes cannot hold even "versions/en-116", so an installed version is reported as absent
  // rather than with a cut path.
  char tiny[8];
  EXPECT_FALSE(dvh_game_version_installed(root.c_str(), row, tiny, sizeof tiny));
}

// en-116 keeps the saves folder it is given, while ru-116 gets its own below versions, so the two
// editions never share saves.
TEST(GameVersions, SavesFolders) {
  char out[256];
  ASSERT_TRUE(
      dvh_game_version_saves_dir("/u", "/u/saves", dvh_game_version_by_id("en-116"), out, sizeof out));
  EXPECT_STREQ(out, "/u/saves");
  ASSERT_TRUE(
      dvh_game_version_saves_dir("/u", "/u/saves", dvh_game_version_by_id("ru-116"), out, sizeof out));
  EXPECT_STREQ(out, "/u/versions/ru-116/saves");
  // The full path takes 24 characters and a terminator, so ten bytes must fail instead of
  // returning a shortened folder.
  char small[10];
  EXPECT_FALSE(
      dvh_game_version_saves_dir("/u", "/u/saves", dvh_game_version_by_id("ru-116"), small, sizeof small));
  EXPECT_FALSE(dvh_game_version_saves_dir("/u", "", nullptr, out, sizeof out));
}

// What stands in guest.img's place decides: nothing, or a link to nothing, is no version; what
// is there and is no regular file counts, for the boot to refuse it by name; every probe
// returns at once, a named pipe included.
TEST_F(GameFolder, InstalledWhenTheGuestImageIsThere) {
  const dvh_game_version_t *row = dvh_game_version_by_id("en-116");
  const fs::path image = root / "versions/en-116/guest.img";
  const struct {
    const char *what;
    int installed;
  } cases[] = {
      {"a regular file", 1}, {"a named pipe", 1}, {"a folder", 1}, {"a link to nothing", 0}, {"nothing", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the whole tree removes the previous case's pipe, folder or link. The parent folder
    // is then made again, so in the "nothing" case only the image is absent, not the version's
    // folder.
    fs::remove_all(root / "versions");
    fs::create_directories(image.parent_path());
    // A std::string makes the comparisons below go by content; comparing two const char pointers
    // would compare addresses.
    const std::string what = c.what;
    if (what == "a regular file") std::ofstream(image) << "image";
    if (what == "a named pipe") {
      ASSERT_EQ(mkfifo(image.c_str(), 0600), 0);
    }
    if (what == "a folder") fs::create_directory(image);
    // The relative target resolves beside the link, as versions/en-116/gone, which no case
    // creates.
    if (what == "a link to nothing") fs::create_symlink("gone", image);
    char out[512] = "";
    // The start value is neither answer, so a probe that never ran cannot pass for "not
    // installed".
    int installed = -1;
    // Opening a named pipe for reading normally blocks until a writer opens it, so a probe that
    // did so would hang here.
    EXPECT_TRUE(returns_without_waiting(
        image.string(), [&] { installed = dvh_game_version_installed(root.c_str(), row, out, sizeof out); }));
    EXPECT_EQ(installed, c.installed);
    if (c.installed) {
      EXPECT_EQ(std::string(out), (root / "versions/en-116").string());
    }
  }
}

// Builds a new record on each call, so a change made for one case does not reach the next. The
// digest is compared as text, so two letters are enough.
lx_lift_meta_t meta() {
  return lx_lift_meta_t{"lift116", "en-116", "aa",     2,        17767,   0x5A0000,
                        0x400000,  0x401000, 0x63A000, 0x63B000, 0x640000};
}

// Each row changes the linked record alone and names the code expected for it. The "code range"
// row shows that code_start, code_end and smc_end are not compared, while the "smc start" row
// shows that smc_start is.
TEST(LiftMeta, ChecksInOrder) {
  struct row_t {
    const char *what;
    void (*change)(lx_lift_meta_t &);
    int code;
  } rows[] = {
      {"same", [](lx_lift_meta_t &) {}, 0},
      {"code range",
       [](lx_lift_meta_t &m) {
         m.code_end = 1;
         m.smc_end = 2;
         m.code_start = 3;
       },
       0},
      {"name", [](lx_lift_meta_t &m) { m.lift_name = "lift_es117"; }, 2},
      {"no name", [](lx_lift_meta_t &m) { m.lift_name = nullptr; }, 2},
      {"version", [](lx_lift_meta_t &m) { m.game_version = "EN-116"; }, 3},
      {"digest", [](lx_lift_meta_t &m) { m.exe_sha256 = "ab"; }, 4},
      {"format", [](lx_lift_meta_t &m) { m.generator_format = 3; }, 5},
      {"entry", [](lx_lift_meta_t &m) { m.entry_point++; }, 6},
      {"smc start", [](lx_lift_meta_t &m) { m.smc_start++; }, 6},
      {"rows", [](lx_lift_meta_t &m) { m.dispatch_rows = 0; }, 7},
  };
  for (const auto &r : rows) {
    lx_lift_meta_t expected = meta(), linked = meta();
    r.change(linked);
    EXPECT_EQ(dvh_lift_meta_check(&expected, &linked), r.code) << r.what;
  }
  lx_lift_meta_t a = meta(), b = meta();
  // The two records agree with each other here, so equality alone would pass; code 6 comes from
  // the fixed base required of the linked one.
  a.image_base = b.image_base = 0x10000000;
  EXPECT_EQ(dvh_lift_meta_check(&a, &b), 6) << "the linked base must be 0x400000";
  EXPECT_EQ(dvh_lift_meta_check(nullptr, &b), 1);
  EXPECT_STREQ(dvh_lift_meta_result_text(6), "another guest image layout");
  EXPECT_STREQ(dvh_lift_meta_result_text(0), "ok");
  // A code outside the known ones still gets a text, so a caller can print any result without a
  // null check.
  EXPECT_STREQ(dvh_lift_meta_result_text(99), "no lifted functions");
}

struct collected_t {
  std::vector<std::pair<uint32_t, std::string>> entries;
};
// The text is copied by its length, as the file stores no terminators. user is dereferenced for
// every entry, so it may be null only where no entry is delivered.
void collect(void *user, uint32_t id, const char *text, uint32_t length) {
  ((collected_t *)user)->entries.emplace_back(id, std::string(text, length));
}

TEST(StringsFile, WriteAndRead) {
  const uint32_t ids[] = {1, 17, 300};
  const char *texts[] = {"Hello", "", "Dravenholt"};
  const uint32_t lengths[] = {5, 0, 10};
  // The size is a 12-byte header, 8 bytes for the id and length of each of three entries, and 5 +
  // 0 + 10 bytes of text: 51 in all.
  uint64_t size = dvh_string_table_size(3, 15);
  EXPECT_EQ(size, 12u + 24 + 15);
  std::vector<uint8_t> buf(size);
  // One byte too little room yields 0, not a partial size.
  EXPECT_EQ(dvh_string_table_write(buf.data(), size - 1, ids, texts, lengths, 3), 0u);
  ASSERT_EQ(dvh_string_table_write(buf.data(), size, ids, texts, lengths, 3), size);
  // After the four letters come the format number 1 and the entry count 3, both as 32-bit
  // little-endian values. memcmp is needed because the zero bytes would end a string comparison.
  EXPECT_EQ(memcmp(buf.data(), "DVHS\1\0\0\0\3\0\0\0", 12), 0);
  collected_t c;
  EXPECT_EQ(dvh_string_table_read(buf.data(), size, collect, &c), 3);
  ASSERT_EQ(c.entries.size(), 3u);
  EXPECT_EQ(c.entries[2].first, 300u);
  EXPECT_EQ(c.entries[2].second, "Dravenholt");
  EXPECT_EQ(c.entries[1].second, "");
}

TEST(StringsFile, MalformedFiles) {
  const uint8_t empty[] = {'D', 'V', 'H', 'S', 1, 0, 0, 0, 0, 0, 0, 0};
  // A file with no entries is valid, and collect is never called, which is why a null user is fine
  // here.
  EXPECT_EQ(dvh_string_table_read(empty, sizeof empty, collect, nullptr), 0);
  // The header promises two entries, but only id 5 with the one-byte text "x" follows. That entry
  // is delivered before the reader returns -1, so a caller must discard what it collected when a
  // read fails.
  const uint8_t short_count[] = {'D', 'V', 'H', 'S', 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 'x'};
  collected_t c;
  EXPECT_EQ(dvh_string_table_read(short_count, sizeof short_count, collect, &c), -1);
  EXPECT_EQ(c.entries.size(), 1u) << "entries before the fault were delivered";
  // The entry claims nine bytes of text where one is left.
  const uint8_t long_text[] = {'D', 'V', 'H', 'S', 1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 'x'};
  EXPECT_EQ(dvh_string_table_read(long_text, sizeof long_text, collect, &c), -1);
  const uint8_t version2[] = {'D', 'V', 'H', 'S', 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(dvh_string_table_read(version2, sizeof version2, collect, &c), -1);
  // Eleven bytes cut the 12-byte header short.
  EXPECT_EQ(dvh_string_table_read(empty, 11, collect, &c), -1);
}

const char k_digest[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// extra goes behind the last field and must bring its own leading tab. It can repeat a key already
// in the line, which the tests use to override a value.
std::string sample_line(const std::string &name, const std::string &extra = "") {
  return "sample\t0000ABCD\tname=" + name + "\tfile=0000ABCD.sample\trecord=100\tpayload=64" +
         "\tsha256=" + k_digest + "\treplaces=-" + extra;
}

TEST(RestoredCatalog, ParsesLinesAndFields) {
  // Blank lines and both kinds of line end are mixed in on purpose. Numbers are read leniently:
  // "channels= 1" gives 1 and "rate=22050x" gives 22050.
  std::string text = std::string(DVH_RESTORED_HEADER) + "\r\n\r\n" +
                     sample_line("VA208", "\tformat=0x110\tcodec=pcm\tchannels= 1\tbits=16") + "\r\n\n" +
                     sample_line("VA34", "\trate=22050x\tduration_ms=1500\tname=VA24");
  dvh_restored_sample_t out[4];
  ASSERT_EQ(dvh_restored_parse(text.data(), text.size(), out, 4), 2);
  EXPECT_EQ(out[0].id, 0xABCDu);
  EXPECT_STREQ(out[0].name, "VA208");
  EXPECT_EQ(out[0].format, 0x110u);
  EXPECT_STREQ(out[0].codec, "pcm");
  EXPECT_EQ(out[0].channels, 1);
  EXPECT_EQ(out[0].bits, 16);
  EXPECT_EQ(out[0].record, 100u);
  EXPECT_STREQ(out[1].name, "VA24") << "a key given twice keeps the last value";
  EXPECT_EQ(out[1].rate, 22050u);
  EXPECT_EQ(out[1].duration_ms, 1500u);

  char line[512];
  size_t n = dvh_restored_format(&out[0], line, sizeof line);
  ASSERT_GT(n, 0u);
  std::string again = std::string(DVH_RESTORED_HEADER) + "\n" + line;
  dvh_restored_sample_t back[1];
  ASSERT_EQ(dvh_restored_parse(again.data(), again.size(), back, 1), 1) << line;
  // Comparing raw bytes also covers what lies behind each text's end. That works for out[0]
  // because its line gives each key once.
  EXPECT_EQ(memcmp(&back[0], &out[0], sizeof back[0]), 0) << line;
  EXPECT_EQ(dvh_restored_format(&out[0], line, 20), 0u);
}

// One bad line costs the whole catalog. The cases are a name of 32 characters, an unknown key, a
// field without "=", a missing replaces, a six-digit id, a wrong first word, and a short digest
// that overrides a good one.
TEST(RestoredCatalog, RefusesMalformedCatalogsWhole) {
  std::string header = std::string(DVH_RESTORED_HEADER) + "\n";
  const std::string cases[] = {
      sample_line(std::string(32, 'n')),
      sample_line("A", "\tcolour=red"),
      sample_line("A", "\tnoequals"),
      "sample\t0000ABCD\tname=A\tfile=f\trecord=1\tpayload=1\tsha256=" + std::string(k_digest),
      "sample\t00ABCD\tname=A",
      "sampl\t0000ABCD\tname=A",
      sample_line("A", "\tsha256=abc"),
  };
  dvh_restored_sample_t out[2];
  for (const auto &line : cases) {
    std::string text = header + line;
    EXPECT_EQ(dvh_restored_parse(text.data(), text.size(), out, 2), -1) << line;
  }
  std::string many = header;
  // Seventeen good lines with room for sixteen are refused, not cut to sixteen.
  for (int i = 0; i < 17; i++) many += sample_line("S") + "\n";
  std::vector<dvh_restored_sample_t> sixteen(16);
  EXPECT_EQ(dvh_restored_parse(many.data(), many.size(), sixteen.data(), 16), -1);
  // Thirty-nine bytes break off the header and are refused; forty make a valid empty catalog, even
  // without a line end.
  EXPECT_EQ(dvh_restored_parse(header.data(), 39, out, 2), -1);
  EXPECT_EQ(dvh_restored_parse(DVH_RESTORED_HEADER, 40, out, 2), 0);
}

}  // namespace
