// The loading screen's layout on the game's canvas and the comparison of two loading scenes.
#include <cmath>
#include <cstring>

#include "ld_loading.h"

// The panel's bottom stays at y 444 and its top rises with the content. Two bars and one line give
// h = 18 + 72 + 16 = 106 and top 338: the line at 350, labels at 368 and 404, gauges at 386 and
// 422, the last ending at 432.
void ld_layout_make(ld_layout *l, int32_t width, int32_t height, int32_t bars, int32_t lines) {
  *l = {};
  fe_view_make(&l->view, width, height);
  l->frame = {16, 10, 624, 470};
  l->picture = {24, 18, 616, 462};
  l->plaque = {160, 214, 480, 266};
  bars = bars < 0 ? 0 : bars > LD_MAX_BARS ? LD_MAX_BARS : bars;
  lines = lines < 0 ? 0 : lines > LD_MAX_LINES ? LD_MAX_LINES : lines;
  l->bar_count = bars, l->line_count = lines;
  // Leaves the panel empty, as the clearing above set it.
  if (bars == 0 && lines == 0) return;
  const int32_t h = bars > 0 ? 18 * lines + 36 * bars + 16 : 18 * lines + 24;
  const int32_t top = 444 - h;
  l->panel = {130, top, 510, 444};
  for (int32_t k = 0; k < lines; ++k) {
    const int32_t y = top + 12 + 18 * k;
    l->lines[k] = {152, y, 488, y + 14};
  }
  for (int32_t k = 0; k < bars; ++k) {
    const int32_t y = top + 12 + 18 * lines + 36 * k;
    l->labels[k] = {152, y, 488, y + 14};
    l->gauges[k] = {152, y + 18, 488, y + 28};
  }
}

void ld_layout_scene(ld_layout *l, const ld_scene *s) {
  const bool loading = s->kind == LD_KIND_LOADING;
  ld_layout_make(l, s->width, s->height, loading ? s->bar_count : 0, loading ? s->line_count : 0);
}

int32_t ld_fill_right(const ld_layout *l, int32_t i, float fraction) {
  if (i < 0 || i >= l->bar_count) return 0;
  const double a = fe_view_x(&l->view, l->gauges[i].x0 + 1), b = fe_view_x(&l->view, l->gauges[i].x1 - 1);
  // NaN would pass both comparisons below unchanged, and converting it to an integer is undefined,
  // so it becomes 0 first.
  double f = std::isnan(fraction) ? 0.0 : double(fraction);
  f = f < 0 ? 0 : f > 1 ? 1 : f;
  return int32_t(std::floor(a + (b - a) * f + 0.5));
}

fe_rect ld_gauge_pixels(const ld_layout *l, int32_t i) {
  if (i < 0 || i >= l->bar_count) return {0, 0, 0, 0};
  const fe_rect r = fe_rect_inflate(fe_view_rect(&l->view, l->gauges[i]), 3, 3);
  return fe_rect_intersect(r, {0, 0, l->view.layer_w, l->view.layer_h});
}

int ld_scene_diff(const ld_scene *prev, const ld_scene *s, const ld_layout *l, fe_rect *dirty) {
  *dirty = {0, 0, 0, 0};
  // A difference here can reach beyond the gauges, so it takes a full repaint. The picture itself
  // is compared by its hash alone.
  if (!prev || prev->kind != s->kind || prev->width != s->width || prev->height != s->height ||
      prev->hash != s->hash || prev->bar_count != s->bar_count || prev->line_count != s->line_count ||
      std::strcmp(prev->title, s->title) != 0)
    return 2;
  for (int32_t k = 0; k < s->line_count && k < LD_MAX_LINES; ++k)
    if (prev->line_colours[k] != s->line_colours[k] || std::strcmp(prev->lines[k], s->lines[k]) != 0)
      return 2;
  for (int32_t k = 0; k < s->bar_count && k < LD_MAX_BARS; ++k) {
    const ld_bar &a = prev->bars[k], &b = s->bars[k];
    if (a.colour != b.colour || a.label_colour != b.label_colour || std::strcmp(a.label, b.label) != 0)
      return 2;
  }
  // Fill ends are compared as screen pixels, not as fractions: between gauge ends of 153 and 487
  // pixels, 0.500 and 0.501 both stop at 320 and nothing is repainted. The layout must be the one
  // made for this scene.
  for (int32_t k = 0; k < l->bar_count; ++k)
    if (ld_fill_right(l, k, prev->bars[k].fraction) != ld_fill_right(l, k, s->bars[k].fraction))
      *dirty = fe_rect_empty(*dirty) ? ld_gauge_pixels(l, k) : fe_rect_union(*dirty, ld_gauge_pixels(l, k));
  return fe_rect_empty(*dirty) ? 0 : 1;
}
