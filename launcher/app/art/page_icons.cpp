/*
 * Turns embedded SVG documents into square white pictures for the launcher's pages. RenderPageIcon
 * finds the page's row in kAssets, finds the file of that name in kPageIconFiles and passes its
 * bytes and scale to RasterizeIcon, which measures the painted bounds, fits them to the square and
 * rasterises. A page, file or drawing that cannot be used comes back as an empty vector.
 */
#include "page_icons.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define NANOSVG_IMPLEMENTATION
#include "nanosvg.h"
#define NANOSVGRAST_IMPLEMENTATION
#include "nanosvgrast.h"

namespace dvh {
namespace {

constexpr PageIconAsset kAssets[] = {
    {PageId::Play, "play.svg", 0.84f},         {PageId::CustomLevels, "custom-levels.svg", 0.88f},
    {PageId::Display, "display.svg", 0.90f},   {PageId::Graphics, "graphics.svg", 0.84f},
    {PageId::Gameplay, "gameplay.svg", 0.92f}, {PageId::Controls, "controls.svg", 0.94f},
    {PageId::Cheats, "cheats.svg", 0.92f},     {PageId::BugReport, "bug-report.svg", 0.90f},
    {PageId::About, "about.svg", 0.88f},
};

}  // namespace

std::span<const PageIconAsset> PageIconAssets() {
  return kAssets;
}

const PageIconAsset *FindPageIcon(PageId page) {
  for (const PageIconAsset &a : kAssets)
    if (a.page == page) return &a;
  return nullptr;
}

std::vector<std::uint8_t> RasterizeIcon(const unsigned char *svg, std::size_t length, float scale, int size) {
  if (!svg || length == 0 || size < 1 || size > 1024) return {};
  // nanosvg parses in place and needs a terminator.
  std::string text(reinterpret_cast<const char *>(svg), length);
  NSVGimage *image = nsvgParse(text.data(), "px", 96.0f);
  if (!image) return {};
  if (!image->shapes) {
    nsvgDelete(image);
    return {};
  }
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  for (NSVGshape *shape = image->shapes; shape; shape = shape->next) {
    if (!(shape->flags & NSVG_FLAGS_VISIBLE)) continue;
    float margin;
    // Half of a stroke lies outside its path, so it widens the bounds; shapes that paint nothing
    // are left out of them.
    if (shape->stroke.type != NSVG_PAINT_NONE && shape->strokeWidth > 0)
      margin = shape->strokeWidth * 0.5f;
    else if (shape->fill.type != NSVG_PAINT_NONE)
      margin = 0;
    else
      continue;
    x0 = std::fmin(x0, shape->bounds[0] - margin);
    y0 = std::fmin(y0, shape->bounds[1] - margin);
    x1 = std::fmax(x1, shape->bounds[2] + margin);
    y1 = std::fmax(y1, shape->bounds[3] + margin);
  }
  const float bw = x1 - x0, bh = y1 - y0;
  const float extent = std::fmax(bw, bh);
  // With no painted shape the bounds stay inverted and the extent is negative, which ends here.
  if (!(extent > 0)) {
    nsvgDelete(image);
    return {};
  }
  NSVGrasterizer *rast = nsvgCreateRasterizer();
  if (!rast) {
    nsvgDelete(image);
    return {};
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0);
  // For size 100, scale 0.84 and bounds of 20 by 10, k is 4.2: the drawing becomes 84 by 42
  // pixels, with 8 pixels free at each side and 29 above and below.
  const float k = scale * size / extent;
  const float tx = (size - bw * k) / 2 - x0 * k;
  const float ty = (size - bh * k) / 2 - y0 * k;
  nsvgRasterize(rast, image, tx, ty, k, pixels.data(), size, size, size * 4);
  // The alpha from the rasteriser stays as the coverage; just the colour bytes are replaced.
  for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
  nsvgDeleteRasterizer(rast);
  nsvgDelete(image);
  return pixels;
}

std::vector<std::uint8_t> RenderPageIcon(PageId page, int size) {
  const PageIconAsset *asset = FindPageIcon(page);
  if (!asset) return {};
  for (const PageIconFile *f = kPageIconFiles; f->name; ++f)
    if (std::strcmp(f->name, asset->file) == 0) return RasterizeIcon(f->data, f->size, asset->scale, size);
  return {};
}

}  // namespace dvh
