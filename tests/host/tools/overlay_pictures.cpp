// Draws every canned overlay frame over the fixed game picture at 640x480 and 1920x1080 into
// PNGs in the given folder ("<scene>-<width>x<height>.png"), with no window and no GPU.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

#include "lx_text.h"
#include "overlay_scenes.h"
#include "painter.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  mkdir(folder.c_str(), 0755);
  dmp_set_fallback_font_memory(lx_font_data, lx_font_size);
  const int sizes[2][2] = {{640, 480}, {1920, 1080}};
  int written = 0;
  for (const auto &size : sizes)
    for (const std::string &name : overlay_scenes::names()) {
      std::vector<uint32_t> pixels = overlay_scenes::game_picture(size[0], size[1]);
      dmp_frame_t frame;
      overlay_scenes::fill(name, float(size[0]), float(size[1]), &frame);
      // A frame before the one kept, as in play: windows settle their size over a frame, and the
      // pointer is put over the close box where the panel laid it out.
      dmp_draw_software(pixels.data(), size[0], size[1], size[0], &frame);
      if (name == "cheats-feedback") {
        const dmp_hits_t *hits = dmp_hits();
        frame.pointer_x = hits->close[0] + hits->close[2] / 2;
        frame.pointer_y = hits->close[1] + hits->close[3] / 2;
      }
      pixels = overlay_scenes::game_picture(size[0], size[1]);
      dmp_draw_software(pixels.data(), size[0], size[1], size[0], &frame);
      const std::vector<uint8_t> rgba = overlay_scenes::to_rgba(pixels);
      const std::string path =
          folder + "/" + name + "-" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + ".png";
      if (!stbi_write_png(path.c_str(), size[0], size[1], 4, rgba.data(), size[0] * 4)) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
      }
      std::printf("%s\n", path.c_str());
      ++written;
    }
  dmp_release();
  return written > 0 ? 0 : 1;
}
