/*
 * Places a picture at the right end of a strip, cuts its rectangle into slices, and resamples RGBA
 * pixels to an exact size. The functions share no state. ScaleArtRgba takes one weight list per
 * output column and one per output row from AreaWeights, then runs a horizontal pass into floats
 * and a vertical pass into bytes; between the passes colours stay multiplied by alpha.
 */
#include "header_art.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace dvh {

using art_detail::Weight;

HeaderArtRect PlaceHeaderArt(float top, float right, float bottom, float aspect) {
  const float height = std::ceil(bottom - top);
  const float width = std::round(aspect * height);
  // Top 0, bottom 47.2 and aspect 2.5 give height 48 and width 120, so the lower edge can pass
  // `bottom` by less than one unit.
  return HeaderArtRect{right - width, top, right, top + height};
}

std::vector<HeaderArtSlice> SplitHeaderArt(const HeaderArtRect &rect) {
  std::vector<HeaderArtSlice> slices;
  const float w = rect.x1 - rect.x0;
  // An endless rectangle (from an endless aspect) would never run out of slices.
  if (!(w > 0) || !std::isfinite(w)) return slices;
  // A width of 300 gives ceil(2.34) = 3 slices: 0 to 128, 128 to 256 and 256 to 300. The last one
  // ends at w, so its u1 is exactly 1.
  const auto count = static_cast<std::size_t>(std::ceil(static_cast<double>(w) / 128.0));
  for (std::size_t i = 0; i < count; ++i) {
    const float o = static_cast<float>(i * 128.0);
    const float e = std::min(w, o + 128);
    slices.push_back(HeaderArtSlice{rect.x0 + o, rect.x0 + e, o / w, e / w});
  }
  return slices;
}

namespace art_detail {

std::vector<std::vector<Weight>> AreaWeights(int source, int destination) {
  std::vector<std::vector<Weight>> lists;
  if (source < 1 || destination < 1) return lists;
  lists.resize(static_cast<std::size_t>(destination));
  // With source 3 and destination 2, s is 1.5: index 0 takes all of source 0 (weight 0.667) and
  // half of source 1 (0.333), so the weights of a list add up to about 1.
  const double s = static_cast<double>(source) / destination;
  for (int i = 0; i < destination; ++i) {
    const double begin = i * s;
    const double end = (i + 1) * s;
    for (int j = static_cast<int>(begin); j < source && j < end; ++j) {
      const double overlap = std::min<double>(j + 1, end) - std::max<double>(j, begin);
      if (overlap > 0) lists[i].push_back(Weight{j, static_cast<float>(overlap / s)});
    }
  }
  return lists;
}

}  // namespace art_detail

std::vector<std::uint8_t> ScaleArtRgba(const std::uint8_t *rgba, int width, int height, int outWidth,
                                       int outHeight, float opacity) {
  if (!rgba || width < 1 || height < 1 || outWidth < 1 || outHeight < 1) return {};
  const auto columns = art_detail::AreaWeights(width, outWidth);
  const auto rows = art_detail::AreaWeights(height, outHeight);
  const std::size_t ow = static_cast<std::size_t>(outWidth);
  std::vector<float> pass(static_cast<std::size_t>(height) * ow * 4, 0.0f);
  for (int r = 0; r < height; ++r) {
    const std::uint8_t *src = rgba + static_cast<std::size_t>(r) * width * 4;
    float *dst = pass.data() + static_cast<std::size_t>(r) * ow * 4;
    for (std::size_t c = 0; c < ow; ++c) {
      for (const Weight &wt : columns[c]) {
        const std::uint8_t *px = src + static_cast<std::size_t>(wt.index) * 4;
        // Weighting colour by alpha keeps the hidden colour of transparent pixels from bleeding
        // into the edges.
        const float a = (px[3] / 255.0f) * wt.weight;
        dst[c * 4 + 0] += px[0] * a;
        dst[c * 4 + 1] += px[1] * a;
        dst[c * 4 + 2] += px[2] * a;
        dst[c * 4 + 3] += a;
      }
    }
  }
  std::vector<std::uint8_t> out(ow * static_cast<std::size_t>(outHeight) * 4, 0);
  std::vector<float> sums(ow * 4);
  auto alpha_byte = [opacity](float A) -> std::uint8_t {
    const float t = opacity * A;
    if (t > 1) return 255;
    if (!(t > 0)) return 0;  // a negative opacity gives no coverage rather than a wrapped byte
    return static_cast<std::uint8_t>(static_cast<int>(t * 255 + 0.5f));
  };
  for (int y = 0; y < outHeight; ++y) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (const Weight &wt : rows[y]) {
      const float *row = pass.data() + static_cast<std::size_t>(wt.index) * ow * 4;
      for (std::size_t k = 0; k < ow * 4; ++k) sums[k] += row[k] * wt.weight;
    }
    std::uint8_t *dst = out.data() + static_cast<std::size_t>(y) * ow * 4;
    for (std::size_t c = 0; c < ow; ++c) {
      float A = sums[c * 4 + 3];
      // A fully transparent pixel keeps its zeroed colour, which also avoids dividing by zero.
      if (A <= 0) {
        dst[c * 4 + 3] = alpha_byte(0);
        continue;
      }
      // Rounding in the weights can push the sum slightly above 1.
      if (A > 1) A = 1;
      for (int k = 0; k < 3; ++k) {
        const float v = sums[c * 4 + k] / A + 0.5f;
        dst[c * 4 + k] = v < 0 ? 0 : v > 255 ? 255 : static_cast<std::uint8_t>(v);
      }
      dst[c * 4 + 3] = alpha_byte(A);
    }
  }
  return out;
}

}  // namespace dvh
