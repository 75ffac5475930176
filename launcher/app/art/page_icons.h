// The launcher's page icons: nine small single-colour SVG drawings embedded in the program,
// rasterised at a requested square size into white RGBA pictures whose alpha is the
// drawing's coverage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "launcher_rules.h"

namespace dvh {

// One row of the icon table: the page, its embedded file and the share of the square the
// drawing fills.
struct PageIconAsset {
  PageId page;
  const char *file;
  float scale;
};

// One embedded file; the table ends with a row whose name is null.
struct PageIconFile {
  const char *name;
  const unsigned char *data;
  std::size_t size;
};

// The embedded icon files, sorted by name, then the end row.
extern const PageIconFile kPageIconFiles[];

// The nine rows, in page order.
std::span<const PageIconAsset> PageIconAssets();
// The row of the page; null for a value outside the pages.
const PageIconAsset *FindPageIcon(PageId page);
// The SVG document rasterised into size x size white pixels with coverage as alpha, its
// painted bounds centred and the longer side filling `scale` of the square; empty for bad
// input, a drawing that paints nothing, or a size outside 1 to 1024.
std::vector<std::uint8_t> RasterizeIcon(const unsigned char *svg, std::size_t length, float scale, int size);
// The page's icon at `size` pixels, or empty.
std::vector<std::uint8_t> RenderPageIcon(PageId page, int size);

}  // namespace dvh
