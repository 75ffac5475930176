/*
 * Checks how prompts in game text become key or control names for the device in use, and how the
 * controls card is sized and placed. The prompt tests build a style from a device, default
 * settings and the default keyboard map, then render short texts through it or ask for single
 * commands, cards and guide rows. The layout tests need no text or font: they pass made-up widths
 * and compare the resulting positions. The fit test supplies widths through a callback, so the
 * search can ask again for each em it tries.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "dvh_card_layout.h"
#include "dvh_prompt.h"

namespace {

// Holds the settings and the map together with the style that points at them. The pointers lead
// into this very object, so a copy would still refer to the original; use it in place and keep it
// alive as long as its style is in use.
struct Style {
  dvh_gamepad_settings_t settings;
  dvh_keymap_t map;
  dvh_prompt_style_t style;
  explicit Style(int pad, int family = DVH_PAD_XBOX) {
    dvh_gamepad_defaults(&settings);
    dvh_keymap_default(&map);
    style = {pad, family, &settings, map.pairs, DVH_KEYMAP_PAIRS};
  }
};

// The render with each token as [label].
std::string plain(const char *text, const dvh_prompt_style_t &style) {
  // A negative result becomes the text "(-1)", so the tables can expect a refusal in the same
  // column as a rendered text.
  char out[1024];
  return dvh_prompt_text_plain(text, &style, out, sizeof out) < 0 ? std::string("(-1)") : std::string(out);
}

TEST(Prompt, ForCommand) {
  Style s(1);
  dvh_prompt_t p;
  ASSERT_EQ(dvh_prompt_for_command(0x2000000, 1, &s.settings, nullptr, 0, &p), 1);
  EXPECT_EQ(p.control, 17u);
  EXPECT_EQ(p.direction, 1u);
  EXPECT_EQ(p.push, 1u) << "walk: gently";
  EXPECT_EQ(dvh_prompt_for_command(0x200, 1, &s.settings, nullptr, 0, &p), 0) << "no pad control for replay";
  // Command 0x2 first looks at binding 1. With that set to none, binding 2 answers, which holds
  // control 7 by default.
  s.settings.bindings[1] = DVH_PAD_CONTROL_NONE;
  ASSERT_EQ(dvh_prompt_for_command(0x2, 1, &s.settings, nullptr, 0, &p), 1);
  EXPECT_EQ(p.control, 7u) << "crouch falls back on the toggle's control";
  EXPECT_EQ(dvh_prompt_for_command(0x1, 1, nullptr, nullptr, 0, &p), 0);
  // For the keyboard the pairs alone are enough and the settings may be null. For a pad, as in the
  // line before, null settings mean no prompt.
  ASSERT_EQ(dvh_prompt_for_command(0x400, 0, nullptr, s.map.pairs, 15, &p), 1);
  EXPECT_EQ(p.key, 0x46u);
  EXPECT_EQ(p.pad, 0u);
}

// Tokens are matched exactly, so unknown and lower-case ones stay in the text as written. Key
// names in plain wording are replaced too, and for a pad the phrase around them may change: "Press
// 'W'" becomes "Push" and "all the way". The PAD tokens name a pad control even when the keyboard
// is in use. A text in which nothing is replaced is refused rather than copied.
TEST(Prompt, TokensByDevice) {
  struct Case {
    int pad, family;
    const char *text, *want;
  } cases[] = {
      {0, 0, "<MOVE> to walk", "[WASD] to walk"},
      {1, 0, "<MOVE> to walk", "[Left stick] to walk"},
      {0, 0, "<HAND> + <LOOK>", "[Mouse Left] + [Mouse movement]"},
      {1, 1, "<JUMP> <USE>", "[Cross] [R2]"},
      {1, 3, "<JUMP>", "[B]"},
      {0, 0, "<PAUSE> <CONTROLS> <HINT> <KEY_F10>", "[Esc] [F2] [F1] [F10]"},
      {1, 0, "<PAUSE> <CONTROLS> <HINT> <OBJECTIVES> <SHOW_OBJECTIVE>",
       "[Menu] [View] [D-pad left] [D-pad right] [D-pad down]"},
      {0, 0, "<PAD_L3> + <PAD_R3>", "[Left stick click (LS)] + [Right stick click (RS)]"},
      {1, 0, "<REPLAY>", "[Unbound]"},
      {0, 0, "<FOO> and <jump> stay, <JUMP> goes", "<FOO> and <jump> stay, [Q] goes"},
      {0, 0, "Press 'W' to run", "Press [W] to run"},
      {1, 0, "Press 'W' to run", "Push [Left stick] all the way to run"},
      {1, 0, "hold shift + left mouse button", "hold [Left trigger (LT)] + [Left bumper (LB)]"},
      {0, 0, "move the mouse", "(-1)"},  // kept for the keyboard: no token
      {1, 0, "'R'", "(-1)"},
      {0, 0, "plain text", "(-1)"},
  };
  for (const Case &c : cases) {
    Style s(c.pad, c.family);
    EXPECT_EQ(plain(c.text, s.style), c.want) << c.text << " pad " << c.pad;
  }
}

// The four move keys are joined in the order run, left, walk, right. A label longer than one
// character gets a blank before it unless it comes first: Up, Left, S, D gives "Up LeftSD", and W,
// A, Down, D gives "WA DownD".
TEST(Prompt, MoveLabelsAndUnbound) {
  Style s(0);
  s.map.pairs[10].key = 0x26;  // run on Up
  s.map.pairs[13].key = 0x25;  // left on Left
  EXPECT_EQ(plain("<MOVE>", s.style), "[Up LeftSD]");
  // Run and left go back to W and A, so Down is the only long label in the next check.
  s.map.pairs[10].key = 0x57;
  s.map.pairs[13].key = 0x41;
  s.map.pairs[11].key = 0x28;  // walk on Down
  EXPECT_EQ(plain("<MOVE>", s.style), "[WA DownD]") << "a single character never gets a blank";
  Style p(1);
  p.settings.bindings[4] = 13;  // hand on d-pad left
  // The hint normally sits on d-pad left. Once an action is bound to that control the action wins,
  // and the hint is shown as unbound.
  EXPECT_EQ(plain("<HINT>", p.style), "[Unbound]");
  p.settings.bindings[0] = DVH_PAD_CONTROL_NONE;
  EXPECT_EQ(plain("<JUMP>", p.style), "[Unbound]");
  dvh_prompt_style_t none = {1, 0, nullptr, nullptr, 0};
  // Missing settings still give a rendered text with "Unbound" in it, not a refusal.
  EXPECT_EQ(plain("<JUMP>", none), "[Unbound]");
}

TEST(Prompt, RenderLimits) {
  Style s(0);
  char out[64];
  dvh_prompt_token_t tokens[2];
  // The result is the number of tokens. Each one leaves a marker byte in the text and its details
  // in the array, in reading order, so the second entry describes USE, the space key.
  EXPECT_EQ(dvh_prompt_text_render("<JUMP><USE>", &s.style, out, sizeof out, tokens, 2), 2);
  EXPECT_EQ((uint8_t)out[0], 0x7F);
  EXPECT_EQ(tokens[1].key, 0x20u);
  EXPECT_EQ(dvh_prompt_text_render("<JUMP><USE><GRAB>", &s.style, out, sizeof out, tokens, 2), -1)
      << "token array full";
  // Output that does not fit is refused, never cut short. One byte has room only for the
  // terminator.
  EXPECT_EQ(dvh_prompt_text_render("<JUMP>", &s.style, out, 1, tokens, 2), -1);
  EXPECT_EQ(dvh_prompt_text_render("", &s.style, out, sizeof out, tokens, 2), -1);
  EXPECT_EQ(dvh_prompt_text_render("<JUMP>", nullptr, out, sizeof out, tokens, 2), -1);
  // The card as a template overflows a small buffer.
  EXPECT_EQ(dvh_prompt_text_render("<CARD>", &s.style, out, sizeof out, tokens, 2), -1);
  char big[2048];
  dvh_prompt_token_t many[64];
  // The single token stands for the whole card, so it expands to 31 tokens and needs large buffers
  // for both text and tokens.
  EXPECT_EQ(dvh_prompt_text_render("<CARD>", &s.style, big, sizeof big, many, 64), 31);
}

TEST(Prompt, CardsAndPanels) {
  EXPECT_EQ(dvh_prompt_card(0)->row_count, 24);
  EXPECT_EQ(dvh_prompt_card(1)->split, 9);
  EXPECT_STREQ(dvh_prompt_hint_card(1)->title, "<CONTROLS> View Controls");
  const char *card = dvh_prompt_controls_card(1);
  // The 44 is the length of the expected start, 20 + 12 + 12 characters with each line's carriage
  // return, so the rest of the card is not compared.
  EXPECT_EQ(strncmp(card, "<CONTROLS> Controls\r<MOVE> Move\r<LOOK> Look\r", 44), 0) << card;
  // Compares the two pointers, not the text: the second call has to return the same buffer.
  EXPECT_EQ(dvh_prompt_controls_card(1), card) << "built once";
  EXPECT_EQ(dvh_prompt_panel_kind("<CARD>"), 1);
  EXPECT_EQ(dvh_prompt_panel_kind("<CONTROLS> View Controls"), 2);
  // The kind is decided by the whole text, so one trailing blank makes it an ordinary text. The
  // check for prompts below searches inside the text instead.
  EXPECT_EQ(dvh_prompt_panel_kind("<CARD> "), 0);
  EXPECT_EQ(dvh_prompt_panel_kind(nullptr), 0);
  EXPECT_EQ(dvh_prompt_text_has_prompts("see the space bar"), 1);
  EXPECT_EQ(dvh_prompt_text_has_prompts("a <CARD> here"), 1);
  EXPECT_EQ(dvh_prompt_text_has_prompts("<THROW>"), 1);
  EXPECT_EQ(dvh_prompt_text_has_prompts("<throw>"), 0);
  EXPECT_EQ(dvh_prompt_text_has_prompts(nullptr), 0);
}

TEST(Prompt, Guide) {
  Style k(0), p(1);
  dvh_guide_row_t rows[32];
  EXPECT_EQ(dvh_controls_guide(&k.style, rows, 32), 20);
  EXPECT_STREQ(rows[13].text, "Mouse Left + Mouse movement");
  EXPECT_STREQ(rows[13].description, "Move the arm");
  // The capacity limits both the rows written and the count returned: the pad guide has 15 rows,
  // but 5 are reported here. These rows replace the keyboard rows from before.
  EXPECT_EQ(dvh_controls_guide(&p.style, rows, 5), 5);
  EXPECT_STREQ(rows[0].text, "Left stick");
  EXPECT_EQ(dvh_controls_guide(&p.style, rows, 32), 15);
  EXPECT_STREQ(rows[12].text, "Left bumper (LB) + Right bumper (RB) + Left trigger (LT)");
  EXPECT_STREQ(rows[12].description, "Straighten the hand");
}

// Both kinds of line end are removed, an empty line is returned as an empty string, and null comes
// only when the text is used up. Each line is allocated for the caller, who has to free it.
TEST(Prompt, NextLine) {
  const char text[] = "one\r\ntwo\n\nlast";
  // The end excludes the terminator that sizeof counts, so it does not become part of the last
  // line.
  const char *cursor = text, *end = text + sizeof text - 1;
  const char *want[] = {"one", "two", "", "last"};
  for (const char *w : want) {
    char *line = next_line(&cursor, end);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, w);
    free(line);
  }
  EXPECT_EQ(next_line(&cursor, end), nullptr);
}

// ---- Layout -------------------------------------------------------------------------------

TEST(CardLayout, LineHeightsAndArea) {
  // These heights equal em * 13 / 10 in whole numbers: 9 gives 117 / 10 = 11.
  EXPECT_EQ(dvh_card_line_h(9), 11);
  EXPECT_EQ(dvh_card_line_h(10), 13);
  EXPECT_EQ(dvh_card_line_h(40), 52);
  dvh_card_widths_t w{};
  w.title = 10;
  int32_t width, height;
  // With no rows the card is just one em high, although a title width is set; the first row brings
  // the height from 8 to 20.
  dvh_card_size(&w, 8, 1, &width, &height);
  EXPECT_EQ(height, 8);
  w.rows = 1;
  dvh_card_size(&w, 8, 1, &width, &height);
  EXPECT_EQ(height, 8 + 12) << "title band at em 8";
  dvh_card_size(&w, 9, 1, &width, &height);
  EXPECT_EQ(height, 9 + 14) << "title band at em 9";
  dvh_card_area_t a;
  int32_t em;
  dvh_card_area(0, 0, 640, 480, 18, 30, &a, &em);
  EXPECT_EQ(a.x0, 25);
  EXPECT_EQ(a.x1, 615);
  EXPECT_EQ(a.y0, 30);
  EXPECT_EQ(a.y1, 436);
  EXPECT_EQ(em, 18);
  EXPECT_EQ(dvh_card_band_floor(18), 30);
  dvh_card_area(0, 0, 200, 60, 18, 30, &a, &em);
  EXPECT_EQ(a.x0, 8);
  EXPECT_EQ(a.y1, 52) << "too short: ends 8 above the bottom";
}

// Two columns are used only if they are asked for and the split leaves rows on both sides. Of 13
// rows, a split at 12 puts row 12 alone in the second column, while splits at 0 and 13 fall back
// to one column.
TEST(CardLayout, ColumnsSplit) {
  dvh_card_widths_t w{};
  w.rows = 13;
  for (int i = 0; i < 13; ++i) {
    w.keys[i] = 20 + i;
    w.labels[i] = 50;
  }
  struct Case {
    int32_t split, columns, col2_rows;
  } cases[] = {{12, 2, 1}, {0, 2, 0}, {13, 2, 0}, {12, 1, 0}};
  for (const Case &c : cases) {
    w.split = c.split;
    dvh_card_layout_t l;
    ASSERT_EQ(dvh_card_place(&w, 10, c.columns, 0, 0, 2000, 2000, &l), 1);
    EXPECT_EQ(l.columns, c.col2_rows ? 2 : 1) << "split " << c.split;
    if (c.col2_rows) {
      EXPECT_EQ(l.y[12], l.y[0]) << "row 12 heads the second column";
      EXPECT_GT(l.key_x[12], l.label_x[0]);
    } else {
      EXPECT_EQ(l.y[12], l.y[0] + 12 * l.line_h);
    }
    // Keys are right-aligned against the column's widest keys.
    EXPECT_EQ(l.key_x[0] + w.keys[0], l.key_x[1] + w.keys[1]);
    // Key widths differ from row to row (20, 21 and so on), yet all end at the same x. The labels
    // start half an em after that: 10 / 2 = 5.
    EXPECT_EQ(l.label_x[0] - (l.key_x[0] + w.keys[0]), 5) << "gap em / 2";
  }
  dvh_card_layout_t l;
  EXPECT_EQ(dvh_card_place(&w, 0, 1, 0, 0, 100, 100, &l), 0);
  w.rows = 25;
  EXPECT_EQ(dvh_card_place(&w, 10, 1, 0, 0, 100, 100, &l), 0);
}

// A card whose widths grow with the em, as text does.
struct Measure {
  // The default of -1 matches no em the tests ask for, so measuring fails only where a test sets
  // fail_at.
  int32_t rows = 20, calls = 0, fail_at = -1;
  int32_t last = 0;
  static int32_t fn(void *user, int32_t em, dvh_card_widths_t *w) {
    Measure *m = static_cast<Measure *>(user);
    ++m->calls;
    m->last = em;
    // A zero return reports that measuring failed and leaves the widths untouched. The fit passes
    // this on as -1, which differs from 0 for a card that does not fit.
    if (em == m->fail_at) return 0;
    memset(w, 0, sizeof *w);
    w->rows = m->rows;
    w->split = m->rows / 2;
    w->title = 5 * em;
    for (int i = 0; i < m->rows; ++i) {
      w->keys[i] = 3 * em;
      w->labels[i] = 6 * em;
    }
    return 1;
  }
};

TEST(CardLayout, FitShrinksAndGrows) {
  Measure m;
  dvh_card_area_t area = {25, 30, 615, 436};
  dvh_card_widths_t w;
  dvh_card_layout_t l;
  ASSERT_EQ(dvh_card_fit(Measure::fn, &m, 18, 9, &area, &w, &l), 1);
  EXPECT_LE(l.em, 18);
  EXPECT_GE(l.em, 9);
  // The last measure must be at the chosen em, otherwise w would hold widths of another size than
  // the layout. This check comes before the direct call to fn below, which changes last.
  EXPECT_EQ(m.last, l.em) << "the widths match the layout";
  EXPECT_LE(l.x1, area.x1);
  EXPECT_LE(l.y1, area.y1);
  // One em more would not fit.
  if (l.em < 18) {
    dvh_card_widths_t w2;
    Measure::fn(&m, l.em + 1, &w2);
    dvh_card_layout_t l2;
    EXPECT_EQ(dvh_card_place(&w2, l.em + 1, l.columns, area.x0, area.y0, area.x1, area.y1, &l2), 0);
  }
  // Too small an area: at em 9, two columns then one, then 0.
  dvh_card_area_t tiny = {0, 0, 100, 100};
  EXPECT_EQ(dvh_card_fit(Measure::fn, &m, 18, 9, &tiny, &w, &l), 0);
  // Even when nothing fits, the layout is filled in with the smallest em and one column, so a
  // caller can still draw from it.
  EXPECT_EQ(l.em, 9);
  EXPECT_EQ(l.columns, 1);
  m.fail_at = 18;
  EXPECT_EQ(dvh_card_fit(Measure::fn, &m, 18, 9, &area, &w, &l), -1);
  dvh_card_area_t empty = {0, 0, 0, 0};
  int32_t cols = 0;
  EXPECT_EQ(dvh_card_choose(&w, 18, 18, &empty, &cols), 0);
  EXPECT_EQ(cols, 1);
}

}  // namespace
