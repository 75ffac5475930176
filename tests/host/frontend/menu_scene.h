// The synthetic main-menu scene that the painter's tests and its bench paint: a dusk backdrop
// drawn here, four labelled stone buttons (the second hovered), a title, the footer and two pad
// legends.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "fe_painter.h"

// Computes 16-bit pictures from formulas and hands them to an fe_scene as a complete menu, so the
// scene needs no picture files. Colours are worked out as fractions from 0 to 1 and packed by
// rgb565. MainMenu owns the pixel vectors while the scene points into them, so the object must
// outlive any painting and its vectors must not be resized.
inline uint16_t rgb565(double r, double g, double b) {
  // Clamps before scaling, so a tint that pushes a channel past 1 cannot spill into its neighbour.
  // rgb565(1, 0, 1) gives 31 << 11 | 31 = 0xF81F.
  auto c = [](double v, int max) { return int(std::fmin(1, std::fmax(0, v)) * max + 0.5); };
  return uint16_t(c(r, 31) << 11 | c(g, 63) << 5 | c(b, 31));
}

// A dusk landscape: a sky gradient, a sun, hills and a dark band at the bottom for the footer.
inline std::vector<uint16_t> draw_backdrop() {
  std::vector<uint16_t> px(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const double t = y / 480.0;
      double r = 0.25 + 0.6 * t, g = 0.2 + 0.3 * t, b = 0.45 - 0.2 * t;
      const double sx = x - 470, sy = y - 170;
      if (sx * sx + sy * sy < 45 * 45) r = 1, g = 0.85, b = 0.5;
      // The hill line stays between 270 and 390, below the sun, which ends at 215. The tests run
      // in painting order, so the band under 440 covers the hills.
      const double hill = 330 + 40 * std::sin(x / 70.0) + 20 * std::sin(x / 23.0);
      if (y > hill) r = 0.12 + 0.05 * std::sin(x / 9.0), g = 0.18, b = 0.1;
      if (y > 440) r = g = b = 0.05;
      px[size_t(y) * 640 + size_t(x)] = rgb565(r, g, b);
    }
  return px;
}

// A stone button with a bevel, keyed outside its rounded corners.
inline std::vector<uint16_t> draw_button(int w, int h, uint16_t key, double tint) {
  std::vector<uint16_t> px(size_t(w) * size_t(h), key);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int cx = std::min(x, w - 1 - x), cy = std::min(y, h - 1 - y);
      // Skipped pixels keep the key colour. At (1, 1) the sum is 9 + 9 = 18, so it stays keyed; at
      // (2, 1) it is 4 + 9 = 13 and is painted.
      if (cx < 4 && cy < 4 && (4 - cx) * (4 - cx) + (4 - cy) * (4 - cy) > 16) continue;
      double v = 0.55 + 0.1 * std::sin(x * 0.7) * std::cos(y * 1.3);
      if (cy < 3) v += 0.25;
      if (y > h - 4) v -= 0.25;
      // The tint acts on red alone. Green stays well above 0, so no painted pixel can equal the
      // key, whose green is 0.
      px[size_t(y) * size_t(w) + size_t(x)] = rgb565(v * tint, v * 0.9, v * 0.75);
    }
  return px;
}

struct MainMenu {
  std::unique_ptr<fe_scene> scene = std::make_unique<fe_scene>();
  std::vector<uint16_t> backdrop = draw_backdrop();
  std::vector<uint16_t> button = draw_button(180, 40, rgb565(1, 0, 1), 1.0);
  std::vector<uint16_t> hover = draw_button(180, 40, rgb565(1, 0, 1), 1.6);

  MainMenu(int32_t w, int32_t h, int32_t frame_w = 640, int32_t frame_h = 480) {
    fe_scene *s = scene.get();
    fe_scene_reset_for(s, frame_w, frame_h, w, h);
    s->backdrop = backdrop.data(), s->backdrop_pitch = 640;
    s->backdrop_hash = fe_hash_pixels(backdrop.data(), 640, 480, 640, 5);
    s->footer_text = fe_scene_text(s, "Version 1.2 (c) 1998\nPress any key to start");
    s->footer_rect = {120, 442, 520, 478};
    fe_window *win = fe_scene_window(s, 1, {0, 0, 640, 480});
    const char *labels[] = {"New Game", "Load Game", "Options", "Quit"};
    for (int i = 0; i < 4; ++i) {
      // The tops are 150, 208, 266 and 324; with buttons 40 high this leaves gaps of 18.
      const int32_t y = 150 + 58 * i;
      fe_widget *b = fe_scene_widget(s, 0, 100 + i, {230, y, 410, y + 40});
      b->picture = i == 1 ? hover.data() : button.data();
      // The plain picture is given for the hovered button too, as its look when released.
      b->released_picture = button.data(), b->released_pitch = 180;
      b->picture_w = 180, b->picture_h = 40, b->picture_pitch = 180;
      b->keyed = 1, b->key_colour = rgb565(1, 0, 1);
      // Hashed after the picture is chosen, so the hovered button gets the hash of its own pixels.
      b->picture_hash = fe_hash_pixels(b->picture, 180, 40, 180, 1);
      b->flags = i == 1 ? 1 : 0;
      b->lettering = 1;
      b->lettering_rect = {250, y + 12, 390, y + 28};
      b->label_box = {236, y + 4, 404, y + 36};
      b->text = fe_scene_text(s, labels[i]);
    }
    fe_widget *title = fe_scene_widget(s, 7, 1, {170, 40, 470, 110});
    title->lettering = 2, title->colour = 0xE8C27A;
    title->lettering_rect = {180, 55, 460, 95};
    title->label_box = {170, 40, 470, 110};
    title->text = fe_scene_text(s, "MAIN MENU");
    // Closes the window after the title, its last widget; the legends belong to the scene and
    // follow it.
    fe_scene_finish_window(s, win);
    fe_glyph_ref select{1, 0, 0, 0, 0, 0}, back{1, 0, 1, 0, 0, 0};
    fe_scene_legend(s, select, "Select");
    fe_scene_legend(s, back, "Back");
  }
};
