// Pictures from writers not ours: ImageMagick and PIL write the files at test time, stb_dxt
// compresses blocks, and each decode is compared with the writer's own reading of its file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "dvh_picture.h"
#include "dvh_temp_folder.h"
#include "picture_files.h"
#include "picture_png.h"

using namespace picture_files;

namespace {

const char *k_convert = "/usr/bin/convert-im6.q16";
const char *k_python = "/usr/bin/python3";

bool have(const char *path) {
  return access(path, X_OK) == 0;
}
// True just for exit status 0. The command goes through the shell, which is why callers put paths
// in single quotes; its output is discarded.
bool run(const std::string &command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file that cannot be opened gives an empty buffer, which then fails the caller's decode or size
// check.
Bytes read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// RGBA source: a colour gradient whose four channels all differ, with a soft alpha edge.
Bytes source_rgba(uint32_t w, uint32_t h, bool few_colours) {
  Bytes out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // w and h must be at least 2, or the gradient divides by zero. Alpha falls by 15 a pixel
      // around the middle column, from 255 at edge -8 to 15 at edge 8, and is 0 beyond.
      uint8_t r = uint8_t(x * 255 / (w - 1)), g = uint8_t(y * 255 / (h - 1)), b = uint8_t(255 - r / 2);
      int edge = int(x) - int(w / 2);
      uint8_t a = uint8_t(edge < -8 ? 255 : edge > 8 ? 0 : 255 - (edge + 8) * 15);
      // Four reds, four greens and two blues leave at most 32 colours, so a 256-entry palette can
      // hold them without loss.
      if (few_colours) r &= 0xC0, g &= 0xC0, b &= 0x80, a = 255;
      out.insert(out.end(), {r, g, b, a});
    }
  return out;
}

std::string png_folder() {
  std::string dir = std::string(DVH_TEST_BINARY_DIR) + "/common/picture/png";
  std::filesystem::create_directories(dir);
  return dir;
}

// Decodes a file and compares level 0 with the RGBA bytes the writer reads from it.
void expect_same(const std::string &file, const Bytes &rgba, int tolerance, const char *png = nullptr) {
  SCOPED_TRACE(file);
  Bytes bytes = read_all(file);
  dvh_picture p;
  ASSERT_TRUE(dvh_picture_decode(bytes.data(), bytes.size(), &p));
  // Must come before the loop, which indexes the decoded pixels by the reference's size.
  ASSERT_EQ(uint64_t(p.width) * p.height * 4, rgba.size());
  int worst = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint8_t *px = p.pixels + i;
    // Maps the decoder's B, G, R, A onto the reference's R, G, B, A. The bytes promote to int, so
    // differences can be negative.
    int d[4] = {px[2] - rgba[i], px[1] - rgba[i + 1], px[0] - rgba[i + 2], px[3] - rgba[i + 3]};
    for (int c : d) worst = std::max(worst, std::abs(c));
  }
  EXPECT_LE(worst, tolerance);
  if (png) write_png(png_folder() + "/" + png, p);
  dvh_picture_free(&p);
}

TEST(PictureWriters, ImageMagickFiles) {
  if (!have(k_convert)) GTEST_SKIP() << "ImageMagick is not installed (scripts/setup.sh)";
  TempFolder dir("dvh-picture-im");
  const uint32_t w = 64, h = 32;  // powers of two, or ImageMagick writes no mips
  Bytes soft = source_rgba(w, h, false), few = source_rgba(w, h, true);
  std::ofstream(dir / "soft.rgba", std::ios::binary)
      .write(reinterpret_cast<char *>(soft.data()), long(soft.size()));
  std::ofstream(dir / "few.rgba", std::ios::binary)
      .write(reinterpret_cast<char *>(few.data()), long(few.size()));
  // A name may carry a format prefix such as "BMP3:", which chooses the writer and is not part of
  // the file name. Tolerance is 0 for lossless formats and 2 for the DXT ones, where decoders may
  // round interpolated colours differently.
  struct Out {
    const char *source, *options, *name;
    int tolerance;
    const char *png;
  } outs[] = {
      {"soft", "-define bmp:format=bmp4", "a32.bmp", 0, nullptr},
      {"soft", "-alpha off -type TrueColor", "BMP3:t24.bmp", 0, nullptr},
      {"few", "-alpha off -type Palette", "BMP3:palette.bmp", 0, "palette_bmp.png"},
      {"soft", "-compress RLE", "rle.tga", 0, nullptr},
      {"soft", "-compress None", "raw.tga", 0, nullptr},
      {"soft", "-define dds:compression=dxt1 -define dds:mipmaps=0", "dxt1.dds", 2, nullptr},
      {"soft", "-define dds:compression=dxt5 -define dds:mipmaps=3", "dxt5.dds", 2, "dxt5_soft_alpha.png"},
  };
  for (const Out &o : outs) {
    // Without a colon, find gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    // "BMP3:t24.bmp" becomes "t24.bmp".
    std::string target = o.name, file = target.substr(target.find(':') + 1);
    ASSERT_TRUE(run(std::string(k_convert) + " -size 64x32 -depth 8 rgba:'" + (dir / o.source) + ".rgba' " +
                    o.options + " '" +
                    (target.find(':') != std::string::npos ? target.substr(0, target.find(':') + 1) : "") +
                    (dir / file) + "'"))
        << o.name;
    // ImageMagick reads its own file back as raw RGBA; comparing with this instead of the source
    // keeps its compression loss out of the result.
    ASSERT_TRUE(
        run(std::string(k_convert) + " '" + (dir / file) + "' -depth 8 rgba:'" + (dir / file) + ".rgba'"));
    Bytes reference = read_all(dir / file + ".rgba");
    // ImageMagick 6 stores a TGA's rows top first under a bottom-left origin and reads them back
    // the same way; a standard reader (PIL agrees) sees them the other way up.
    if (file.ends_with(".tga"))
      for (uint32_t y = 0; y < h / 2; ++y)
        std::swap_ranges(reference.begin() + y * w * 4, reference.begin() + (y + 1) * w * 4,
                         reference.begin() + (h - 1 - y) * w * 4);
    expect_same(dir / file, reference, o.tolerance, o.png);
  }
  Bytes dxt5 = read_all(dir / "dxt5.dds");
  dvh_picture p;
  ASSERT_TRUE(dvh_picture_decode(dxt5.data(), dxt5.size(), &p));
  // Three mipmaps were requested in addition to level 0.
  EXPECT_EQ(p.levels, 4) << "the mip chain ImageMagick wrote";
  EXPECT_EQ(p.has_alpha, 1u);
  dvh_picture_free(&p);
}

TEST(PictureWriters, PilFiles) {
  // The import is tried only once the interpreter is known to exist; either failure skips the
  // test.
  if (!have(k_python) || !run(std::string(k_python) + " -c 'import PIL'"))
    GTEST_SKIP() << "python3-pil is not installed";
  TempFolder dir("dvh-picture-pil");
  // The odd width makes BMP row padding matter: 37 * 3 = 111 bytes are stored as 112. PIL also
  // writes its own reading of each file as the reference.
  std::string script = R"(
import sys
from PIL import Image
d = sys.argv[1]
img = Image.new('RGBA', (37, 29))
img.putdata([((x * 7) % 256, (y * 9) % 256, (x * y) % 256, 255 if x < 18 else 40 + y) for y in range(29) for x in range(37)])
img.save(d + '/rle.tga', rle=True)
img.save(d + '/raw.tga')
img.convert('RGB').save(d + '/t24.bmp')
img.convert('P').save(d + '/palette.bmp')
for name in ('rle.tga', 'raw.tga', 't24.bmp', 'palette.bmp'):
    open(d + '/' + name + '.rgba', 'wb').write(Image.open(d + '/' + name).convert('RGBA').tobytes())
)";
  std::ofstream(dir / "write.py") << script;
  ASSERT_TRUE(run(std::string(k_python) + " '" + (dir / "write.py") + "' '" + dir.path() + "'"));
  for (const char *name : {"rle.tga", "raw.tga", "t24.bmp", "palette.bmp"}) {
    // PIL writes its TGA files bottom row first.
    bool rle = std::string(name) == "rle.tga";
    expect_same(dir / name, read_all(dir / (std::string(name) + ".rgba")), 0, rle ? "bottom_up_rle_tga.png" : nullptr);
  }
  Bytes rle = read_all(dir / "rle.tga");
  // The header bytes are indexed next, so a short or missing file has to stop the test here.
  ASSERT_GE(rle.size(), 18u);
  // Type 10 is run-length true colour, which proves that the rle option took effect and the packet
  // path was exercised.
  EXPECT_EQ(rle[2], 10);
  EXPECT_EQ(rle[17] & 0x20, 0) << "stored bottom row first";
}

TEST(PictureWriters, StbDxtBlocks) {
  const uint32_t w = 32, h = 16;
  Bytes rgba = source_rgba(w, h, false);
  for (bool alpha : {false, true}) {
    Bytes file = dds(w, h, alpha ? "DXT5" : "DXT1");
    // Both sides are multiples of 4, so each block is full and no edge pixels need repeating.
    // Blocks go out left to right, top to bottom, as DDS stores them.
    for (uint32_t by = 0; by < h; by += 4)
      for (uint32_t bx = 0; bx < w; bx += 4) {
        uint8_t block[64], out[16];
        for (int y = 0; y < 4; ++y) memcpy(block + y * 16, rgba.data() + ((by + y) * w + bx) * 4, 16);
        // The DXT1 pass is meant to be opaque, so the source's soft alpha is replaced before
        // compression.
        if (!alpha)
          for (int i = 0; i < 16; ++i) block[i * 4 + 3] = 255;
        // With alpha, stb writes 16 bytes, the alpha half first; without it, just 8 of out are
        // filled.
        stb_compress_dxt_block(out, block, alpha, STB_DXT_HIGHQUAL);
        file.insert(file.end(), out, out + (alpha ? 16 : 8));
      }
    dvh_picture p;
    ASSERT_TRUE(dvh_picture_decode(file.data(), file.size(), &p));
    int worst_colour = 0, worst_alpha = 0;
    // Index i + 2 - c pairs red, green and blue with the decoder's reversed order. The comparison
    // is with the uncompressed source, so the limits below must leave room for block compression
    // loss.
    for (size_t i = 0; i < rgba.size(); i += 4) {
      for (int c = 0; c < 3; ++c)
        worst_colour = std::max(worst_colour, std::abs(p.pixels[i + 2 - c] - rgba[i + c]));
      if (alpha) worst_alpha = std::max(worst_alpha, std::abs(p.pixels[i + 3] - rgba[i + 3]));
    }
    EXPECT_LE(worst_colour, 24) << "DXT" << (alpha ? 5 : 1);
    EXPECT_LE(worst_alpha, 12);
    EXPECT_EQ(p.has_alpha, alpha ? 1u : 0u);
    dvh_picture_free(&p);
  }
}

}  // namespace
