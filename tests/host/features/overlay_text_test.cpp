// The hint text state over the game's list of on-screen texts.
#include "overlay_text.h"

#include <vector>

#include "fixes_fixture.h"

namespace fixes_test {
namespace {

// Feeds planted guest records to the overlay code and checks its two answers, hint and hides, then
// the parser that splits one text blob into lines. The state tests write a screen record and a
// list of texts into guest memory and ask again after each change. The blob test calls the parser
// directly and damages one header or line field at a time.
class OverlayText : public FixesFixture {
 protected:
  void texts(const std::vector<rec::Text> &list) {
    rec::text_list(dvh_gva[FIXES_SLOT_TEXTS], base + 0xC100, base + 0x40000, list.data(),
                   uint32_t(list.size()));
  }
  // Both start at 7, a value no case expects, so an answer that is never written fails the
  // comparison.
  std::pair<int, int> state_now() {
    int hint = 7, hides = 7;
    overlay_text_state(&hint, &hides);
    return {hint, hides};
  }
};

TEST_F(OverlayText, HintAndTextsOverTheDisplay) {
  rec::screen(dvh_gva[FIXES_SLOT_SCREEN], base + 0xB100, 480, 100);
  const struct {
    const char *what;
    std::vector<rec::Text> list;
    int hint, hides;
  } cases[] = {
      {"no texts", {}, 0, 0},
      {"the hint", {{0x4A50, 0, 1, 400}}, 1, 0},
      {"a hidden hint", {{0x4A50, 0x400, 1, 400}}, 0, 0},
      {"a text near the top", {{7, 0, 2, 200}}, 0, 1},  // 100 below the top, under 0.3 x 480
      {"a text lower down", {{7, 0, 2, 300}}, 0, 0},
      {"the text of its own kind", {{0x4A51, 0, 1, 450}}, 0, 1},
      {"id 2 near the top", {{2, 0, 1, 110}}, 0, 0},
      {"a blob of 33 lines is ignored", {{7, 0, 33, 110}}, 0, 0},
      {"32 lines are read", {{7, 0, 32, 110}}, 0, 1},
      {"a text without lines", {{7, 0, 0, 110}}, 0, 0},
      {"the hint after others", {{7, 0, 1, 300}, {9, 0x400, 1, 110}, {0x4A50, 0, 1, 0}}, 1, 0},
  };
  // With top 100 and height 480 the limit is 0.3 x 480 = 144: y 200 lies 100 below the top and
  // hides, y 300 lies 200 below and does not. 0x4A51 hides even at 450.
  for (const auto &c : cases) {
    texts(c.list);
    const auto [hint, hides] = state_now();
    EXPECT_EQ(hint, c.hint) << c.what;
    EXPECT_EQ(hides, c.hides) << c.what;
  }
}

TEST_F(OverlayText, AnUnreadableScreenCountsEveryTextAsOverTheDisplay) {
  texts({{7, 0, 1, 5000}});
  rec::screen(dvh_gva[FIXES_SLOT_SCREEN], base + 0xB100, 480, 0);
  EXPECT_EQ(state_now().second, 0);
  vz_wr32(dvh_gva[FIXES_SLOT_SCREEN], 0x10);  // no readable screen record
  EXPECT_EQ(state_now().second, 1) << "height 0x40000000 and top 0";
  texts({{2, 0, 1, 5000}});
  EXPECT_EQ(state_now().second, 0) << "id 2 is kind 0 still";
  // No readable text system: both answers 0.
  vz_wr32(dvh_gva[FIXES_SLOT_TEXTS], 0x10);
  EXPECT_EQ(state_now(), std::make_pair(0, 0));
}

TEST_F(OverlayText, BlobLines) {
  const uint32_t blob = base + 0x50000;
  overlay_line_t lines[32];
  const uint32_t size = rec::text_blob(blob, 3, 77);
  ASSERT_EQ(overlay_blob_lines(blob, lines, 32), 3);
  EXPECT_EQ(lines[2].y, 77u);
  EXPECT_EQ(lines[2].length, 4u);
  char text[8];
  ASSERT_EQ(guest_read_string(lines[2].text, text, sizeof text), 1);
  EXPECT_STREQ(text, "hint");
  // Three lines into room for two gives -1, not the first two lines.
  EXPECT_EQ(overlay_blob_lines(blob, lines, 2), -1) << "more lines than room";
  EXPECT_EQ(overlay_blob_lines(0, lines, 32), -1);
  vz_wr32(blob, size - 1);  // the last line passes the blob's end
  EXPECT_EQ(overlay_blob_lines(blob, lines, 32), -1);
  vz_wr32(blob, 8193);
  EXPECT_EQ(overlay_blob_lines(blob, lines, 32), -1);
  vz_wr32(blob, 7);
  EXPECT_EQ(overlay_blob_lines(blob, lines, 32), -1);
  // The true size goes back first, so the next refusal can only come from the length.
  vz_wr32(blob, size);
  vz_wr32(blob + 8 + 8, 0x80000000u);  // a negative length
  EXPECT_EQ(overlay_blob_lines(blob, lines, 32), -1);
  EXPECT_EQ(overlay_blob_lines(0x10, lines, 32), -1) << "unreadable";
}

}  // namespace
}  // namespace fixes_test
