// Video subtitles: the built-in timelines, the session, the layout arithmetic and the host layer
// with a fixture interface table, synthetic timelines and frames.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dvh_temp_folder.h"
#include "lx_log.h"
#include "lx_vsub.h"

namespace {

// The fixture interface table.
const std::map<std::string, std::string> k_table = {
    {"Video::Hello there", "Hola"},
    {"Video::A much longer line that the layer has to wrap over two rows of the video",
     "Una línea mucho más larga que la capa tiene que partir en dos filas del vídeo"},
};
// The key includes the "Video::" prefix. The pointer leads into k_table, which lives as long as
// the program, and null tells the layer that there is no translation.
const char *lookup(const char *key) {
  auto it = k_table.find(key);
  return it == k_table.end() ? nullptr : it->second.c_str();
}

// The gaps, such as frames 21 to 29, let a test step out of a cue. The second line has no row in
// k_table on purpose, and the third is too long for one row of a 320-wide video.
const dvs_cue k_cues[] = {
    {10, 20, "Video::Hello there"},
    {30, 40, "Video::Not translated"},
    {50, 90, "Video::A much longer line that the layer has to wrap over two rows of the video"},
};
// It has no fingerprints, so the tests hand it straight to lx_vsub_begin_timeline instead of
// having it found by size and digest.
const dvs_timeline k_timeline = {"test.smk", 100, k_cues, 3, nullptr, 0};

TEST(VsubTimelines, TheTwelveBuiltInRows) {
  ASSERT_EQ(dvs_timeline_count, 12);
  const struct {
    const char *video;
    uint32_t frames, cues;
    const char *edition;
    uint64_t size;
  } rows[] = {
      {"kelvointro.smk", 1585, 16, "en-116", 29473692}, {"kelvointro.smk", 1585, 16, "ru-116", 27176048},
      {"kelvointro.smk", 1585, 16, "es-117", 29403480}, {"kelvointro.smk", 1585, 16, "ptbr-117", 29453916},
      {"newgame.smk", 1085, 9, "en-116", 15502788},     {"newgame.smk", 1085, 9, "ru-116", 13974292},
      {"newgame.smk", 1085, 9, "es-117", 15510172},     {"newgame.smk", 1085, 9, "ptbr-117", 15496048},
      {"win.smk", 606, 7, "en-116", 13227104},          {"win.smk", 606, 7, "ru-116", 12286452},
      {"win.smk", 606, 7, "es-117", 13247472},          {"win.smk", 606, 7, "ptbr-117", 13274428},
  };
  for (int i = 0; i < 12; i++) {
    const dvs_timeline &t = dvs_timelines[i];
    EXPECT_STREQ(t.video, rows[i].video) << i;
    EXPECT_EQ(t.frames, rows[i].frames) << i;
    ASSERT_EQ(t.cue_count, rows[i].cues) << i;
    ASSERT_EQ(t.fingerprint_count, 1u) << i;
    EXPECT_STREQ(t.fingerprints[0].edition, rows[i].edition) << i;
    EXPECT_EQ(t.fingerprints[0].size, rows[i].size) << i;
    // The rows come in groups of four editions per video, and integer division finds the first of
    // the group: row 6 gives 6 / 4 * 4 = 4.
    const dvs_timeline &first = dvs_timelines[i / 4 * 4];
    for (uint32_t c = 0; c < t.cue_count; c++) {
      EXPECT_STREQ(t.cues[c].key, first.cues[c].key) << i;
      // Both ends of a cue are inclusive. Cues must be in order without sharing a frame, and
      // because frames count from 0 the last one must stay below the frame count.
      EXPECT_LE(t.cues[c].first, t.cues[c].last) << i << " cue " << c;
      if (c) {
        EXPECT_GT(t.cues[c].first, t.cues[c - 1].last) << i << " cue " << c;
      }
      EXPECT_LT(t.cues[c].last, t.frames) << i;
    }
  }
  // Names match in any letter case, and of the four rows sharing a name the first is returned.
  EXPECT_EQ(dvs_timeline_named("KelvoIntro.SMK"), &dvs_timelines[0]);
  EXPECT_EQ(dvs_timeline_named("win.smk"), &dvs_timelines[8]);
  EXPECT_EQ(dvs_timeline_named("other.smk"), nullptr);
}

TEST(VsubTimelines, CuesOfFramesAndTheForwardOnlySession) {
  const dvs_timeline *row0 = &dvs_timelines[0];
  const struct {
    // Cue 0 covers frames 0 to 82 and cue 1 starts at 89, so 83 and 88 are the edges of the gap
    // between them. -1 means no cue.
    int32_t frame, cue;
  } cases[] = {{0, 0}, {82, 0}, {83, -1}, {88, -1}, {89, 1}, {1139, 15}, {1140, -1}, {-1, -1}};
  for (const auto &c : cases) EXPECT_EQ(dvs_cue_at(row0, c.frame), c.cue) << c.frame;
  EXPECT_EQ(dvs_cue_at(nullptr, 5), -1);

  dvs_session s;
  ASSERT_EQ(dvs_session_begin(&s, row0), 1);
  EXPECT_EQ(dvs_session_cue(&s, 100), 1);
  EXPECT_EQ(dvs_session_cue(&s, 101), 1);
  EXPECT_EQ(dvs_session_cue(&s, 99), -1);   // went back: stopped
  EXPECT_EQ(dvs_session_cue(&s, 130), -1);  // for good
  // Only a new begin clears the stopped state.
  ASSERT_EQ(dvs_session_begin(&s, row0), 1);
  EXPECT_EQ(dvs_session_cue(&s, 130), 2);
  // Beginning with no timeline fails and also drops the old one: frame 130 gave cue 2 just before
  // and now gives none.
  EXPECT_EQ(dvs_session_begin(&s, nullptr), 0);
  EXPECT_EQ(dvs_session_cue(&s, 130), -1);

  // Starts out non-null, so the null checked below must have been written by dvs_select. It
  // returns 1 when subtitles are off, 2 when no timeline has that name or there is no name, and 3
  // when the name is known but no fingerprint matches.
  const dvs_timeline *found = &k_timeline;
  EXPECT_EQ(dvs_select(0, "win.smk", 13227104, "", &found), 1);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(dvs_select(1, "other.smk", 1, "00", &found), 2);
  EXPECT_EQ(dvs_select(1, nullptr, 1, "00", &found), 2);
  const std::string zeros(64, '0');
  // The size is that of the en-116 row, so a matching size alone is not enough.
  EXPECT_EQ(dvs_select(1, "WIN.SMK", 13227104, zeros.c_str(), &found), 3);
  // A table with a fingerprint: found by size and digest in any letter case.
  const dvs_fingerprint print = {"xx", 77, "ABCDEF"};
  const dvs_timeline table[] = {{"a.smk", 1, k_cues, 1, &print, 1}};
  EXPECT_EQ(dvs_timeline_find(table, 1, "A.smk", 77, "abcdef"), &table[0]);
  EXPECT_EQ(dvs_timeline_find(table, 1, "A.smk", 78, "abcdef"), nullptr);
  EXPECT_EQ(dvs_timeline_find(table, 0, "A.smk", 77, "abcdef"), nullptr);
}

TEST(VsubLayout, SizesPlacesAndOutlines) {
  EXPECT_EQ(dvs_font_px({0, 0, 640, 480}), 25);
  EXPECT_EQ(dvs_outline_px(25), 2);
  EXPECT_EQ(dvs_font_px({0, 0, 320, 200}), 12);
  EXPECT_EQ(dvs_outline_px(12), 1);
  EXPECT_EQ(dvs_max_line_width({0, 0, 640, 480}, 640), 563);  // 88 % of 640
  // A 600-wide frame leaves a margin of 24 on both sides, 600 - 48 = 552, which is tighter than
  // the 563 above.
  EXPECT_EQ(dvs_max_line_width({0, 0, 640, 480}, 600), 552);  // the frame's margins
  int32_t x, y;
  dvs_place(640, 480, {0, 0, 640, 480}, 200, 40, &x, &y);
  // Centred: (640 - 200) / 2.
  EXPECT_EQ(x, 220);
  EXPECT_EQ(y, 480 - 24 - 40);  // the video's bottom twentieth
  // Centring on a video that begins at 600 would run the line past the right edge of the frame.
  dvs_place(640, 480, {600, 0, 640, 480}, 200, 40, &x, &y);
  EXPECT_EQ(x, 640 - 25 - 200);  // pulled in from the right margin

  // A single covered pixel: full outline strength within the outline, none far away.
  std::vector<uint8_t> cov(9 * 9, 0);
  // Row 4, column 4: the middle of the 9x9 square, so that the corner at index 0 is well beyond an
  // outline of 1.
  cov[4 * 9 + 4] = 255;
  std::vector<uint16_t> d(81);
  std::vector<uint32_t> bmp(81);
  dvs_outline(cov.data(), 9, 9, 1, d.data(), bmp.data());
  EXPECT_EQ(bmp[4 * 9 + 4], 0xFFFFFFFFu);
  EXPECT_EQ(bmp[4 * 9 + 5], 235u << 24);  // 3 units away: black at 235/255
  EXPECT_EQ(bmp[0], 0u);
  // Blending: transparent keeps, opaque replaces, partial mixes.
  uint32_t dst[3] = {0x00204080, 0x00204080, 0x00204080};
  // The top byte is the alpha. The last pixel is black at 128, which leaves 127/255 of the target:
  // 0x80 becomes 63.7, rounded to 0x40.
  const uint32_t src[3] = {0x00000000, 0xFFFFFFFF, 0x80000000};
  dvs_blend(dst, 3, 3, 1, src, 3, 1, 0, 0);
  EXPECT_EQ(dst[0], 0x00204080u);
  EXPECT_EQ(dst[1], 0xFFFFFFFFu);
  EXPECT_EQ(dst[2], 0x80102040u);  // alpha too: 128 + 0
}

// A fixed width per character lets the expected breaks be counted by hand: a width of 100 holds
// ten characters.
int32_t ten_per_char(void *, const char *, int32_t length) {
  return 10 * length;
}

// dvs_wrap returns positions and lengths within text, which are turned into strings here for
// comparison.
std::vector<std::string> wrap(const char *text, int32_t width) {
  dvs_line lines[DVS_MAX_LINES];
  const int32_t n = dvs_wrap(text, width, ten_per_char, nullptr, lines);
  std::vector<std::string> out;
  for (int32_t i = 0; i < n; i++) out.emplace_back(text + lines[i].start, size_t(lines[i].length));
  return out;
}

// The 13 characters of "aaaa bb cc dd" need 130. Breaking after "bb" gives 70 and 50, more even
// than 100 and 20. At width 30 a pair such as "aa bb" needs 50, so words stand alone until the
// fourth line takes the rest.
TEST(VsubLayout, WrapsBalancedThenGreedyIntoFourLines) {
  using L = std::vector<std::string>;
  EXPECT_EQ(wrap("", 100), L{});
  EXPECT_EQ(wrap("  short  ", 100), L{"short"});
  // The balanced break, not the last space that fits ("aaaa bb cc" / "dd").
  EXPECT_EQ(wrap("aaaa bb cc dd", 100), (L{"aaaa bb", "cc dd"}));
  // No balanced break fits: greedy lines, the fourth holding the rest however wide.
  EXPECT_EQ(wrap("aa bb cc dd ee ff", 30), (L{"aa", "bb", "cc", "dd ee ff"}));
  EXPECT_EQ(wrap("aaaaaaaa bb", 30), (L{"aaaaaaaa", "bb"}));  // a word wider than the line
  // Nothing fits a negative width, yet wrapping must still end with one word per line.
  EXPECT_EQ(wrap("aa bb cc", -1), (L{"aa", "bb", "cc"}));
}

TEST(VsubLayer, TextsComeFromTheInterfaceTableOrStayEnglish) {
  lx_vsub_set_text_lookup(lookup);
  ASSERT_EQ(lx_vsub_begin_timeline(0x1000, &k_timeline), 1);
  EXPECT_STREQ(lx_vsub_text(0), "Hola");
  // The key itself is the fallback text, shown without its "Video::" prefix.
  EXPECT_STREQ(lx_vsub_text(1), "Not translated");
  // There are three cues, so 3 is the first index out of range.
  EXPECT_EQ(lx_vsub_text(3), nullptr);
  EXPECT_EQ(lx_vsub_text(-1), nullptr);
  // Beginning a timeline shows nothing until a frame of its record arrives.
  EXPECT_EQ(lx_vsub_cue(), -1);
  lx_vsub_frame(0x2000, 15, 0, 0, 320, 200);  // another record: ignored
  EXPECT_EQ(lx_vsub_cue(), -1);
  lx_vsub_frame(0x1000, 15, 0, 0, 320, 200);
  EXPECT_EQ(lx_vsub_cue(), 0);
  lx_vsub_frame(0x1000, 25, 0, 0, 320, 200);
  EXPECT_EQ(lx_vsub_cue(), -1);
  lx_vsub_closed(0x1000);
  EXPECT_EQ(lx_vsub_text(0), nullptr);
  // The lookup belongs to the whole layer, so it is removed before other tests run.
  lx_vsub_set_text_lookup(nullptr);
}

TEST(VsubLayer, ComposesA16BitFrameInto32Bit) {
  lx_vsub_set_text_lookup(lookup);
  std::vector<uint16_t> pixels(320 * 200, 0xF800);  // red
  // The pitch is in bytes, 320 pixels of 2 bytes each. The 7 is the generation, which must reach
  // the composed frame.
  const lx_frame_t frame = {pixels.data(), 320, 200, 640, 0, 7};
  lx_frame_t out{};
  ASSERT_EQ(lx_vsub_begin_timeline(0x1000, &k_timeline), 1);
  // A result of 0 means that nothing was composed.
  EXPECT_EQ(lx_vsub_compose(&frame, &out), 0);  // no cue yet
  lx_vsub_frame(0x1000, 12, 0, 0, 320, 200);
  ASSERT_EQ(lx_vsub_compose(&frame, &out), 1);
  EXPECT_EQ(out.xrgb, 1);
  EXPECT_EQ(out.pitch, 320 * 4);
  EXPECT_EQ(out.generation, 7u);
  const uint32_t *p = static_cast<const uint32_t *>(out.pixels);
  // Red 31 of 31 in RGB565 must widen to the full 0xFF.
  EXPECT_EQ(p[0], 0x00FF0000u);  // widened where nothing is drawn
  int white = 0, dark = 0;
  for (int y = 150; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      // The green byte is tested because the red background has none, so only text can raise it.
      white += ((p[y * 320 + x] >> 8) & 0xFF) > 0xC0;  // white text on red
      // Background red is 0xFF0000, so a value below 0x200000 can only come from the dark outline.
      dark += (p[y * 320 + x] & 0xFFFFFF) < 0x200000;
    }
  EXPECT_GT(white, 20);
  EXPECT_GT(dark, 20);
  lx_vsub_reset();
  EXPECT_EQ(lx_vsub_compose(&frame, &out), 0);
  lx_vsub_set_text_lookup(nullptr);
}

TEST(VsubLayer, AnUnknownReplacementVideoIsLoggedAndPlaysWithoutSubtitles) {
  TempFolder dir;
  const std::string log = dir.path() + "/run.log";
  ASSERT_EQ(lx_log_open(nullptr, log.c_str()), 1);
  lx_log_quiet(1);
  // A thousand bytes match no built-in fingerprint size, which makes a file with a known name an
  // unknown replacement.
  std::vector<uint8_t> bytes(1000, 0x5A);
  smk_memory_t memory = {bytes.data(), uint32_t(bytes.size())};
  smk_source_t source;
  smk_memory_source(&source, &memory);
  lx_vsub_set_enabled(1);
  // The name has to be taken from a full path with backslashes and matched regardless of case.
  lx_vsub_opened(0x1000, "C:\\DATA\\VIDEO\\KELVOINTRO.SMK", &source);
  EXPECT_EQ(lx_vsub_text(0), nullptr);
  lx_vsub_opened(0x1000, "other.smk", &source);  // no timeline of that name: silent
  lx_vsub_set_enabled(0);
  lx_vsub_opened(0x1000, "win.smk", &source);  // disabled: silent
  lx_vsub_set_enabled(1);
  // The log is closed before it is read back, so that all its lines are in the file.
  lx_log_close();
  lx_log_quiet(0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  EXPECT_NE(all.find("[Linux video-subtitles] C:\\DATA\\VIDEO\\KELVOINTRO.SMK: unknown replacement video, "
                     "subtitles skipped"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("other.smk"), std::string::npos) << all;
  EXPECT_EQ(all.find("win.smk"), std::string::npos) << all;
}

}  // namespace
