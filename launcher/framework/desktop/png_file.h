// PNG pictures of the launcher and its hosts: written through a new temporary file renamed over
// the target, read into packed RGBA rows. SDL 3.2 reads and writes no PNG itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files.h"

namespace zel {

// Writes width x height RGBA pixels (rows packed) as a PNG with the permissions `mode` gives;
// true once it is in place.
bool WritePng(const std::string &path, const std::uint8_t *rgba, int width, int height,
              BesideMode mode = BesideMode::LikeTarget);
// Reads a PNG into packed RGBA rows (red, green, blue, alpha bytes); false with the reason.
bool ReadPng(const std::string &path, std::vector<std::uint8_t> &rgba, int &width, int &height,
             std::string &error);

}  // namespace zel
