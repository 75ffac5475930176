// The renderer tests' PNG writer, shared by their binaries.
#include "renderer_fixture.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace vk_test {

void write_png(const std::string &name, const std::vector<uint8_t> &pixels, uint32_t width, uint32_t height) {
  std::string file = name + ".png";
  for (char &c : file)
    if (c == ' ' || c == ',') c = '_';
  file = golden_folder() + "/" + file;
  EXPECT_NE(stbi_write_png(file.c_str(), int(width), int(height), 4, pixels.data(), int(width) * 4), 0)
      << file;
}

}  // namespace vk_test
