// The lettering is filled by a smooth fill, a texture of the surrounding detail laid over it
// in overlapping tiles, and a guided blend that hides the seam. The texture's generator starts
// from the same seed at every fill, so the same picture always gives the same repair.
#include "fp_repair.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

namespace {

// Working copy of a 565 picture in float colour, so that averages, texture and over-relaxation
// keep their fractions and may leave 0..255 until they are clamped. Pixels are row-major without
// padding; the index y * w + x serves rgb (times three), opaque and every Mask alike.
struct Image {
  int32_t w = 0, h = 0;
  std::vector<float> rgb;       // three per pixel, 0..255
  std::vector<uint8_t> opaque;  // 1 or 0 per pixel
  float grey(size_t i) const { return (rgb[i * 3] + rgb[i * 3 + 1] + rgb[i * 3 + 2]) / 3.0f; }
  float spread(size_t i) const {
    const float *c = &rgb[i * 3];
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
  }
};

using Mask = std::vector<uint8_t>;

// Rejects a missing picture, sides outside 1..2048 and a pitch below the width before img is
// touched. The pitch counts pixels, not bytes. The size limit also keeps the later int32_t
// coordinate arithmetic far from overflow.
bool image_load(const fp_picture *p, Image &img) {
  if (p == nullptr || p->pixels == nullptr || p->width < 1 || p->width > 2048 || p->height < 1 ||
      p->height > 2048 || p->pitch < p->width)
    return false;
  img.w = p->width;
  img.h = p->height;
  const size_t n = size_t(img.w) * size_t(img.h);
  img.rgb.assign(n * 3, 0.0f);
  img.opaque.assign(n, 0);
  for (int32_t y = 0; y < img.h; ++y)
    for (int32_t x = 0; x < img.w; ++x) {
      const uint16_t c = p->pixels[size_t(y) * size_t(p->pitch) + size_t(x)];
      const size_t i = size_t(y) * size_t(img.w) + size_t(x);
      // The key colour means transparent only when keyed is set. The colour of a transparent pixel
      // is loaded all the same, so code that reads rgb has to look at opaque first.
      img.opaque[i] = !(p->keyed != 0 && c == p->key);
      // Five and six bits are stretched to the full range: 31 becomes 255 and 16 becomes about
      // 131.6. pack565 scales back and rounds, so a pixel that nobody changed packs to its old
      // value.
      img.rgb[i * 3] = float((c >> 11) & 31) * (255.0f / 31.0f);
      img.rgb[i * 3 + 1] = float((c >> 5) & 63) * (255.0f / 63.0f);
      img.rgb[i * 3 + 2] = float(c & 31) * (255.0f / 31.0f);
    }
  return true;
}

// Rounds to the nearest step and clamps, so colours pushed below 0 or above 255 by the tone
// matching in fp_tone end at the limit instead of spilling into a neighbouring bit field.
uint16_t pack565(const float *c) {
  const auto q = [](float v, float scale, int top) {
    return std::clamp(int(floorf(v * scale + 0.5f)), 0, top);
  };
  return uint16_t((q(c[0], 31.0f / 255.0f, 31) << 11) | (q(c[1], 63.0f / 255.0f, 63) << 5) |
                  q(c[2], 31.0f / 255.0f, 31));
}

// Every pixel with a set pixel within the 5x5 square around it.
Mask dilated(const Mask &m, int32_t w, int32_t h) {
  // The result goes to a separate mask; growing in place would let freshly set pixels grow again
  // and smear across the picture.
  Mask out(m.size(), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (m[size_t(y) * size_t(w) + size_t(x)] == 0) continue;
      for (int32_t yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2); ++yy)
        for (int32_t xx = std::max(0, x - 2); xx <= std::min(w - 1, x + 2); ++xx)
          out[size_t(yy) * size_t(w) + size_t(xx)] = 1;
    }
  return out;
}

// Bounding box of a mask's set pixels; false when none.
bool bounds(const Mask &m, int32_t w, int32_t h, fe_rect &r) {
  // The box starts inside out, so the first set pixel fixes all four sides. With no set pixel x1
  // stays 0 and x0 stays w, which the return value reports as empty. x1 and y1 are exclusive.
  r = {w, h, 0, 0};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (m[size_t(y) * size_t(w) + size_t(x)] != 0) {
        r.x0 = std::min(r.x0, x);
        r.y0 = std::min(r.y0, y);
        r.x1 = std::max(r.x1, x + 1);
        r.y1 = std::max(r.y1, y + 1);
      }
  return r.x1 > r.x0;
}

// The 8-connected components of a mask's set pixels, each a list of pixel indices.
std::vector<std::vector<size_t>> components(const Mask &m, int32_t w, int32_t h) {
  std::vector<std::vector<size_t>> out;
  std::vector<uint8_t> seen(m.size(), 0);
  // An explicit stack replaces recursion, because one component can cover millions of pixels.
  std::vector<size_t> stack;
  for (size_t start = 0; start < m.size(); ++start) {
    if (m[start] == 0 || seen[start] != 0) continue;
    std::vector<size_t> component;
    stack.assign(1, start);
    seen[start] = 1;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      component.push_back(i);
      const int32_t x = int32_t(i % size_t(w)), y = int32_t(i / size_t(w));
      for (int32_t yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
        for (int32_t xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
          const size_t j = size_t(yy) * size_t(w) + size_t(xx);
          if (m[j] != 0 && seen[j] == 0) {
            // Marked when pushed, not when popped; otherwise several neighbours could push the
            // same pixel and it would appear twice in the component.
            seen[j] = 1;
            stack.push_back(j);
          }
        }
    }
    out.push_back(std::move(component));
  }
  return out;
}

// Clears the 8-connected components of at most max_size pixels.
void remove_small(Mask &m, int32_t w, int32_t h, size_t max_size) {
  for (const std::vector<size_t> &component : components(m, w, h))
    if (component.size() <= max_size)
      for (size_t i : component) m[i] = 0;
}

const int32_t kNeighbours[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Average of the known pixels of src within the square of radius r around (x, y).
void known_average(const Image &src, const Mask &known, int32_t x, int32_t y, int32_t r, float out[3]) {
  float sum[3] = {0, 0, 0};
  int n = 0;
  for (int32_t yy = std::max(0, y - r); yy <= std::min(src.h - 1, y + r); ++yy)
    for (int32_t xx = std::max(0, x - r); xx <= std::min(src.w - 1, x + r); ++xx) {
      const size_t j = size_t(yy) * size_t(src.w) + size_t(xx);
      if (known[j] == 0) continue;
      for (int c = 0; c < 3; ++c) sum[c] += src.rgb[j * 3 + size_t(c)];
      ++n;
    }
  // Dividing by the pixels really found keeps averages at picture edges and beside the lettering
  // from turning dark. With none found the result is black.
  for (int c = 0; c < 3; ++c) out[c] = n > 0 ? sum[c] / float(n) : 0.0f;
}

// 400 raster sweeps over the fill pixels, each from its opaque four neighbours as they stand:
// without a guide a pixel takes their average; with one it gathers the neighbours shifted by the
// guide's differences and moves past that average (over-relaxation, factor 1.85).
void relax(Image &img, const std::vector<size_t> &targets, const Mask &fill,
           const std::vector<float> *guide) {
  // Updates happen in place, so a pixel already sees the new values of the targets before it in
  // the list. Pixels outside the list never change and act as the fixed border. The order of
  // targets therefore influences the result.
  const int32_t w = img.w, h = img.h;
  for (int sweep = 0; sweep < 400; ++sweep)
    for (size_t i : targets) {
      float sum[3] = {0, 0, 0};
      int n = 0;
      for (int k = 0; k < 4; ++k) {
        const int32_t x = int32_t(i % size_t(w)) + kNeighbours[k][0],
                      y = int32_t(i / size_t(w)) + kNeighbours[k][1];
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        const size_t j = size_t(y) * size_t(w) + size_t(x);
        if (img.opaque[j] == 0) continue;
        for (int c = 0; c < 3; ++c) {
          float v = img.rgb[j * 3 + size_t(c)];
          // Only neighbours inside the fill are shifted by the guide. A neighbour outside gives
          // its plain colour, and that pulls the fill towards its surroundings. With guide values
          // 100 here and 90 there, and a neighbour now at 95, the neighbour asks for 105.
          if (guide != nullptr && fill[j] != 0)
            v += (*guide)[i * 3 + size_t(c)] - (*guide)[j * 3 + size_t(c)];
          sum[c] += v;
        }
        ++n;
      }
      // A pixel without an opaque neighbour keeps its colour, and the division below never meets
      // zero.
      if (n == 0) continue;
      for (int c = 0; c < 3; ++c) {
        float &cur = img.rgb[i * 3 + size_t(c)];
        // With a current value of 100 and an average of 110, the guided step goes to 118.5. A
        // factor of 2 or more would keep the sweeps from settling.
        cur = guide == nullptr ? sum[c] / float(n) : cur + 1.85f * (sum[c] / float(n) - cur);
      }
    }
}

// Replaces the colours under the fill mask and leaves the rest of the image alone; an empty mask
// changes nothing. The steps build on each other: the texture is added to the smooth fill, and the
// blend takes the sum as its guide. Callers pass a mask of opaque pixels only.
void fp_fill(Image &img, const Mask &fill) {
  const int32_t w = img.w, h = img.h;
  fe_rect box;
  if (!bounds(fill, w, h, box)) return;
  const Mask near_fill = dilated(fill, w, h);
  Mask known(fill.size(), 0);
  // Samples stay more than two pixels away from the fill, so the soft fringe of the lettering does
  // not get into the texture.
  for (size_t i = 0; i < known.size(); ++i) known[i] = img.opaque[i] != 0 && near_fill[i] == 0;
  const Image unfilled = img;
  std::vector<size_t> targets;
  for (size_t i = 0; i < fill.size(); ++i)
    if (fill[i] != 0) targets.push_back(i);

  // Smooth fill.
  relax(img, targets, fill, nullptr);

  // Texture: detail of the known surroundings laid over the fill in overlapping tiles.
  const fe_rect region = {std::max(0, box.x0 - 40), std::max(0, box.y0 - 40), std::min(w, box.x1 + 40),
                          std::min(h, box.y1 + 40)};
  // Detail is the 3x3 average minus the 9x9 average: the first drops single-pixel noise, the
  // second takes away slow shading. What remains swings around zero and can be added to the smooth
  // fill without shifting its brightness much.
  std::vector<float> detail(fill.size() * 3, 0.0f);
  for (int32_t y = region.y0; y < region.y1; ++y)
    for (int32_t x = region.x0; x < region.x1; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      if (known[i] == 0) continue;
      float near[3], wide[3];
      known_average(unfilled, known, x, y, 1, near);
      known_average(unfilled, known, x, y, 4, wide);
      for (int c = 0; c < 3; ++c) detail[i * 3 + size_t(c)] = near[c] - wide[c];
    }
  std::vector<size_t> sources;
  std::vector<double> energy;
  // Collects the centres of 7x7 tiles made of known pixels only. The margin of 3 keeps every read
  // of a tile inside the region, both here and when it is copied below.
  for (int32_t y = region.y0 + 3; y + 3 < region.y1; ++y)
    for (int32_t x = region.x0 + 3; x + 3 < region.x1; ++x) {
      bool all_known = true;
      double e = 0.0;
      for (int32_t dy = -3; dy <= 3 && all_known; ++dy)
        for (int32_t dx = -3; dx <= 3; ++dx) {
          const size_t j = size_t(y + dy) * size_t(w) + size_t(x + dx);
          if (known[j] == 0) {
            all_known = false;
            break;
          }
          const double g = (detail[j * 3] + detail[j * 3 + 1] + detail[j * 3 + 2]) / 3.0;
          e += g * g;
        }
      if (!all_known) continue;
      sources.push_back(size_t(y) * size_t(w) + size_t(x));
      energy.push_back(e);
    }
  // With seven tiles or fewer there is too little choice, and the smooth fill stays without
  // texture.
  if (sources.size() > 7) {
    std::vector<double> sorted = energy;
    std::stable_sort(sorted.begin(), sorted.end());
    // The lower median: of ten energies, the fifth smallest. Keeping the quieter half leaves out
    // tiles crossed by strong edges. At least one tile passes, so the modulo below never divides
    // by zero.
    const double limit = sorted[(sorted.size() - 1) / 2];
    std::vector<size_t> kept;
    double kept_sum = 0.0;
    for (size_t k = 0; k < sources.size(); ++k)
      if (energy[k] <= limit) {
        kept.push_back(sources[k]);
        kept_sum += energy[k];
      }
    // Root mean square of the detail per pixel over the kept tiles, 49 pixels each; the laid
    // texture is scaled towards this level.
    const double target = sqrt(kept_sum / (double(kept.size()) * 49.0));
    std::vector<float> added(fill.size() * 3, 0.0f), weight(fill.size(), 0.0f);
    uint32_t s = 987654321u;
    const double pi = 3.14159265358979323846;
    // Tile centres are 3 apart while tiles are 7 wide, so neighbours overlap. The loops run past
    // the box until a tile can no longer reach it.
    for (int32_t cy = box.y0; cy - 3 <= box.y1 + 2; cy += 3)
      for (int32_t cx = box.x0; cx - 3 <= box.x1 + 2; cx += 3) {
        s = s * 1664525u + 1013904223u;
        // The low eight bits are dropped because the low bits of such a generator repeat after
        // short periods.
        const size_t src = kept[(s >> 8) % kept.size()];
        const int32_t sx = int32_t(src % size_t(w)), sy = int32_t(src / size_t(w));
        for (int32_t dy = -3; dy <= 3; ++dy)
          for (int32_t dx = -3; dx <= 3; ++dx) {
            const int32_t x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (fill[i] == 0) continue;
            // A raised cosine window: 1 at the centre, about 0.15 three pixels out along one axis.
            // It would reach zero only at four, so a covered pixel always gets a positive weight.
            const float wt = float((0.5 + 0.5 * cos(dx * pi / 4)) * (0.5 + 0.5 * cos(dy * pi / 4)));
            const size_t j = size_t(sy + dy) * size_t(w) + size_t(sx + dx);
            for (int c = 0; c < 3; ++c) added[i * 3 + size_t(c)] += detail[j * 3 + size_t(c)] * wt;
            weight[i] += wt;
          }
      }
    double squares = 0.0;
    size_t textured = 0;
    for (size_t i : targets) {
      if (weight[i] <= 0.0f) continue;
      // Turns the weighted sum into an average, so pixels under many tiles are not stronger than
      // those under few.
      for (int c = 0; c < 3; ++c) added[i * 3 + size_t(c)] /= weight[i];
      const double g = (added[i * 3] + added[i * 3 + 1] + added[i * 3 + 2]) / 3.0;
      squares += g * g;
      ++textured;
    }
    const double level = textured > 0 ? sqrt(squares / double(textured)) : 0.0;
    // Averaging overlapping tiles cancels part of their detail, and the gain makes up for it
    // within limits. A target of 3 against a level of 2 asks for 1.5 and gets 1.2. A level near
    // zero is left at gain 1 rather than divided by.
    const float gain = level > 0.01 ? float(std::clamp(target / level, 0.6, 1.2)) : 1.0f;
    for (size_t i : targets)
      if (weight[i] > 0.0f)
        for (int c = 0; c < 3; ++c) img.rgb[i * 3 + size_t(c)] += added[i * 3 + size_t(c)] * gain;
  }

  // Guided blend: the fill keeps its own gradients and meets its surroundings without a seam.
  const std::vector<float> guide = img.rgb;
  relax(img, targets, fill, &guide);
  // Clamped only after the last sweep; clamping earlier would disturb the differences the blend is
  // meant to keep.
  for (size_t i : targets)
    for (int c = 0; c < 3; ++c)
      img.rgb[i * 3 + size_t(c)] = std::clamp(img.rgb[i * 3 + size_t(c)], 0.0f, 255.0f);
}

// Lettering rectangle and colour of a mask; false when it is empty.
bool describe(const Image &img, const Mask &letters, fp_result &r) {
  // Reads the colours under the letters, so it has to run before fp_fill paints over them. A true
  // result from bounds also guarantees that n is above zero.
  if (!bounds(letters, img.w, img.h, r.lettering)) return false;
  double sum[3] = {0, 0, 0};
  size_t n = 0;
  for (size_t i = 0; i < letters.size(); ++i)
    if (letters[i] != 0) {
      for (int c = 0; c < 3; ++c) sum[c] += img.rgb[i * 3 + size_t(c)];
      ++n;
    }
  r.colour = 0;
  // Packs the average as 0xRRGGBB with fractions cut off: averages of 200, 16 and 8 give 0xC81008.
  for (int c = 0; c < 3; ++c)
    r.colour |= uint32_t(std::clamp(sum[c] / double(n), 0.0, 255.0)) << (16 - 8 * c);
  return true;
}

// Fills the image over the fill mask and packs it into the result.
bool pack_into(const fp_picture *p, Image &img, const Mask &fill, fp_result &r) {
  fp_fill(img, fill);
  // The buffer belongs to the result and is released by fp_free. Its rows are packed without
  // padding, whatever the pitch of the source.
  r.pixels = static_cast<uint16_t *>(malloc(size_t(img.w) * size_t(img.h) * sizeof(uint16_t)));
  if (r.pixels == nullptr) return false;
  r.width = img.w;
  r.height = img.h;
  for (int32_t y = 0; y < img.h; ++y)
    for (int32_t x = 0; x < img.w; ++x) {
      const size_t i = size_t(y) * size_t(img.w) + size_t(x);
      // A transparent pixel is copied from the source bit for bit, so the key colour survives
      // exactly.
      r.pixels[i] =
          img.opaque[i] != 0 ? pack565(&img.rgb[i * 3]) : p->pixels[size_t(y) * size_t(p->pitch) + size_t(x)];
    }
  return true;
}

// The common end of the button and title repairs.
bool finish(const fp_picture *p, Image &img, const Mask &letters, const Mask &extra, fp_result &r) {
  Mask fill = dilated(letters, img.w, img.h);
  // Transparent pixels are taken out last, since both the growth and the extra area may reach over
  // the edge of the shape.
  for (size_t i = 0; i < fill.size(); ++i) fill[i] = (fill[i] != 0 || extra[i] != 0) && img.opaque[i] != 0;
  if (!describe(img, letters, r)) return false;
  return pack_into(p, img, fill, r);
}

// Cuts the rectangle to the picture in place. False means nothing is left, which also covers a
// rectangle that arrived inverted.
bool clip(fe_rect &r, int32_t w, int32_t h) {
  r = {std::max(0, r.x0), std::max(0, r.y0), std::min(w, r.x1), std::min(h, r.y1)};
  return r.x1 > r.x0 && r.y1 > r.y0;
}

// Failure exit for use after work on the result has begun: it frees what was allocated and leaves
// the result zeroed.
int fail(fp_result *result) {
  fp_free(result);
  return 0;
}

}  // namespace

// Accepts null and may be called again, because the reset clears the pointer. The repair functions
// overwrite their result without freeing it, so a result that is used again has to go through here
// first.
void fp_free(fp_result *result) {
  if (result == nullptr) return;
  free(result->pixels);
  *result = {};
}

// Repairs lettering darker than its background. The median brightness of the title rectangle
// stands for the background, and pixels below 80 percent of it are letters. The whole rectangle is
// refilled, not just the letters. The label rectangle is handed back as given, without clipping.
int fp_engraved(const fp_picture *picture, fe_rect title, fe_rect label, fp_result *result) {
  if (result == nullptr) return 0;
  *result = {};
  Image img;
  if (!image_load(picture, img) || !clip(title, img.w, img.h)) return 0;
  uint32_t histogram[256] = {};
  uint32_t counted = 0;
  for (int32_t y = title.y0; y < title.y1; ++y)
    for (int32_t x = title.x0; x < title.x1; ++x) {
      const size_t i = size_t(y) * size_t(img.w) + size_t(x);
      if (img.opaque[i] == 0) continue;
      ++histogram[std::clamp(int(img.grey(i)), 0, 255)];
      ++counted;
    }
  int median = 0;
  // Stops at the first brightness that covers half of the counted pixels. With 40 pixels at 90 and
  // 60 at 150 the median is 150, and letters lie below 120. With nothing counted it stops at 0, no
  // pixel can be darker, and the size check below ends the call.
  for (uint32_t running = 0; median < 256; ++median) {
    running += histogram[median];
    if (2 * running >= counted) break;
  }
  Mask letters(img.opaque.size(), 0), extra(img.opaque.size(), 0);
  for (int32_t y = title.y0; y < title.y1; ++y)
    for (int32_t x = title.x0; x < title.x1; ++x) {
      const size_t i = size_t(y) * size_t(img.w) + size_t(x);
      extra[i] = 1;
      letters[i] = img.opaque[i] != 0 && img.grey(i) < 0.8f * float(median);
    }
  // Specks of up to three pixels go before the count, so that scattered noise cannot add up to
  // lettering.
  remove_small(letters, img.w, img.h, 3);
  if (std::count(letters.begin(), letters.end(), 1) < 40) return 0;
  result->lines = 1;
  if (!finish(picture, img, letters, extra, *result)) return fail(result);
  result->label = label;
  return 1;
}

// Repairs bright, nearly colourless lettering inside the rectangle and counts its lines. Only the
// letters and one pixel around them are refilled, so the picture between them stays. The label is
// the clipped rectangle.
int fp_light(const fp_picture *picture, fe_rect rect, fp_result *result) {
  if (result == nullptr) return 0;
  *result = {};
  Image img;
  if (!image_load(picture, img) || !clip(rect, img.w, img.h)) return 0;
  Mask light(img.opaque.size(), 0);
  size_t total = 0;
  int32_t lines = 0, above = 0;
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    int32_t row = 0;
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      const size_t i = size_t(y) * size_t(img.w) + size_t(x);
      light[i] = img.opaque[i] != 0 && img.grey(i) > 120.0f && img.spread(i) < 70.0f;
      row += light[i];
    }
    // A line begins where a row reaches 8 light pixels and the row above had fewer. Row counts of
    // 3, 10, 12, 2, 9 make two lines.
    if (row >= 8 && (y == rect.y0 || above < 8)) ++lines;
    above = row;
    total += size_t(row);
  }
  if (total < 20) return 0;
  Mask fill(light.size(), 0);
  for (int32_t y = 0; y < img.h; ++y)
    for (int32_t x = 0; x < img.w; ++x) {
      if (light[size_t(y) * size_t(img.w) + size_t(x)] == 0) continue;
      for (int32_t yy = std::max(0, y - 1); yy <= std::min(img.h - 1, y + 1); ++yy)
        for (int32_t xx = std::max(0, x - 1); xx <= std::min(img.w - 1, x + 1); ++xx) {
          const size_t j = size_t(yy) * size_t(img.w) + size_t(xx);
          // Growth may leave the rectangle but not the opaque shape.
          fill[j] = img.opaque[j];
        }
    }
  if (!describe(img, light, *result) || !pack_into(picture, img, fill, *result)) return fail(result);
  result->lines = lines;
  result->label = rect;
  return 1;
}

namespace {

// The rows (first, last) of the heaviest run of rows dense with caption pixels; false when none.
bool text_band(const std::vector<int32_t> &counts, int32_t &top, int32_t &bottom) {
  // Every row with more than two pixels is tried as a seed, and the run grows while rows hold more
  // than 30 percent of the seed's count: a seed of 20 needs neighbours of at least 7. The run with
  // the largest pixel total wins, the first one on a tie.
  const int32_t h = int32_t(counts.size());
  int64_t best = -1;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t c = counts[size_t(y)];
    if (c <= 2) continue;
    int32_t t = y, b = y;
    while (t > 0 && 10 * counts[size_t(t - 1)] > 3 * c) --t;
    while (b + 1 < h && 10 * counts[size_t(b + 1)] > 3 * c) ++b;
    // Runs of five rows or fewer are too flat for a caption and are skipped, however heavy.
    if (b - t + 1 <= 5) continue;
    int64_t weight = 0;
    for (int32_t r = t; r <= b; ++r) weight += counts[size_t(r)];
    if (weight > best) best = weight, top = t, bottom = b;
  }
  return best >= 0;
}

struct Span {
  int32_t x0, y0, x1, y1;  // inclusive
};

// Needs at least one pixel, or the limits stay inside out; components never returns an empty list.
Span span_of(const std::vector<size_t> &pixels, int32_t w) {
  Span s = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (size_t i : pixels) {
    const int32_t x = int32_t(i % size_t(w)), y = int32_t(i / size_t(w));
    s = {std::min(s.x0, x), std::min(s.y0, y), std::max(s.x1, x), std::max(s.y1, y)};
  }
  return s;
}

// Pixels of a list that land on dark(A) when moved by (dx, dy).
int32_t landed(const std::vector<size_t> &pixels, const Mask &dark, int32_t w, int32_t h, int32_t dx,
               int32_t dy) {
  // Pixels moved out of the picture simply do not count, so a shift that loses part of the shape
  // scores lower.
  int32_t n = 0;
  for (size_t i : pixels) {
    const int32_t x = int32_t(i % size_t(w)) + dx, y = int32_t(i / size_t(w)) + dy;
    if (x >= 0 && x < w && y >= 0 && y < h && dark[size_t(y) * size_t(w) + size_t(x)] != 0) ++n;
  }
  return n;
}

// One scan of the caption's widening over dark columns; the new edge.
int32_t widen(const Image &a, int32_t top, int32_t bottom, int32_t from, int32_t step, int32_t edge) {
  // Works on columns of height h and returns the old edge when it finds nothing. For h of 20 it
  // looks at 18 columns at most, and a column with 5 dark pixels extends the edge. It gives up
  // after 3 empty columns to the left but 8 to the right, where a further word may follow.
  const int32_t h = bottom - top + 1;
  const int32_t gap_limit = step < 0 ? 3 : 8;
  int32_t gaps = 0, examined = 0, anchor = -1, sum = 0, last_letter = -1;
  for (int32_t col = from; col >= 0 && col < a.w && examined < 9 * h / 10; col += step) {
    int32_t k = 0;
    for (int32_t y = top; y <= bottom; ++y) {
      const size_t i = size_t(y) * size_t(a.w) + size_t(col);
      k += a.opaque[i] != 0 && a.grey(i) < 40;
    }
    // Between a third and four fifths of the height must be dark: 7 to 15 pixels for h of 20. A
    // nearly solid column does not count as lettering.
    const bool lettering = 3 * k >= h && 10 * k < 8 * h;
    ++examined;
    if (anchor < 0) {
      if (4 * k >= h && gaps <= 2) {
        edge = col;
        gaps = 0;
      } else if (step > 0 && lettering && gaps > 2) {
        // Beyond a gap of more than two columns, to the right only, a separate cluster starts
        // here. It is on trial: the edge does not move yet.
        anchor = last_letter = col;
        sum = k;
        gaps = 0;
      } else {
        ++gaps;
      }
    } else if (lettering) {
      // A cluster as wide as three quarters of the height ends the scan and is not taken in.
      if ((col - anchor) * 4 >= 3 * h) break;
      sum += k;
      gaps = 0;
      last_letter = col;
    } else {
      ++gaps;
      // The cluster is accepted once two columns without lettering follow it and it holds enough
      // dark pixels, 40 for h of 20. The edge then jumps to its last lettering column.
      if (gaps > 1 && sum >= 2 * h) {
        edge = last_letter;
        break;
      }
    }
    if (gaps >= gap_limit) break;
  }
  return edge;
}

// The box a new label is set in: the button face around the lettering, cut to its rows.
fe_rect label_box(const Image &a, fe_rect l) {
  // Walks from the centre of the lettering in four directions until a transparent pixel or the
  // picture edge. The centre has to lie inside the picture, because the lookups do not check it.
  const int32_t cx = (l.x0 + l.x1) / 2, cy = (l.y0 + l.y1) / 2;
  auto opaque = [&](int32_t x, int32_t y) { return a.opaque[size_t(y) * size_t(a.w) + size_t(x)] != 0; };
  int32_t left = cx, right = cx, top = cy, bottom = cy;
  while (left > 0 && opaque(left - 1, cy)) --left;
  while (right + 1 < a.w && opaque(right + 1, cy)) ++right;
  while (top > 0 && opaque(cx, top - 1)) --top;
  while (bottom + 1 < a.h && opaque(cx, bottom + 1)) ++bottom;
  const int32_t W = right - left, V = bottom - top;
  // Side margins depend on the face width: 3 for a width of 30, 8 for 100 and 24 for 200. The
  // vertical margin is 2 for a height of 20 and 4 for 40.
  const int32_t side = 8 * W < 300 ? 3 : W < 150 ? 8 * W / 100 : 12 * W / 100;
  const int32_t vertical = 12 * V < 300 ? 2 : 12 * V / 100;
  fe_rect face = {left + side, top + vertical, right + 1 - side, bottom + 1 - vertical};
  const int32_t lh = l.y1 - l.y0;
  // The box reaches at most 60 percent of the lettering height above and below it: lettering in
  // rows 30 to 50 allows 18 to 62.
  face.y0 = std::max(face.y0, l.y0 - 6 * lh / 10);
  face.y1 = std::min(face.y1, l.y1 + 6 * lh / 10);
  return fe_rect_empty(face) ? l : fe_rect_union(face, l);
}

}  // namespace

// Finds the caption through its red pixels in the second picture, then looks for the shift that
// lays them on dark pixels of the first. Only the first picture is repaired; the second serves to
// tell the caption from other dark parts. Both must have the same size, since one index addresses
// both.
int fp_button(const fp_picture *normal, const fp_picture *pressed, fp_result *result) {
  if (result == nullptr) return 0;
  *result = {};
  Image a, b;
  if (!image_load(normal, a) || !image_load(pressed, b) || a.w != b.w || a.h != b.h) return 0;
  const int32_t w = a.w, h = a.h;
  const size_t n = size_t(w) * size_t(h);
  Mask dark(n, 0), red(n, 0);
  for (size_t i = 0; i < n; ++i) {
    // The strict test for caption red: at green 40, red must exceed 88. It misses soft edges,
    // which are added further down once the components are sorted out.
    dark[i] = a.opaque[i] != 0 && a.grey(i) < 40 && a.spread(i) < 20;
    const float *c = &b.rgb[i * 3];
    red[i] = b.opaque[i] != 0 && c[0] > 2 * c[1] + 8 && c[1] < 60;
  }
  std::vector<int32_t> counts(size_t(h), 0);
  for (size_t i = 0; i < n; ++i) counts[i / size_t(w)] += red[i];
  int32_t band_top = 0, band_bottom = 0;
  if (!text_band(counts, band_top, band_bottom)) return fail(result);
  const int32_t H = band_bottom - band_top + 1;
  for (size_t i = 0; i < n; ++i) {
    const int32_t y = int32_t(i / size_t(w));
    if (y < band_top - 2 || y > band_bottom + 2) red[i] = 0;
  }
  bool kept = false;
  for (const std::vector<size_t> &component : components(red, w, h)) {
    size_t inside = 0;
    for (size_t i : component) {
      const int32_t y = int32_t(i / size_t(w));
      inside += y >= band_top && y <= band_bottom;
    }
    const Span s = span_of(component, w);
    // A component stays when 60 percent of its pixels lie in the band and it is at least 45
    // percent as tall, 9 rows for a band of 20. Marks that only touch the band fall out.
    if (10 * inside >= 6 * component.size() && 100 * (s.y1 - s.y0 + 1) >= 45 * H) {
      kept = true;
      continue;
    }
    for (size_t i : component) red[i] = 0;
  }
  if (!kept) return fail(result);
  // Taken once before the loop, so the looser test adds pixels at most two away from a kept
  // component and cannot creep on. Red 60 with green and blue 30 fails the strict test but passes
  // here.
  const Mask near = dilated(red, w, h);
  for (size_t i = 0; i < n; ++i) {
    const float *c = &b.rgb[i * 3];
    if (near[i] != 0 && b.opaque[i] != 0 && c[0] > 1.6f * c[1] + 6 && c[0] > 1.3f * c[2] + 4 && c[1] < 72 &&
        c[0] > 36)
      red[i] = 1;
  }
  std::vector<size_t> red_pixels;
  for (size_t i = 0; i < n; ++i)
    if (red[i] != 0) red_pixels.push_back(i);
  int32_t best = -1, shift_x = 0, shift_y = 0;
  // One common shift for the whole caption, up to five pixels each way; the first of equal scores
  // wins. Fewer than 20 hits mean that the two captions do not match.
  for (int32_t dy = -5; dy <= 5; ++dy)
    for (int32_t dx = -5; dx <= 5; ++dx) {
      const int32_t count = landed(red_pixels, dark, w, h, dx, dy);
      if (count > best) best = count, shift_x = dx, shift_y = dy;
    }
  if (best < 20) return fail(result);

  Mask letters_a(n, 0);
  std::vector<Span> words;
  for (const std::vector<size_t> &component : components(red, w, h)) {
    // Each component then looks for its own best shift near the common one, as letters need not
    // all have moved alike.
    int32_t own = -1, ox = shift_x, oy = shift_y;
    for (int32_t dy = shift_y - 3; dy <= shift_y + 3; ++dy)
      for (int32_t dx = shift_x - 4; dx <= shift_x + 4; ++dx) {
        const int32_t count = landed(component, dark, w, h, dx, dy);
        if (count > own) own = count, ox = dx, oy = dy;
      }
    // All pixels of the component are marked, even those that missed a dark pixel; the mask only
    // has to outline where the caption stands.
    for (size_t i : component) {
      const int32_t x = int32_t(i % size_t(w)) + ox, y = int32_t(i / size_t(w)) + oy;
      if (x >= 0 && x < w && y >= 0 && y < h) letters_a[size_t(y) * size_t(w) + size_t(x)] = 1;
    }
    const Span s = span_of(component, w);
    // Only components that match well and are at least 60 percent of the band height shape the
    // final lettering rectangle. The others still widen the area that is filled.
    if (10 * int64_t(own) >= 6 * int64_t(component.size()) && 10 * (s.y1 - s.y0 + 1) >= 6 * H &&
        words.size() < 64)
      words.push_back({s.x0 + ox, s.y0 + oy, s.x1 + ox, s.y1 + oy});
  }
  const Mask grown = dilated(letters_a, w, h);
  fe_rect box;
  if (!bounds(grown, w, h, box)) return fail(result);
  const int32_t box_h = box.y1 - box.y0;
  // The box has an exclusive right side while widen works with inclusive columns, hence the minus
  // one. widen reads brightness, so it has to run before finish repaints the picture.
  int32_t left = box.x0, right = box.x1 - 1;
  if (box_h > 1) {
    if (left - 1 >= 0) left = widen(a, box.y0, box.y1 - 1, left - 1, -1, left);
    if (right + 1 < w) right = widen(a, box.y0, box.y1 - 1, right + 1, 1, right);
  }
  Mask letters(n, 0), extra = grown;
  for (int32_t y = box.y0; y < box.y1; ++y)
    for (int32_t x = left; x <= right; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      // A limit of 64 instead of 40 also catches the softer edges of the letters.
      letters[i] = a.opaque[i] != 0 && a.grey(i) < 64;
    }
  // The whole caption rectangle is refilled with a margin of two rows and one column, so remnants
  // between the letters disappear too.
  for (int32_t y = std::max(0, box.y0 - 2); y < std::min(h, box.y1 + 2); ++y)
    for (int32_t x = std::max(0, left - 1); x <= std::min(w - 1, right + 1); ++x)
      extra[size_t(y) * size_t(w) + size_t(x)] = 1;
  result->lines = 1;
  if (!finish(normal, a, letters, extra, *result)) return fail(result);

  if (!words.empty()) {
    // Merging below compares only with the group before, so the spans have to run from left to
    // right.
    std::stable_sort(words.begin(), words.end(), [](const Span &p, const Span &q) { return p.x0 < q.x0; });
    Span group = words[0], widest = words[0];
    bool have = false;
    // Runs one step past the end so that the last group is closed as well. Spans join when the gap
    // is at most 0.8 of the band height, 16 for a band of 20; the widest group wins.
    for (size_t k = 1; k <= words.size(); ++k) {
      if (k < words.size() && 5 * (words[k].x0 - group.x1) <= 4 * H) {
        group = {std::min(group.x0, words[k].x0), std::min(group.y0, words[k].y0),
                 std::max(group.x1, words[k].x1), std::max(group.y1, words[k].y1)};
        continue;
      }
      if (!have || group.x1 - group.x0 > widest.x1 - widest.x0) widest = group;
      have = true;
      if (k < words.size()) group = words[k];
    }
    // Replaces the rectangle set by describe, which would also enclose dark pixels that are not
    // letters. The plus one turns inclusive ends into exclusive ones. Without spans the earlier
    // rectangle stands.
    result->lettering = {widest.x0, widest.y0, widest.x1 + 1, widest.y1 + 1};
  }
  // Comes after the fill without harm: label_box reads only opacity, which the fill leaves as it
  // was.
  result->label = label_box(a, result->lettering);
  return 1;
}

// Recolours the repaired picture to match another state of the same size by giving each colour
// component that state's mean and deviation. The output needs width times height entries, in rows
// without padding.
int fp_tone(const fp_result *result, const fp_picture *state, uint16_t *output) {
  if (result == nullptr || result->pixels == nullptr || output == nullptr) return 0;
  Image s, r;
  if (!image_load(state, s) || s.w != result->width || s.h != result->height) return 0;
  // When the state is keyed, the top-left repaired pixel supplies the key, so that corner has to
  // be transparent in such pictures.
  const fp_picture repaired = {result->pixels, result->width, result->height,
                               result->width,  state->keyed,  result->pixels[0]};
  if (!image_load(&repaired, r)) return 0;
  // The lettering and three pixels around it stay out of the statistics, as the state still shows
  // its caption there and the repaired picture does not.
  const fe_rect ex = {result->lettering.x0 - 3, result->lettering.y0 - 3, result->lettering.x1 + 3,
                      result->lettering.y1 + 3};
  const auto counted = [&](const Image &img, size_t i) {
    const int32_t x = int32_t(i % size_t(img.w)), y = int32_t(i / size_t(img.w));
    return img.opaque[i] != 0 && !(x >= ex.x0 && x < ex.x1 && y >= ex.y0 && y < ex.y1);
  };
  double spread = 0.0;
  size_t n = 0;
  for (size_t i = 0; i < s.opaque.size(); ++i)
    if (counted(s, i)) {
      spread += s.spread(i);
      ++n;
    }
  // An average spread below 12 means the state is practically grey. The repaired picture is made
  // grey before its moments are taken, since matching means alone would leave its colour
  // variations in place.
  if ((n > 0 ? spread / double(n) : 0.0) < 12.0)
    for (size_t i = 0; i < r.opaque.size(); ++i) {
      const float g = r.grey(i);
      for (int c = 0; c < 3; ++c) r.rgb[i * 3 + size_t(c)] = g;
    }
  // Mean and deviation of each component over the counted pixels.
  const auto moments = [&](const Image &img, double mean[3], double dev[3]) {
    double sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    size_t count = 0;
    for (size_t i = 0; i < img.opaque.size(); ++i) {
      if (!counted(img, i)) continue;
      for (int c = 0; c < 3; ++c) {
        sum[c] += img.rgb[i * 3 + size_t(c)];
        sq[c] += double(img.rgb[i * 3 + size_t(c)]) * img.rgb[i * 3 + size_t(c)];
      }
      ++count;
    }
    for (int c = 0; c < 3; ++c) {
      mean[c] = count > 0 ? sum[c] / double(count) : 0.0;
      const double var = count > 0 ? sq[c] / double(count) - mean[c] * mean[c] : 0.0;
      // The variance is held at 1 or more, so a flat picture cannot cause a division by zero or an
      // enormous gain.
      dev[c] = sqrt(std::max(var, 1.0));
    }
  };
  double ms[3], ds[3], mr[3], dr[3];
  moments(s, ms, ds);
  moments(r, mr, dr);
  for (size_t i = 0; i < r.opaque.size(); ++i) {
    if (r.opaque[i] == 0) {
      output[i] = result->pixels[i];
      continue;
    }
    float c[3];
    // With a repaired mean of 100 and deviation of 20, and a state mean of 60 and deviation of 10,
    // a value of 140 becomes 80.
    for (int k = 0; k < 3; ++k) c[k] = float((r.rgb[i * 3 + size_t(k)] - mr[k]) / dr[k] * ds[k] + ms[k]);
    uint16_t packed = pack565(c);
    // An opaque pixel that happens to land on the key would turn into a hole. Flipping the lowest
    // blue bit avoids that at the smallest change of colour: 0xF81F becomes 0xF81E.
    if (state->keyed != 0 && packed == result->pixels[0]) packed ^= 1;
    output[i] = packed;
  }
  return 1;
}
