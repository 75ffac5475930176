// Laying a measured card out on screen: text size, one or two columns, the box in an area,
// shrinking until it fits. Pure integer functions (divisions truncate).
#pragma once

#include <stdint.h>

#include "dvh_prompt.h"

#ifdef __cplusplus
extern "C" {
#endif

// A card measured at one text size.
typedef struct dvh_card_widths_t {
  int32_t rows;  // at most 24
  int32_t split;
  int32_t title;  // title width, 0 for no title
  int32_t keys[DVH_CARD_ROWS_MAX];
  int32_t labels[DVH_CARD_ROWS_MAX];
} dvh_card_widths_t;

// A card placed in an area.
typedef struct dvh_card_layout_t {
  int32_t em, line_h, columns;
  int32_t x0, y0, x1, y1;
  int32_t title_x, title_y;
  int32_t key_x[DVH_CARD_ROWS_MAX];
  int32_t label_x[DVH_CARD_ROWS_MAX];
  int32_t y[DVH_CARD_ROWS_MAX];
} dvh_card_layout_t;

typedef struct dvh_card_area_t {
  int32_t x0, y0, x1, y1;
} dvh_card_area_t;

// Fills the widths for an em; 0 when the card cannot be measured.
typedef int32_t (*dvh_card_measure_fn)(void *user, int32_t em, dvh_card_widths_t *widths);

int32_t dvh_card_line_h(int32_t em);
void dvh_card_size(const dvh_card_widths_t *widths, int32_t em, int32_t columns, int32_t *width,
                   int32_t *height);
// 1 when the card's box fits the area (the layout is filled either way).
int32_t dvh_card_place(const dvh_card_widths_t *widths, int32_t em, int32_t columns, int32_t ax0, int32_t ay0,
                       int32_t ax1, int32_t ay1, dvh_card_layout_t *out);
void dvh_card_area(int32_t x, int32_t y, int32_t width, int32_t height, int32_t base, int32_t reserve,
                   dvh_card_area_t *area, int32_t *em);
int32_t dvh_card_band_floor(int32_t base);
// The estimated em for the area (0 for an empty area) and the columns to use.
int32_t dvh_card_choose(const dvh_card_widths_t *widths, int32_t em, int32_t largest,
                        const dvh_card_area_t *area, int32_t *columns);
// 1 fitted, 0 does not fit even at the smallest em in one column, -1 a measure failed.
int32_t dvh_card_fit(dvh_card_measure_fn measure, void *user, int32_t wanted, int32_t smallest,
                     const dvh_card_area_t *area, dvh_card_widths_t *widths, dvh_card_layout_t *out);

#ifdef __cplusplus
}
#endif
