// A small software rasteriser of the sky's screen-space triangles for looking at them: each
// pass's blend, fog, wrap and doubled flags applied as the Direct3D layer sets them.
#pragma once

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "dvh_picture.h"
#include "dvh_sky.h"

// Draws projected sky triangles into a float image on the CPU and turns the result into a picture.
// A test calls sky_raster once for each layer, back to front, because every call blends over what
// the image already holds. For each covered pixel it interpolates the corner values, takes a texel
// through sky_sample, then applies doubling, fog and blending in that order. sky_picture converts
// the finished image to bytes.
struct SkyImage {
  int width, height;
  std::vector<float> rgb;  // 0..1
  SkyImage(int w, int h) : width(w), height(h), rgb(size_t(w) * h * 3, 0.0f) {}
};

inline void sky_sample(const dvh_picture *p, float u, float v, const dvh_sky_pass_t &pass, float out[4]) {
  auto coord = [](float t, bool wrap, uint32_t n) {
    // Wrapping keeps the fraction, so -0.25 becomes 0.75; without it the value is clamped to the
    // edge texel.
    if (wrap) t -= floorf(t);
    t = std::min(std::max(t, 0.0f), 1.0f);
    // A coordinate of exactly 1 would index one past the end: with 64 texels it gives 64, cut to
    // 63.
    return std::min(uint32_t(t * float(n)), n - 1);
  };
  uint32_t x = coord(u, pass.wrap_u, p->width), y = coord(v, pass.wrap_v, p->height);
  const uint8_t *px = p->pixels + (uint64_t(y) * p->width + x) * 4;
  out[0] = px[2] / 255.0f, out[1] = px[1] / 255.0f, out[2] = px[0] / 255.0f, out[3] = px[3] / 255.0f;
}

// Draws one command's triangle list; fog fades towards fog_rgb where the pass asks for fog.
inline void sky_raster(SkyImage &img, const dvh_sky_draw_t &cmd, const float fog_rgb[3]) {
  const dvh_sky_pass_t &pass = *cmd.pass;
  for (int t = 0; t + 2 < cmd.count; t += 3) {
    const dvh_vk_vertex_t *v = cmd.vertices + t;
    float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    if (area == 0.0f) continue;
    int x0 = std::max(0, int(floorf(std::min({v[0].x, v[1].x, v[2].x}))));
    int x1 = std::min(img.width - 1, int(ceilf(std::max({v[0].x, v[1].x, v[2].x}))));
    int y0 = std::max(0, int(floorf(std::min({v[0].y, v[1].y, v[2].y}))));
    int y1 = std::min(img.height - 1, int(ceilf(std::max({v[0].y, v[1].y, v[2].y}))));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float px = float(x) + 0.5f, py = float(y) + 0.5f;
        float w[3];
        for (int k = 0; k < 3; ++k) {
          const dvh_vk_vertex_t &a = v[(k + 1) % 3], &b = v[(k + 2) % 3];
          // Dividing by the signed area makes the weights positive inside for either winding, so
          // both faces are drawn. The three weights add up to 1.
          w[k] = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / area;
        }
        if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
        // Perspective-correct weights from the reciprocal w of each corner.
        float pw[3], sum = 0.0f;
        // Halfway between corners with rhw 1 and 0.5 the products are 0.5 and 0.25, so the nearer
        // corner counts for two thirds.
        for (int k = 0; k < 3; ++k) sum += pw[k] = w[k] * v[k].rhw;
        auto lerp = [&](auto get) {
          float r = 0.0f;
          for (int k = 0; k < 3; ++k) r += pw[k] / sum * get(v[k]);
          return r;
        };
        float colour[4];
        for (int c = 0; c < 4; ++c) {
          // Diffuse holds alpha in the top byte, then red, green and blue: the shifts are 16, 8, 0
          // and, for alpha, 24.
          int shift = c == 3 ? 24 : 16 - 8 * c;
          colour[c] =
              lerp([&](const dvh_vk_vertex_t &q) { return float((q.diffuse >> shift) & 0xFF) / 255.0f; });
        }
        float fog = lerp([](const dvh_vk_vertex_t &q) { return float(q.specular >> 24) / 255.0f; });
        if (cmd.picture) {
          float texel[4];
          sky_sample(cmd.picture, lerp([](const dvh_vk_vertex_t &q) { return q.tu; }),
                     lerp([](const dvh_vk_vertex_t &q) { return q.tv; }), pass, texel);
          for (int c = 0; c < 4; ++c) colour[c] *= texel[c];
          if (pass.doubled)
            for (int c = 0; c < 3; ++c) colour[c] = std::min(colour[c] * 2.0f, 1.0f);
        }
        // A fog value of 1 keeps the colour and 0 replaces it with fog_rgb. Alpha is left alone,
        // so the blend below still uses the layer's own.
        if (pass.fog)
          for (int c = 0; c < 3; ++c) colour[c] = colour[c] * fog + fog_rgb[c] * (1.0f - fog);
        float *dst = &img.rgb[(size_t(y) * img.width + x) * 3];
        for (int c = 0; c < 3; ++c) {
          float s = colour[c], d = dst[c];
          float r = pass.blend == 0   ? s
                    : pass.blend == 1 ? s * colour[3] + d * (1.0f - colour[3])
                                      : d + s * colour[3];
          dst[c] = std::min(r, 1.0f);
        }
      }
  }
}

// The image as a decoded picture (bytes blue, green, red, alpha), for write_png.
inline dvh_picture sky_picture(const SkyImage &img, std::vector<uint8_t> &storage) {
  storage.resize(size_t(img.width) * img.height * 4);
  for (size_t i = 0; i < size_t(img.width) * img.height; ++i) {
    for (int c = 0; c < 3; ++c) storage[i * 4 + 2 - c] = uint8_t(img.rgb[i * 3 + c] * 255.0f + 0.5f);
    storage[i * 4 + 3] = 255;
  }
  dvh_picture p{};
  p.width = uint32_t(img.width);
  p.height = uint32_t(img.height);
  p.levels = 1;
  // The picture borrows the caller's storage, which must outlive it and not be resized meanwhile.
  p.pixels = storage.data();
  p.bytes = storage.size();
  return p;
}
