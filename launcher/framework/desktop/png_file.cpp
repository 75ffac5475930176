/*
 * Converts between RGBA memory and PNG files, with the stb code compiled privately into this one
 * translation unit. A write goes to a temporary file beside the target, which is synced and closed
 * before it is renamed over the target; a read yields four channels whatever the picture holds.
 */
#include "png_file.h"

#include <cerrno>
#include <cstring>

#include "files.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace zel {

bool WritePng(const std::string &path, const std::uint8_t *rgba, int width, int height, BesideMode mode) {
  if (!rgba || width < 1 || height < 1) return false;
  std::string temp;
  std::FILE *f = CreateFileBeside(path, ".png", temp, mode);
  if (!f) return false;
  auto sink = [](void *context, void *data, int size) {
    std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE *>(context));
  };
  const int written = stbi_write_png_to_func(sink, f, width, height, 4, rgba, width * 4);
  const bool synced = CloseSynced(f);
  // Any failure drops the temporary file, so an earlier picture under `path` stays as it was.
  if (!written || !synced || !MoveFileOver(temp, path)) {
    RemoveFile(temp);
    return false;
  }
  return true;
}

bool ReadPng(const std::string &path, std::vector<std::uint8_t> &rgba, int &width, int &height,
             std::string &error) {
  std::FILE *f = OpenFile(path, "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc *pixels = stbi_load_from_file(f, &w, &h, &channels, 4);
  std::fclose(f);
  if (!pixels) {
    error = stbi_failure_reason() ? stbi_failure_reason() : "not a PNG picture";
    return false;
  }
  // Widened first, so the byte count is not multiplied in int.
  rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(pixels);
  width = w;
  height = h;
  return true;
}

}  // namespace zel
