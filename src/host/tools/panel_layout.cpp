/*
 * Works out overlay geometry in pixels: the menu panel and its parts, the frame counter box,
 * widths, column offsets and point tests. The functions keep no state; sizes scale with the font
 * height, and dml_margin supplies the gap to the frame edge that the panel functions share.
 * dml_layout takes a panel width already chosen and only places it.
 */
#include <algorithm>

#include "overlay_frame.h"

extern "C" {

float dml_margin(float frame_w, float frame_h, float font) {
  return std::max(0.5f * font, 0.02f * std::min(frame_w, frame_h));
}

float dml_panel_width(float frame_w, float frame_h, float font, float pad, float min_w, float content_w,
                      float title_w) {
  const float m = dml_margin(frame_w, frame_h, font);
  // The title's extra term matches the title bar height in dml_layout, leaving room for the close
  // box. The frame limit is applied last, so it beats even min_w.
  const float wanted =
      std::max({min_w, 2 * pad + content_w, title_w + 2 * pad + std::max(2.2f * font, 30.0f)});
  return std::min(frame_w - 2 * m, wanted);
}

float dml_footer_width(float panel_w, float pad) {
  return panel_w - 2 * pad;
}

void dml_layout(const dml_metrics_t *in, dml_panel_t *out) {
  if (!in || !out) return;
  *out = dml_panel_t{};
  const float m = dml_margin(in->frame_w, in->frame_h, in->font);
  float title = 2.2f * in->font, box, inset;
  // At font 20 the title is 44, the box 35.2 and the inset 4.4. The fixed sizes below continue the
  // same proportions at a title of 30.
  if (title > 30.0f) {
    box = 0.8f * title;
    if (box > title - 4) box = title - 4;
    inset = (title - box) / 2;
  } else {
    title = 30.0f, box = 24.0f, inset = 3.0f;
  }
  const float avail = in->frame_h - 2 * m - in->inset;
  float list_h = in->list_h;
  float total = list_h + title + 0.5f * in->font + in->footer_h + in->pad;
  // Only the list gives up height: with 500 available and a total of 620, a list of 300 becomes
  // 180. It stops at 0, so the total is summed again.
  if (total > avail) {
    list_h = std::max(0.0f, list_h - (total - avail));
    out->clipped = 1;
    total = list_h + title + 0.5f * in->font + in->footer_h + in->pad;
  }
  const float w = in->panel_w;
  float x0, y0;
  if (in->top_right) {
    x0 = in->frame_w - m - w;
    y0 = m + in->inset;
  } else {
    x0 = (in->frame_w - w) / 2;
    y0 = std::max(m, (in->frame_h - total) / 2);
  }
  const auto set = [](float *r, float x, float y, float rw, float rh) {
    r[0] = x, r[1] = y, r[2] = rw, r[3] = rh;
  };
  set(out->panel, x0, y0, w, total);
  set(out->title, x0, y0, w, title);
  set(out->title_text, x0 + in->pad, y0, w - inset - box - 2 * in->pad, title);
  set(out->close, x0 + w - inset - box, y0 + inset, box, box);
  set(out->list, x0, y0 + title, w, list_h);
  set(out->footer, x0 + in->pad, y0 + title + list_h + 0.5f * in->font, w - 2 * in->pad, in->footer_h);
}

void dml_counter_layout(dml_counter_t *out, float frame_w, float font, float text_w, float text_h) {
  if (!out) return;
  out->w = text_w + 1.2f * font;
  out->h = text_h + 0.6f * font;
  out->x = frame_w - font - out->w;
  out->y = font;
  out->pad_x = 0.6f * font;
  out->pad_y = 0.3f * font;
  out->rounding = 0.5f * font;
}

float dml_counter_inset(const dml_counter_t *box, float frame_w, float frame_h, float font) {
  if (!box || box->h <= 0) return 0;
  // Measured from the margin because dml_layout adds the margin back, which puts a top-right panel
  // half a font below the box.
  return std::max(0.0f, box->y + box->h + 0.5f * font - dml_margin(frame_w, frame_h, font));
}

float dml_objectives_width(float frame_w, float frame_h, float font) {
  return std::min({0.6f * frame_w, frame_w - 2 * dml_margin(frame_w, frame_h, font), 38 * font});
}

int32_t dml_contains(const float r[4], float x, float y) {
  // Right and bottom edges are outside, so rectangles that touch never both claim a point.
  return r && x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3] ? 1 : 0;
}

int32_t dml_inside(const float a[4], const float b[4]) {
  constexpr float t = 0.01f;
  return a && b && a[0] >= b[0] - t && a[1] >= b[1] - t && a[0] + a[2] <= b[0] + b[2] + t &&
                 a[1] + a[3] <= b[1] + b[3] + t
             ? 1
             : 0;
}

int32_t dml_hit_find(const dmp_hits_t *hits, float x, float y) {
  if (!hits) return -1;
  const int32_t n = std::min<int32_t>(hits->count, DMP_MAX_ROWS);
  for (int32_t i = 0; i < n; ++i) {
    const dmp_hit_t &e = hits->entries[i];
    const float r[4] = {e.x, e.y, e.w, e.h};
    // Where entries overlap, the lowest index wins.
    if (dml_contains(r, x, y)) return i;
  }
  return -1;
}

int32_t dml_columns(const float widths[4], int32_t n, float out_x[4], float avail, float gap, float min_gap) {
  if (!widths || !out_x || n < 1 || n > 4) return 0;
  if (n == 1) {
    out_x[0] = 0;
    return avail + 0.01f >= widths[0] ? 1 : 0;
  }
  float sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += widths[i];
  // Widths 100, 50, 50 with avail 230 and gap 20 need 240, so the gap shrinks to 15 and the
  // offsets are 0, 115, 180.
  if (avail < float(n - 1) * gap + sum) gap = std::max(min_gap, (avail - sum) / float(n - 1));
  out_x[0] = 0;
  for (int32_t i = 1; i < n; ++i) out_x[i] = out_x[i - 1] + widths[i - 1] + gap;
  // Offsets are written even when the result is 0.
  return gap >= min_gap - 0.01f && out_x[n - 1] + widths[n - 1] <= avail + 0.01f ? 1 : 0;
}

}  // extern "C"
