// The session language's game text, captions and interface text over the linked fixture tables,
// the Russian edition's release strings file in a folder of its own, and the string service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../gamepad/log_capture.h"
#include "dvh_l10n.h"
#include "dvh_l10n_tables.h"
#include "dvh_temp_folder.h"
#include "dvh_tr.h"
#include "lx_l10n.h"

namespace {

const std::string kNovaya = "\xCD\xEE\xE2\xE0\xFF";  // "Новая" in code page 1251
const std::string kIgra = "\xC8\xE3\xF0\xE0";        // "Игра"

// A release strings file of the Russian edition under a folder named in other letter cases
// than the edition record's "text\strings.dat".
void write_release_file(const std::string &edition_dir) {
  ASSERT_EQ(mkdir((edition_dir + "/TEXT").c_str(), 0755), 0);
  const uint32_t ids[] = {1, 2, 6, 10};
  const std::string texts[] = {"Load", kIgra, "Old", "never"};
  const char *pointers[4];
  uint32_t lengths[4];
  uint64_t total = 0;
  for (int i = 0; i < 4; ++i) {
    pointers[i] = texts[i].c_str();
    lengths[i] = uint32_t(texts[i].size());
    total += lengths[i];
  }
  std::vector<uint8_t> bytes(dvh_string_table_size(4, total));
  ASSERT_EQ(dvh_string_table_write(bytes.data(), bytes.size(), ids, pointers, lengths, 4), bytes.size());
  FILE *f = std::fopen((edition_dir + "/TEXT/Strings.DAT").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

std::string caption_text(const char *pack, uint32_t sample_id) {
  uint32_t size = 0;
  const void *block = l10n_caption(pack, sample_id, &size);
  if (!block) return "";
  std::string lines;
  dvh_caption_lines(
      block, size,
      [](void *context, uint32_t, const char *text, size_t length) {
        static_cast<std::string *>(context)->append(text, length).push_back('|');
      },
      &lines);
  return lines;
}

uint32_t sample_id(const char *name) {
  // The fixture script's ids: the CRC-32 of the lower-case name.
  uint32_t crc = 0xFFFFFFFFu;
  for (const char *p = name; *p; ++p) {
    crc ^= uint8_t(*p);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

TEST(SessionLanguage, WhatEachLanguageAndEditionLoads) {
  struct Case {
    const char *edition, *language;
    uint32_t codepage, strings, port_strings, captions, port_captions, interface_entries;
    const char *logged;
  } cases[] = {
      {"en-116", "en", 0, 0, 0, 0, 0, 0,
       "language en: game text, menus and subtitles English (the game's own)"},
      {"en-116", "xx", 0, 0, 0, 0, 0, 0,
       "language xx: game text, menus and subtitles English (the game's own)"},
      {"es-117", "es", 1252, 0, 0, 2, 1, 1,
       "language es: game text 0 strings (0 release, 0 port), subtitles 3 samples (2 release, 1 port), "
       "interface "
       "1 strings, drawn in code page 1252; voices stay English"},
      {"en-116", "fr", 1252, 1, 0, 0, 0, 1, "no subtitles for fr: English is used"},
      {"ru-116", "ru", 1251, 6, 4, 1, 0, 2,
       "game text from the Russian release's text\\strings.dat: 0 strings"},
  };
  TempFolder folder;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.edition) + " " + c.language);
    LogCapture log;
    dvh_l10n_set_display_codepage(1252);
    l10n_init("cache", "C:", folder.path().c_str(), c.language, dvh_game_version_by_id(c.edition));
    const l10n_counts_t n = l10n_counts();
    EXPECT_EQ(n.codepage, c.codepage);
    EXPECT_EQ(dvh_l10n_display_codepage(), c.codepage);
    EXPECT_EQ(l10n_active(), c.codepage != 0);
    EXPECT_EQ(n.strings, c.strings);
    EXPECT_EQ(n.port_strings, c.port_strings);
    EXPECT_EQ(n.captions, c.captions);
    EXPECT_EQ(n.port_captions, c.port_captions);
    EXPECT_EQ(n.interface_entries, c.interface_entries);
    EXPECT_EQ(log.count(c.logged), 1) << log.text();
  }
}

TEST(SessionLanguage, SpanishEditionTakesCaptionsAndInterfaceButNoGameText) {
  TempFolder folder;
  l10n_init("cache", "C:", folder.path().c_str(), "es", dvh_game_version_by_id("es-117"));
  EXPECT_EQ(l10n_release_language(), 1u);
  EXPECT_EQ(l10n_text_utf8(1), nullptr);
  EXPECT_STREQ(dvh_tr("Menu::LOAD"), "CARGAR");
  EXPECT_EQ(caption_text("stream", sample_id("speech\\hello.wav")), "Hola|");
  // The port table's sample replaces the release one of the same pack and id; a new one is added.
  EXPECT_EQ(caption_text("stream", sample_id("speech\\wind.wav")), "El viento fuerte.|");
  EXPECT_EQ(caption_text("menu", 7), "Men\xFA|");
  EXPECT_EQ(caption_text("effects", 7), "");
}

TEST(SessionLanguage, RussianEditionReadsItsReleaseFileAndOnlyThePortTable) {
  TempFolder folder;
  write_release_file(folder.path());
  LogCapture log;
  l10n_init("cache", "C:", folder.path().c_str(), "ru", dvh_game_version_by_id("ru-116"));
  EXPECT_EQ(log.count("game text from the Russian release's text\\strings.dat: 4 strings in code page 1251"),
            1)
      << log.text();
  EXPECT_EQ(l10n_release_language(), 1u);
  const l10n_counts_t n = l10n_counts();
  EXPECT_EQ(n.strings, 5u);  // 1, 2, 6 from the file; 4 and 5 from the port table
  EXPECT_EQ(n.port_strings, 2u);
  struct Row {
    uint32_t id;
    const char *text;  // in code page 1251; null when absent
  } rows[] = {
      {1, kNovaya.c_str()},  // a Cyrillic port text replaces the ASCII placeholder
      {2, kIgra.c_str()},    // an ASCII port text does not replace a Cyrillic one
      {3, nullptr},          // the built-in table is not read when the release file gave strings
      {4, kNovaya.c_str()}, {5, "\xC8\xE3\xF0\xE0"}, {6, "Old"}, {10, nullptr},  // never translated
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.id);
    if (r.text)
      EXPECT_STREQ(l10n_text(r.id), r.text);
    else
      EXPECT_EQ(l10n_text(r.id), nullptr);
  }
  EXPECT_STREQ(l10n_text_utf8(1), "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F");
  EXPECT_EQ(dvh_l10n_display_codepage(), 1251u);
  EXPECT_STREQ(dvh_tr_cp("Menu::LOAD"), "\xC7\xE0\xE3\xF0\xF3\xE7\xE8\xF2\xFC");
}

TEST(SessionLanguage, RussianEditionWithoutItsReleaseFileReadsTheBuiltInTable) {
  TempFolder folder;
  l10n_init("cache", "C:", folder.path().c_str(), "ru", dvh_game_version_by_id("ru-116"));
  EXPECT_STREQ(l10n_text(3), "not read for the Russian edition");
  EXPECT_STREQ(l10n_text(2), "ASCII port");
}

// A release strings file past 16 MiB (one byte past, or a sparse 16 GiB) is read only up to the
// bound, named in one line and not used: the built-in table serves as without the file.
TEST(SessionLanguage, AReleaseFilePastTheBoundIsNotRead) {
  for (const off_t size : {(off_t(16) << 20) + 1, off_t(16) << 30}) {
    SCOPED_TRACE(size);
    TempFolder folder;
    write_release_file(folder.path());
    const std::string file = folder.path() + "/TEXT/Strings.DAT";
    ASSERT_EQ(::truncate(file.c_str(), size), 0);
    LogCapture log;
    l10n_init("cache", "C:", folder.path().c_str(), "ru", dvh_game_version_by_id("ru-116"));
    EXPECT_EQ(log.count(file + " is larger than 16 MiB: not read"), 1) << log.text();
    EXPECT_STREQ(l10n_text(3), "not read for the Russian edition");
  }
}

// The game's own English strings: id 2 with the conversion the test names.
const char *g_english_2 = "Number %s";
int english(uint32_t id, char *out, size_t size) {
  std::snprintf(out, size, "%s", id == 2 ? g_english_2 : "English");
  return 1;
}

TEST(SessionLanguage, StringServiceCutsRefusesAndKeepsFixedIds) {
  TempFolder folder;
  LogCapture log;
  g_english_2 = "Number %s";
  l10n_set_english_source(english);
  l10n_init("cache", "C:", folder.path().c_str(), "de", dvh_game_version_by_id("en-116"));
  EXPECT_EQ(log.count("language de: game text 4 strings (4 release, 0 port)"), 1) << log.text();
  char buffer[64];
  EXPECT_EQ(l10n_load_string(11, buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "Ungef\xE4hr");
  for (int i = 0; i < 8; ++i) {
    char small[16];
    ASSERT_EQ(l10n_load_string(1, small, sizeof small), 15);
    EXPECT_EQ(std::string(small), std::string("Ein langer Text von").substr(0, 15));
  }
  EXPECT_EQ(log.count("string 1 is 45 bytes, the game's buffer 16: cut"), 6) << log.text();
  // The game's English string of id 2 holds "%s" where the translation holds "%d": never served.
  EXPECT_EQ(l10n_load_string(2, buffer, sizeof buffer), -1);
  EXPECT_EQ(l10n_load_string(2, buffer, sizeof buffer), -1);
  EXPECT_EQ(l10n_text(2), nullptr);
  EXPECT_EQ(log.count("string 2: its format conversions differ from English: English kept"), 1) << log.text();
  EXPECT_EQ(l10n_load_string(10, buffer, sizeof buffer), -1);
  EXPECT_EQ(l10n_load_string(99, buffer, sizeof buffer), -1);
  EXPECT_EQ(l10n_load_string(11, nullptr, 64), -1);
  EXPECT_EQ(l10n_load_string(11, buffer, 0), -1);
  EXPECT_STREQ(dvh_l10n_text_or(11, "About"), "Ungef\xE4hr");
  EXPECT_STREQ(dvh_l10n_text_or(99, "About"), "About");
  // With the English string holding "%d" as well, the next session serves the translation.
  g_english_2 = "Number %d";
  l10n_init("cache", "C:", folder.path().c_str(), "de", dvh_game_version_by_id("en-116"));
  EXPECT_EQ(l10n_load_string(2, buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "Zahl %d");
  EXPECT_EQ(log.count("string 2: its format conversions differ from English: English kept"), 1) << log.text();
  l10n_set_english_source(nullptr);
  // A later session in English removes the lookup and the code page.
  l10n_init("cache", "C:", folder.path().c_str(), "en", dvh_game_version_by_id("en-116"));
  EXPECT_STREQ(dvh_l10n_text_or(11, "About"), "About");
  EXPECT_EQ(l10n_load_string(11, buffer, sizeof buffer), -1);
  EXPECT_EQ(dvh_l10n_display_codepage(), 0u);
}

// A custom level's hint texts come before the game text, for any id they answer.
int level_hint(uint32_t id, char *out, size_t size) {
  if (id != 11 && id != 18000) return 0;
  std::snprintf(out, size, "Look under the bridge %u", id);
  return 1;
}

TEST(SessionLanguage, LevelHintsComeFirst) {
  TempFolder folder;
  l10n_set_hint_source(level_hint);
  l10n_init("cache", "C:", folder.path().c_str(), "en", dvh_game_version_by_id("en-116"));
  char buffer[64], small[8];
  EXPECT_EQ(l10n_load_string(18000, buffer, sizeof buffer), 27) << "also without any game text";
  EXPECT_STREQ(buffer, "Look under the bridge 18000");
  EXPECT_EQ(l10n_load_string(18000, small, sizeof small), 7);
  EXPECT_STREQ(small, "Look un");
  l10n_init("cache", "C:", folder.path().c_str(), "de", dvh_game_version_by_id("en-116"));
  EXPECT_EQ(l10n_load_string(11, buffer, sizeof buffer), 24);
  EXPECT_STREQ(buffer, "Look under the bridge 11");
  EXPECT_EQ(l10n_load_string(1, buffer, sizeof buffer), 45) << "other ids keep the game text";
  l10n_set_hint_source(nullptr);
  EXPECT_EQ(l10n_load_string(11, buffer, sizeof buffer), 8);
}

std::string block_of(uint32_t value, const char *text) {
  char block[256];
  const uint32_t size = dvh_caption_build(1, &value, &text, block, sizeof block);
  return std::string(block, size);
}

void copy_file(const std::string &from, const std::string &to) {
  FILE *in = std::fopen(from.c_str(), "rb");
  ASSERT_NE(in, nullptr) << from;
  FILE *out = std::fopen(to.c_str(), "wb");
  ASSERT_NE(out, nullptr) << to;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) ASSERT_EQ(std::fwrite(chunk, 1, n, out), n);
  std::fclose(in);
  std::fclose(out);
}

// The game's stream pack installed in lower case under "DATA" is scanned through the corrected
// view: its corrected English caption is the one found, the restored sample has no translation,
// and a damaged pack is passed over.
TEST(SessionLanguage, EnglishCaptionScanMapsTheGamesBlocksToTranslations) {
  TempFolder folder;
  ASSERT_EQ(mkdir((folder.path() + "/DATA").c_str(), 0755), 0);
  copy_file(std::string(DVH_SOUND_PACKS_DIR) + "/stream.kva", folder.path() + "/DATA/stream.kva");
  FILE *junk = std::fopen((folder.path() + "/effects.KVA").c_str(), "wb");
  ASSERT_NE(junk, nullptr);
  std::fputs("not a pack", junk);
  std::fclose(junk);
  const std::string hello = block_of(1, "Hello there");
  LogCapture log;
  EXPECT_EQ(l10n_caption_for(hello.data(), uint32_t(hello.size()), nullptr), nullptr) << "before the scan";
  l10n_init("cache", "C:", folder.path().c_str(), "es", dvh_game_version_by_id("es-117"));
  EXPECT_EQ(
      log.count("subtitles: 2 English caption blocks translated, 1 without a translation (English kept)"), 1)
      << log.text();
  EXPECT_EQ(log.count("/effects.KVA is not a readable KVA: its captions stay English"), 1) << log.text();
  struct Case {
    std::string english;
    const char *translated;  // its first line, null when none
  } cases[] = {
      {hello, "Hola"},
      {block_of(2, "The wind."), "El viento fuerte."},
      {block_of(1, "Helo thre"), nullptr},  // the pack's own text, corrected before the game sees it
      {block_of(1, "Restored line."), nullptr},
      {block_of(3, "Hello there"), nullptr},
  };
  for (const Case &c : cases) {
    uint32_t size = 0;
    const void *block = l10n_caption_for(c.english.data(), uint32_t(c.english.size()), &size);
    if (!c.translated) {
      EXPECT_EQ(block, nullptr) << c.english.substr(12);
      continue;
    }
    ASSERT_NE(block, nullptr) << c.translated;
    EXPECT_STREQ(static_cast<const char *>(block) + 12, c.translated);
  }
}

}  // namespace

namespace {

TEST(MenuFiles, WhichPathsAreTheGamesMenuFiles) {
  struct Case {
    const char *path;
    const char *source;  // null when not a menu file
  } cases[] = {
      {"D:\\MENU\\OPTIONS.DDF", "C:\\data\\menu\\OPTIONS.DDF"},
      {"d:\\menu\\controls.ddf", "C:\\data\\menu\\controls.ddf"},
      {"menu\\sound.ddf", "C:\\data\\menu\\sound.ddf"},
      {"DATA\\Menu\\video.Ddf", "C:\\data\\menu\\video.Ddf"},
      {"c:\\data\\menu\\a.ddf", "C:\\data\\menu\\a.ddf"},
      {"D:\\menu\\..\\options.ddf", nullptr},
      {"C:\\data\\menu\\sub\\options.ddf", nullptr},
      {"C:\\data\\menu\\readme.txt", nullptr},
      {"C:\\data\\menu/options.ddf", nullptr},
      {"C:\\data\\menu\\.ddf", nullptr},
      {"C:\\data\\other\\options.ddf", nullptr},
  };
  for (const Case &c : cases) {
    char source[256] = "", name[64] = "";
    const int accepted =
        dvh_menu_ddf_source("C:\\", "D:\\", c.path, source, sizeof source, name, sizeof name);
    EXPECT_EQ(accepted, c.source != nullptr) << c.path;
    if (accepted) {
      EXPECT_STREQ(source, c.source) << c.path;
    }
  }
  char source[256], name[64];
  EXPECT_EQ(dvh_menu_ddf_source("", "D:\\", "menu\\a.ddf", source, sizeof source, name, sizeof name), 0);
}

TEST(MenuFiles, LabelLinesOfKnownControlsAreTranslated) {
  const std::string file =
      "\"Jump\" ; initial text\n"
      "\"Crouch\"\t;  Initial Text here\n"
      "\"Unknown\" ; initial text\n"
      "\"Jump\" ; other words here\n"
      "\"Jump\" ;initial text\n"
      "\"Quality\" ; initial text\n"
      "no quotes";
  const auto lookup = [](void *, uint32_t id) -> const char * {
    return id == 10025 ? "Springen" : id == 10026 ? "Ducken" : id == 10000 ? "Bad \"quote\"" : nullptr;
  };
  char *out = nullptr;
  size_t size = 0;
  ASSERT_EQ(dvh_ddf_translate(file.data(), file.size(), lookup, nullptr, &out, &size), 3);
  EXPECT_EQ(std::string(out, size),
            "\"Springen\" ; initial text\n"
            "\"Ducken\"\t;  Initial Text here\n"
            "\"Unknown\" ; initial text\n"
            "\"Jump\" ; other words here\n"
            "\"Springen\" ;initial text\n"
            "\"Quality\" ; initial text\n"
            "no quotes");
  std::free(out);
  EXPECT_EQ(dvh_ddf_text_id("3D Audio Accel. Enabled"), 10055u);
  EXPECT_EQ(dvh_ddf_text_id("jump"), 0u);
}

std::string g_menu_dir;
int host_path(const char *windows_path, char *out, size_t size) {
  // Names in lower case, as the drives' lookup finds them whatever the case asked.
  std::string name = std::strrchr(windows_path, '\\') + 1;
  for (char &c : name) c = char(std::tolower(uint8_t(c)));
  return std::snprintf(out, size, "%s/%s", g_menu_dir.c_str(), name.c_str()) < int(size);
}

void write_text(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// The game's menu files through the session: a translated copy written once to the cache, a
// file with no translated label never written, and at most 32 names a session.
TEST(MenuFiles, TranslatedCopiesInTheCache) {
  TempFolder folder;
  g_menu_dir = folder.path();
  write_text(folder.path() + "/options.ddf", "\"Brightness\" ; initial text\n");
  write_text(folder.path() + "/english.ddf", "\"Gore\" ; initial text\n");
  LogCapture log;
  l10n_set_host_path_source(host_path);
  l10n_init((folder.path() + "/cache").c_str(), "C:", folder.path().c_str(), "fr",
            dvh_game_version_by_id("en-116"));
  char path[512];
  EXPECT_EQ(l10n_menu_file("D:\\MENU\\OPTIONS.DDF", path, sizeof path), 0) << "French has no label text";
  // German translates the brightness label, not the gore one.
  l10n_init((folder.path() + "/cache").c_str(), "C:", folder.path().c_str(), "de",
            dvh_game_version_by_id("en-116"));
  l10n_set_user_folder("D:\\");
  const std::string copy = folder.path() + "/cache/menu-text/de/OPTIONS.DDF";
  ASSERT_EQ(l10n_menu_file("D:\\MENU\\OPTIONS.DDF", path, sizeof path), 1) << log.text();
  EXPECT_EQ(std::string(path), copy);
  std::string text(256, 0);
  FILE *f = std::fopen(copy.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  EXPECT_EQ(text, "\"Helligkeit\" ; initial text\n");
  EXPECT_EQ(log.count("menu\\OPTIONS.DDF: 1 labels translated (de)"), 1) << log.text();
  EXPECT_EQ(l10n_menu_file("menu\\options.ddf", path, sizeof path), 1) << "remembered without letter case";
  EXPECT_EQ(std::string(path), copy);
  EXPECT_EQ(log.count("labels translated"), 1) << "written once a session";
  EXPECT_EQ(l10n_menu_file("menu\\english.ddf", path, sizeof path), 0);
  EXPECT_NE(access((folder.path() + "/cache/menu-text/de/english.ddf").c_str(), F_OK), 0) << "not written";
  // Later openings answer from the session's record, without reading the file again.
  ASSERT_EQ(std::remove((folder.path() + "/english.ddf").c_str()), 0);
  EXPECT_EQ(l10n_menu_file("MENU\\ENGLISH.DDF", path, sizeof path), 0);
  EXPECT_EQ(log.count("cannot read"), 0) << log.text();
  EXPECT_EQ(l10n_menu_file("menu\\missing.ddf", path, sizeof path), 0);
  EXPECT_EQ(log.count("menu\\missing.ddf: cannot read"), 1) << log.text();
  // 3 names handled; 29 more fill the session's records and the 33rd is not translated.
  for (int i = 0; i < 29; ++i)
    EXPECT_EQ(l10n_menu_file(("menu\\m" + std::to_string(i) + ".ddf").c_str(), path, sizeof path), 0);
  write_text(folder.path() + "/late.ddf", "\"Brightness\" ; initial text\n");
  EXPECT_EQ(l10n_menu_file("menu\\late.ddf", path, sizeof path), 0);
  EXPECT_EQ(log.count("menu\\late.ddf"), 0) << log.text();
  EXPECT_EQ(l10n_menu_file("menu\\options.ddf", path, sizeof path), 1);
  l10n_set_host_path_source(nullptr);
}

}  // namespace
