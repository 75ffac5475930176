// The header art of the launcher window: where the wide picture goes at the right end of the
// header strip, the vertical slices the header draws it in, and the area-weighted resampling
// that makes its texture exactly the size it is drawn at.
#pragma once

#include <cstdint>
#include <vector>

namespace dvh {

// A rectangle in drawing units: left, top, right, bottom.
struct HeaderArtRect {
  float x0, y0, x1, y1;
};

// One vertical slice: its edges in drawing units and their horizontal texture coordinates.
struct HeaderArtSlice {
  float x0, x1;
  float u0, u1;
};

// The art's rectangle: as tall as the strip (rounded up), as wide as its aspect gives, ending
// at `right`.
HeaderArtRect PlaceHeaderArt(float top, float right, float bottom, float aspect);
// Slices of at most 128 units, left to right without gaps; none for a rectangle of no width.
std::vector<HeaderArtSlice> SplitHeaderArt(const HeaderArtRect &rect);
// The RGBA picture resampled to outWidth x outHeight, colours weighted by alpha and the
// alpha scaled by `opacity`; empty for a null picture or a size below 1.
std::vector<std::uint8_t> ScaleArtRgba(const std::uint8_t *rgba, int width, int height, int outWidth,
                                       int outHeight, float opacity);

namespace art_detail {
// One source index's share of a destination index along one axis.
struct Weight {
  std::int32_t index;
  float weight;
};
// For each destination index, the source indexes it covers and their shares.
std::vector<std::vector<Weight>> AreaWeights(int source, int destination);
}  // namespace art_detail

}  // namespace dvh
