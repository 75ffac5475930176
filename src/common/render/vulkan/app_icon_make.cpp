// Build tool: draws the program's window icon, a 256x256 RGBA picture (a dusk sky with a low
// moon over two mountain ridges and a pine wood, on a rounded square with transparent corners),
// writes it as a PNG and embeds the PNG's bytes in a C++ source as dvh_app_icon_png.
//   app_icon_make PNG_OUTPUT CPP_OUTPUT
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr int kSize = 256;
constexpr int kSamples = 4;  // per axis, for smooth edges

struct Colour {
  float r, g, b, a;
};

Colour mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Straight colour `top` laid over `under` with coverage `alpha`.
Colour over(Colour under, Colour top, float alpha) {
  return mix(under, {top.r, top.g, top.b, 1.0f}, alpha);
}

struct Point {
  float x, y;
};

// The height of a ridge line through points sorted by x.
float ridge(const Point *points, int count, float x) {
  for (int i = 1; i < count; ++i)
    if (x <= points[i].x) {
      const float t = (x - points[i - 1].x) / (points[i].x - points[i - 1].x);
      return points[i - 1].y + (points[i].y - points[i - 1].y) * t;
    }
  return points[count - 1].y;
}

constexpr Point kFarRidge[] = {{0, 150},   {28, 126},  {52, 140},  {92, 98},   {120, 128},
                               {146, 116}, {182, 142}, {214, 108}, {238, 126}, {256, 120}};
constexpr Point kNearRidge[] = {{0, 178},   {36, 156},  {66, 170},  {104, 138}, {138, 166},
                                {172, 148}, {208, 174}, {236, 160}, {256, 168}};

// A pine: three stacked tiers narrowing upwards, on a short trunk.
bool in_pine(float x, float y, float centre, float base, float height) {
  const float half = height * 0.30f;
  if (std::fabs(x - centre) < height * 0.035f && y > base - height * 0.12f && y <= base) return true;
  for (int tier = 0; tier < 3; ++tier) {
    const float bottom = base - height * (0.10f + 0.26f * float(tier));
    const float top = bottom - height * 0.46f;
    const float w = half * (1.0f - 0.22f * float(tier));
    if (y < top || y > bottom) continue;
    if (std::fabs(x - centre) <= w * (y - top) / (bottom - top)) return true;
  }
  return false;
}

struct Pine {
  float centre, base, height;
};
constexpr Pine kPines[] = {{20, 236, 78},   {46, 240, 104}, {74, 238, 66},  {186, 238, 70},
                           {208, 242, 112}, {234, 236, 84}, {120, 244, 44}, {146, 244, 36}};

constexpr Point kStars[] = {{40, 40}, {70, 62}, {104, 34}, {124, 70}, {60, 92}, {212, 48}, {28, 72}};

// The colour at one sample point, alpha 0 outside the rounded square.
Colour sample(float x, float y) {
  constexpr float margin = 6, radius = 46;
  const float lo = margin + radius, hi = kSize - margin - radius;
  const float dx = std::fmax(std::fmax(lo - x, x - hi), 0.0f),
              dy = std::fmax(std::fmax(lo - y, y - hi), 0.0f);
  const float edge = std::sqrt(dx * dx + dy * dy) - radius;  // < 0 inside
  if (edge > 0 || x < margin || y < margin || x > kSize - margin || y > kSize - margin) return {0, 0, 0, 0};

  // Dusk: deep blue overhead, warm at the horizon.
  const float t = std::fmin(std::fmax((y - 20.0f) / 150.0f, 0.0f), 1.0f);
  Colour c = t < 0.6f ? mix({0.09f, 0.11f, 0.27f, 1}, {0.42f, 0.25f, 0.45f, 1}, t / 0.6f)
                      : mix({0.42f, 0.25f, 0.45f, 1}, {0.95f, 0.58f, 0.32f, 1}, (t - 0.6f) / 0.4f);
  for (const Point &s : kStars) {
    const float d = std::hypot(x - s.x, y - s.y);
    if (d < 2.2f) c = over(c, {1.0f, 0.97f, 0.88f, 1}, 1.0f - d / 2.2f);
  }
  // The moon with a soft glow.
  const float moon = std::hypot(x - 172.0f, y - 84.0f);
  if (moon < 64.0f) c = over(c, {1.0f, 0.86f, 0.62f, 1}, 0.35f * (1.0f - moon / 64.0f));
  if (moon < 30.0f) c = {0.99f, 0.93f, 0.76f, 1};
  if (y > ridge(kFarRidge, 10, x)) c = {0.30f, 0.22f, 0.40f, 1};
  if (y > ridge(kNearRidge, 9, x)) c = {0.15f, 0.12f, 0.24f, 1};
  bool wood = y > 226.0f;
  for (const Pine &p : kPines) wood = wood || in_pine(x, y, p.centre, p.base, p.height);
  if (wood) c = {0.04f, 0.08f, 0.09f, 1};
  // A light rim inside the edge.
  if (edge > -3.0f) c = over(c, {1.0f, 0.92f, 0.78f, 1}, 0.55f);
  return c;
}

bool write_file(const char *path, const void *data, size_t size) {
  FILE *file = std::fopen(path, "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_icon_make PNG_OUTPUT CPP_OUTPUT\n");
    return 2;
  }
  std::vector<unsigned char> rgba(size_t(kSize) * kSize * 4);
  for (int py = 0; py < kSize; ++py)
    for (int px = 0; px < kSize; ++px) {
      // Premultiplied sums, so edge samples outside the square do not darken the colour.
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const Colour c =
              sample(float(px) + (float(sx) + 0.5f) / kSamples, float(py) + (float(sy) + 0.5f) / kSamples);
          r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
        }
      unsigned char *out = &rgba[(size_t(py) * kSize + size_t(px)) * 4];
      auto byte = [](float v) {
        return (unsigned char)std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255);
      };
      out[0] = a > 0 ? byte(r / a) : 0;
      out[1] = a > 0 ? byte(g / a) : 0;
      out[2] = a > 0 ? byte(b / a) : 0;
      out[3] = byte(a / (kSamples * kSamples));
    }
  int length = 0;
  stbi_write_png_compression_level = 9;
  unsigned char *png = stbi_write_png_to_mem(rgba.data(), kSize * 4, kSize, kSize, 4, &length);
  if (!png || length <= 0) {
    std::fprintf(stderr, "app_icon_make: the PNG could not be encoded\n");
    return 1;
  }
  std::string source =
      "// Generated by app_icon_make: the window icon, a 256x256 RGBA PNG.\n"
      "#include \"dvh_app_identity.h\"\n\n"
      "const unsigned char dvh_app_icon_png[] = {";
  for (int i = 0; i < length; ++i) source += (i % 20 ? "" : "\n  ") + std::to_string(png[i]) + ",";
  source += "\n};\nconst size_t dvh_app_icon_png_size = " + std::to_string(length) + ";\n";
  const bool written =
      write_file(argv[1], png, size_t(length)) && write_file(argv[2], source.data(), source.size());
  STBIW_FREE(png);
  if (!written) {
    std::fprintf(stderr, "app_icon_make: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
