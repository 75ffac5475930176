// Rasterises the launcher's pictures, drawn in the tree as SVG, into the PNG files the launcher
// loads from "assets/launcher" beside the program: launcher_pictures_make <svg> <png> <width> <height>.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "png_file.h"

#define NANOSVG_IMPLEMENTATION
#include "nanosvg.h"
#define NANOSVGRAST_IMPLEMENTATION
#include "nanosvgrast.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: launcher_pictures_make SVG PNG WIDTH HEIGHT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  NSVGimage *image = text.empty() ? nullptr : nsvgParse(text.data(), "px", 96.0f);
  if (!image || image->width <= 0 || width < 1 || height < 1) {
    std::fprintf(stderr, "launcher_pictures_make: %s is not a drawing\n", argv[1]);
    if (image) nsvgDelete(image);
    return 1;
  }
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4, 0);
  NSVGrasterizer *rast = nsvgCreateRasterizer();
  nsvgRasterize(rast, image, 0, 0, static_cast<float>(width) / image->width, pixels.data(), width, height,
                width * 4);
  nsvgDeleteRasterizer(rast);
  nsvgDelete(image);
  // Every user of the build reads the pictures: the program may be another user's.
  if (!zel::WritePng(argv[2], pixels.data(), width, height, zel::BesideMode::Readable)) {
    std::fprintf(stderr, "launcher_pictures_make: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
