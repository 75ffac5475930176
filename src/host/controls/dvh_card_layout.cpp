/*
 * Sizes and places a card made of an optional title and rows of key and label, in one or two
 * columns. dvh_card_area gives the space and a wanted text size; dvh_card_fit then measures the
 * texts, takes a starting size and column count from dvh_card_choose, and tries sizes with
 * dvh_card_place until one fits. Measured widths hold for one text size only, so each change of
 * size needs a new measurement. All results are whole pixels.
 */
#include "dvh_card_layout.h"

#include <string.h>

namespace {

struct Column {
  int32_t keys = 0, labels = 0, rows = 0;
};

int32_t label_gap(int32_t em) {
  return em < 10 ? 4 : em / 2;
}
int32_t column_gap(int32_t em) {
  return 2 * em > 12 ? 2 * em : 12;
}
// Space between title and first row: 4 up to em 8, then six tenths of em, so 12 at em 20.
// dvh_card_size repeats this formula and must change with it.
int32_t title_band(int32_t em) {
  return 6 * em < 49 ? 4 : 6 * em / 10;
}

void card_columns(const dvh_card_widths_t *w, int32_t columns, Column out[2]) {
  out[0] = Column{};
  out[1] = Column{};
  const int32_t rows = w->rows < DVH_CARD_ROWS_MAX ? w->rows : DVH_CARD_ROWS_MAX;
  // Two columns need a split that leaves rows on both sides; otherwise all rows go to the first
  // column, even when two were asked for.
  const bool two = columns == 2 && w->split > 0 && w->split < rows;
  for (int32_t i = 0; i < rows; ++i) {
    Column &c = out[two && i >= w->split ? 1 : 0];
    if (w->keys[i] > c.keys) c.keys = w->keys[i];
    if (w->labels[i] > c.labels) c.labels = w->labels[i];
    c.rows += 1;
  }
}

int32_t block_width(const Column c[2], int32_t em) {
  int32_t width = 0;
  if (c[0].rows) width += label_gap(em) + c[0].keys + c[0].labels;
  if (c[1].rows) width += label_gap(em) + c[1].keys + c[1].labels + column_gap(em);
  return width;
}

}  // namespace

extern "C" {

int32_t dvh_card_line_h(int32_t em) {
  return em + (3 * em < 30 ? 2 : 3 * em / 10);
}

// The last row adds em rather than a full line, so three untitled rows at em 20 take 20 + 2 * 26 =
// 72. A title wider than the rows sets the width.
void dvh_card_size(const dvh_card_widths_t *widths, int32_t em, int32_t columns, int32_t *width,
                   int32_t *height) {
  Column c[2];
  card_columns(widths, columns, c);
  int32_t w = block_width(c, em);
  if (widths->title > w) w = widths->title;
  const int32_t n = c[0].rows > c[1].rows ? c[0].rows : c[1].rows;
  const int32_t line = dvh_card_line_h(em);
  int32_t h;
  if (widths->title == 0)
    h = n == 0 ? 0 : em + (n - 1) * line;
  else
    h = n == 0 ? em : em + (6 * em < 49 ? em + 4 : em + 6 * em / 10) + (n - 1) * line;
  if (width) *width = w;
  if (height) *height = h;
}

// The card is centred across the area and starts at its top. Refused input leaves the layout
// zeroed, but a card that is merely too large is still laid out in full and returns 0.
int32_t dvh_card_place(const dvh_card_widths_t *widths, int32_t em, int32_t columns, int32_t ax0, int32_t ay0,
                       int32_t ax1, int32_t ay1, dvh_card_layout_t *out) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  if (!widths || em <= 0 || widths->rows > DVH_CARD_ROWS_MAX || widths->rows < 0) return 0;
  int32_t width = 0, height = 0;
  dvh_card_size(widths, em, columns, &width, &height);
  Column c[2];
  card_columns(widths, columns, c);
  out->em = em;
  out->line_h = dvh_card_line_h(em);
  out->columns = c[1].rows ? 2 : 1;
  out->x0 = ax0 + (ax1 - ax0 - width) / 2;
  out->y0 = ay0;
  out->x1 = out->x0 + width;
  out->y1 = out->y0 + height;
  out->title_x = out->x0 + (width - widths->title) / 2;
  out->title_y = out->y0;
  const int32_t rows_top = widths->title ? out->y0 + em + title_band(em) : out->y0;
  const int32_t block = block_width(c, em);
  const int32_t first_x = out->x0 + (width - block) / 2;
  const int32_t col_x[2] = {first_x, first_x + label_gap(em) + c[0].keys + c[0].labels + column_gap(em)};
  const bool two = c[1].rows > 0;
  for (int32_t i = 0; i < widths->rows; ++i) {
    const int32_t col = two && i >= widths->split ? 1 : 0;
    const int32_t k = col ? i - widths->split : i;
    out->y[i] = rows_top + k * out->line_h;
    // Keys are aligned to the right edge of their column: with a widest key of 40, a key of 25
    // starts 15 in. Labels then share one left edge.
    out->key_x[i] = col_x[col] + c[col].keys - widths->keys[i];
    out->label_x[i] = col_x[col] + c[col].keys + label_gap(em);
  }
  return ax1 - ax0 >= width && ay1 - ay0 >= height ? 1 : 0;
}

void dvh_card_area(int32_t x, int32_t y, int32_t width, int32_t height, int32_t base, int32_t reserve,
                   dvh_card_area_t *area, int32_t *em) {
  const int32_t margin = width <= 224 ? 8 : width / 25;
  if (area) {
    area->x0 = x + margin;
    area->x1 = x + width - margin;
    area->y0 = y + reserve;
    // Two base heights are kept free at the bottom unless that would leave less than a third of
    // the height.
    area->y1 = height - 2 * base - reserve - 8 < height / 3 ? y + height - 8 : y + height - 8 - 2 * base;
  }
  if (em) {
    // The size is 46 thousandths of the height, at least 18: a height of 1080 gives 49. A smaller
    // positive base lowers it, but never below 9.
    int32_t e = 46 * height <= 17999 ? 18 : 46 * height / 1000;
    if (base > 0 && base < e) e = base;
    *em = e < 9 ? 9 : e;
  }
}

int32_t dvh_card_band_floor(int32_t base) {
  return base + base / 4 + 8;
}

int32_t dvh_card_choose(const dvh_card_widths_t *widths, int32_t em, int32_t largest,
                        const dvh_card_area_t *area, int32_t *columns) {
  const int32_t aw = area ? area->x1 - area->x0 : 0, ah = area ? area->y1 - area->y0 : 0;
  if (!widths || aw <= 0 || ah <= 0) {
    if (columns) *columns = 1;
    return 0;
  }
  int32_t estimate[3] = {0, 0, 0};  // by column count
  bool have[3] = {false, false, false};
  for (int32_t cols = 2; cols >= 1; --cols) {
    int32_t w = 0, h = 0;
    dvh_card_size(widths, em, cols, &w, &h);
    if ((widths->title == 0 && widths->rows == 0) || w <= 0 || h <= 0) continue;
    const double fw = (double)aw / w, fh = (double)ah / h;
    // Scales em by the tighter direction. This is an estimate, since gaps and glyph widths do not
    // scale exactly; dvh_card_fit corrects it.
    int32_t e = (int32_t)((fw < fh ? fw : fh) * em);
    if (e > largest) e = largest;
    estimate[cols] = e;
    have[cols] = true;
  }
  // One column must beat two by more than 15 percent: against 20 for two columns, 23 is not enough
  // and 24 is.
  const bool two = have[2] && estimate[2] != 0 && !(have[1] && estimate[1] > estimate[2] * 23 / 20);
  if (columns) *columns = two ? 2 : 1;
  return two ? estimate[2] : estimate[1];
}

// Returns 1 when the card fits, 0 when it does not fit even in one column at the smallest size
// (out then holds that layout), and -1 on a missing argument or failed measurement.
int32_t dvh_card_fit(dvh_card_measure_fn measure, void *user, int32_t wanted, int32_t smallest,
                     const dvh_card_area_t *area, dvh_card_widths_t *widths, dvh_card_layout_t *out) {
  if (!measure || !area || !widths || !out) return -1;
  const int32_t lo = smallest > 1 ? smallest : 1;
  const int32_t start = wanted > lo ? wanted : lo;
  if (!measure(user, start, widths)) return -1;
  int32_t measured = start;
  int32_t columns = 1;
  int32_t em = dvh_card_choose(widths, start, start, area, &columns);
  if (em < lo) em = lo;
  for (;;) {
    if (em != measured) {
      if (!measure(user, em, widths)) return -1;
      measured = em;
    }
    if (dvh_card_place(widths, em, columns, area->x0, area->y0, area->x1, area->y1, out)) break;
    // The size shrinks to its floor before the second column is given up.
    if (em > lo) {
      --em;
    } else if (columns == 2) {
      columns = 1;
    } else {
      return 0;
    }
  }
  if (em >= start) return 1;
  // It fitted below the wanted size: grow while it still fits.
  int32_t fitted = em;
  dvh_card_layout_t scratch;
  // The estimate may have been too low, so sizes are tried upward with the column count fixed,
  // stopping at the first that fails.
  for (int32_t next = em + 1; next <= start; ++next) {
    if (!measure(user, next, widths)) return -1;
    measured = next;
    if (!dvh_card_place(widths, next, columns, area->x0, area->y0, area->x1, area->y1, &scratch)) break;
    fitted = next;
    *out = scratch;
  }
  // The widths must match the layout kept.
  if (measured != fitted && !measure(user, fitted, widths)) return -1;
  return 1;
}

}  // extern "C"
