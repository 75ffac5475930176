// Previews are encoded to PNG in memory and written through the record writer, so that a
// preview is never seen half written under its final name and an earlier one stays until it
// is replaced.
#include "sp_preview.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "dvh_file_open.h"
#include "dvh_settings.h"
#include "guest_access.h"

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// Size in bytes of the path buffers here, terminator included, so the longest path held is 1023
// characters. The "%.1023s" in sp_image_load has to change along with it.
constexpr size_t kPathMax = 1024;
// 64 MiB, or 67108864, which fits an int; decode relies on that when it hands the byte count to
// stb_image as an int.
constexpr long kMaxFile = 64L * 1024 * 1024;

// The last '\' or '/' of a game path, or null.
const char *last_separator(const char *path) {
  // Either search may find nothing, so the nulls are sorted out before the two pointers are
  // compared. In "C:\Save/game.007" both are found and the later one, the '/', wins.
  const char *a = strrchr(path, '\\'), *b = strrchr(path, '/');
  return a == nullptr ? b : b == nullptr ? a : std::max(a, b);
}

// Area average of an RGB565 frame into out_w x out_h blue, green, red triples.
std::vector<uint8_t> downscale(const uint16_t *pixels, int32_t w, int32_t h, int32_t stride, int32_t out_w,
                               int32_t out_h) {
  // Weighted sums are built in floating point. Each source row is first squeezed horizontally into
  // row, then row is spread over the output rows it touches, so the pixel unpacking is done once
  // per source row. The caller must have checked the frame with frame_ok and must pass output
  // sides of at least 1, as both are divisors here.
  std::vector<float> acc(size_t(out_w) * size_t(out_h) * 3, 0.0f), row(size_t(out_w) * 3);
  const double sx = double(w) / out_w, sy = double(h) / out_h;
  for (int32_t i = 0; i < h; ++i) {
    std::fill(row.begin(), row.end(), 0.0f);
    const uint16_t *src = pixels + size_t(i) * size_t(stride);
    for (int32_t j = 0; j < out_w; ++j) {
      const double left = j * sx, right = (j + 1) * sx;
      // Pixels cut by a cell's edge count by the part inside it. With w = 3 and out_w = 2 a cell
      // is 1.5 wide: cell 0 takes pixel 0 with weight 1 and pixel 1 with 0.5, and cell 1 takes the
      // other half of pixel 1 and all of pixel 2.
      for (int32_t k = int32_t(floor(left)); k < right && k < w; ++k) {
        const double overlap = std::min(k + 1.0, right) - std::max(double(k), left);
        const uint16_t c = src[k];
        // Blue is in the low five bits, green in the middle six and red in the top five. Each is
        // stretched to 0..255, so that 31 and 63 both become full brightness.
        row[size_t(j) * 3] += float((c & 31) * 255.0 / 31 * overlap);
        row[size_t(j) * 3 + 1] += float(((c >> 5) & 63) * 255.0 / 63 * overlap);
        row[size_t(j) * 3 + 2] += float(((c >> 11) & 31) * 255.0 / 31 * overlap);
      }
    }
    // The upper bound is inclusive, so a row ending exactly on a cell edge also visits the next
    // cell with no overlap. With sy = 2 and i = 1, r = 1 gives min(4, 2) - max(2, 1) = 0 and is
    // skipped below.
    for (int32_t r = int32_t(floor(i / sy)); r <= int32_t(floor((i + 1) / sy)) && r < out_h; ++r) {
      const double v = std::min((r + 1) * sy, i + 1.0) - std::max(r * sy, double(i));
      if (v <= 0) continue;
      float *dst = &acc[size_t(r) * size_t(out_w) * 3];
      for (size_t k = 0; k < row.size(); ++k) dst[k] += float(row[k] * v);
    }
  }
  std::vector<uint8_t> out(acc.size());
  const double area = sx * sy;
  // Dividing by the cell's area turns the weighted sum into a mean. Adding 0.5 rounds to nearest,
  // and the clamp keeps a full 255 plus that half within a byte.
  for (size_t k = 0; k < acc.size(); ++k) out[k] = uint8_t(std::clamp(acc[k] / area + 0.5, 0.0, 255.0));
  return out;
}

// The stride counts pixels, not bytes, and may exceed w when rows carry padding. Both stage and
// shrink must pass this test before downscale reads the frame.
bool frame_ok(const uint16_t *pixels, int32_t w, int32_t h, int32_t stride) {
  return pixels != nullptr && w > 0 && h > 0 && stride >= w;
}

// Returns 1 with malloc'd pixels in out, or 0 with out left as the caller set it, which is why the
// callers empty it first. A box with a side of 0 or less means no scaling.
int decode(const char *host_path, int32_t max_w, int32_t max_h, sp_image *out) {
  // Opened without waiting: a named pipe or a device in the preview's place is no preview.
  FILE *f = dvh_fopen_regular(host_path, nullptr, 0);
  if (f == nullptr) return 0;
  std::vector<uint8_t> data;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size >= 1 && size <= kMaxFile && fseek(f, 0, SEEK_SET) == 0) {
    data.resize(size_t(size));
    // A short read empties the buffer, so a file that could not be read whole ends in the same
    // failure as an empty one.
    if (fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
  }
  fclose(f);
  if (data.empty()) return 0;
  // A picture that will be fitted to a box may have sides up to 16384; one returned at its own
  // size, as in save_preview_load, is held to 4096.
  const int32_t largest = max_w > 0 && max_h > 0 ? 16384 : 4096;
  int W = 0, H = 0, channels = 0;
  // Refuse oversized pictures from their header, before any pixel memory is taken.
  if (!stbi_info_from_memory(data.data(), int(data.size()), &W, &H, &channels) || W <= 0 || H <= 0 ||
      W > largest || H > largest)
    return 0;
  // Four channels are requested whatever the file holds, so the index arithmetic below is fixed.
  // The alpha byte is ignored and the result is opaque.
  uint8_t *rgba = stbi_load_from_memory(data.data(), int(data.size()), &W, &H, &channels, 4);
  if (rgba == nullptr) return 0;
  int32_t ow = W, oh = H;
  if (max_w > 0 && max_h > 0 && (W > max_w || H > max_h)) {
    // The smaller ratio keeps the proportions and fits both sides: 1920 x 1080 into 800 x 600
    // gives k = 0.4167 and 800 x 450. The floor of 1 keeps a very thin picture from losing a side.
    const double k = std::min(double(max_w) / W, double(max_h) / H);
    ow = std::max(1, int32_t(W * k + 0.5));
    oh = std::max(1, int32_t(H * k + 0.5));
  }
  uint32_t *words = static_cast<uint32_t *>(malloc(size_t(ow) * size_t(oh) * 4));
  if (words == nullptr) {
    stbi_image_free(rgba);
    return 0;
  }
  for (int32_t y = 0; y < oh; ++y) {
    // Each output pixel averages a whole-pixel block, and neighbouring blocks meet without a gap:
    // H = 5 and oh = 2 give rows 0-1 and 2-4. At full size each block is one pixel, so the same
    // loop is a plain copy.
    const int64_t y0 = int64_t(y) * H / oh,
                  y1 = std::min<int64_t>(std::max(int64_t(y + 1) * H / oh, y0 + 1), H);
    for (int32_t x = 0; x < ow; ++x) {
      const int64_t x0 = int64_t(x) * W / ow,
                    x1 = std::min<int64_t>(std::max(int64_t(x + 1) * W / ow, x0 + 1), W);
      uint64_t sum[3] = {0, 0, 0};
      for (int64_t yy = y0; yy < y1; ++yy)
        for (int64_t xx = x0; xx < x1; ++xx)
          for (int c = 0; c < 3; ++c) sum[c] += rgba[(size_t(yy) * size_t(W) + size_t(xx)) * 4 + size_t(c)];
      const uint64_t n = uint64_t((y1 - y0) * (x1 - x0));
      words[size_t(y) * size_t(ow) + size_t(x)] =
          0xFF000000u | uint32_t(sum[0] / n) << 16 | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n);
    }
  }
  stbi_image_free(rgba);
  *out = {words, ow, oh};
  return 1;
}

void append_png(void *context, void *data, int size) {
  // stb_image_write may call this for successive pieces of the file, so it appends and does not
  // replace.
  auto *v = static_cast<std::vector<uint8_t> *>(context);
  const uint8_t *p = static_cast<const uint8_t *>(data);
  v->insert(v->end(), p, p + size);
}

}  // namespace

sp_size save_preview_size(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return {0, 0};
  // 518400 is 960 x 540. The root turns the ratio of areas into a factor for the sides: 1920 x
  // 1080 gives 0.5 and 960 x 540, while 640 x 480 gives about 1.3 and stays as it is. The product
  // is taken in double because it could overflow int32_t.
  const double f = sqrt(518400.0 / (double(w) * double(h)));
  if (f > 1) return {w, h};
  return {std::max(1, int32_t(w * f + 0.5)), std::max(1, int32_t(h * f + 0.5))};
}

int save_preview_is_save(const char *path, const char *save_folder, const char *base) {
  if (path == nullptr || save_folder == nullptr || base == nullptr || !*save_folder || !*base) return 0;
  const size_t nf = strlen(save_folder), nb = strlen(base);
  // Letter case is ignored throughout. With folder "C:\Save" and base "game", "c:\save\GAME.007"
  // is accepted, while "C:\Save\game.07" and "C:\Saves\game.007" are not.
  if (strncasecmp(path, save_folder, nf) != 0) return 0;
  const char *p = path + nf;
  // A folder given with its own trailing separator has already matched it; otherwise the path must
  // supply one here.
  if (save_folder[nf - 1] != '\\' && save_folder[nf - 1] != '/') {
    if (*p != '\\' && *p != '/') return 0;
    ++p;
  }
  if (strncasecmp(p, base, nb) != 0 || p[nb] != '.') return 0;
  p += nb + 1;
  if (strcasecmp(p, "QCK") == 0) return 1;
  // A shorter name ends the loop at its terminator, which is not a digit, so nothing past the
  // string is read.
  for (int i = 0; i < 3; ++i)
    if (p[i] < '0' || p[i] > '9') return 0;
  return p[3] == '\0';
}

int save_preview_path(const char *save_path, char *out, size_t size) {
  if (save_path == nullptr || out == nullptr || size == 0) return 0;
  const char *sep = last_separator(save_path);
  if (sep == nullptr || sep[1] == '\0') return 0;
  // The save's extension stays in the name, so saves differing only there get separate previews:
  // "C:\Save\game.007" becomes "C:\Save\previews\game.007.png".
  const int n =
      snprintf(out, size, "%.*s\\%s\\%s%s", int(sep - save_path), save_path, "previews", sep + 1, ".png");
  if (n < 0 || size_t(n) >= size) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

namespace {

// The host path of the save's preview, its "previews" folder made (0755) on the way.
int final_preview_path(const char *save_path, char *out, size_t size) {
  const char *sep = last_separator(save_path);
  if (sep == nullptr || sep[1] == '\0' || size_t(sep - save_path) + 1 >= kPathMax) return 0;
  char folder[kPathMax], host[kPathMax], previews[kPathMax];
  snprintf(folder, sizeof folder, "%.*s", int(sep - save_path + 1), save_path);
  // Only the folder is translated to a host path; "previews" and the file name are then added in
  // host form.
  if (!guest_host_path(folder, host, sizeof host)) return 0;
  // Trailing slashes go so that the join below does not double them; a bare "/" is kept.
  for (size_t n = strlen(host); n > 1 && host[n - 1] == '/'; --n) host[n - 1] = '\0';
  int n = snprintf(previews, sizeof previews, "%s/%s", host, "previews");
  if (n < 0 || size_t(n) >= sizeof previews) return 0;
  mkdir(previews, 0755);  // usually there already
  n = snprintf(out, size, "%s/%s/%s%s", host, "previews", sep + 1, ".png");
  return n >= 0 && size_t(n) < size && n < int(kPathMax);
}

}  // namespace

int save_preview_stage(const char *save_path, const uint16_t *pixels, int32_t w, int32_t h, int32_t stride,
                       char *pending, size_t capacity) {
  // Emptied before any check, so that after an early failure commit and discard see an empty name
  // and do nothing.
  if (pending != nullptr && capacity > 0) pending[0] = '\0';
  if (save_path == nullptr || pending == nullptr || !frame_ok(pixels, w, h, stride)) return 0;
  const sp_size size = save_preview_size(w, h);
  char final_path[kPathMax];
  if (!final_preview_path(save_path, final_path, sizeof final_path)) return 0;
  const std::vector<uint8_t> bgr = downscale(pixels, w, h, stride, size.width, size.height);
  // downscale yields blue first, while the PNG writer takes red first.
  std::vector<uint8_t> rgb(bgr.size());
  for (size_t k = 0; k < bgr.size(); k += 3) {
    rgb[k] = bgr[k + 2];
    rgb[k + 1] = bgr[k + 1];
    rgb[k + 2] = bgr[k];
  }
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(append_png, &png, size.width, size.height, 3, rgb.data(), size.width * 3))
    return 0;
  return dvh_record_stage(final_path, png.data(), png.size(), pending, capacity);
}

int save_preview_commit(const char *pending, const char *save_path) {
  char final_path[kPathMax];
  if (pending == nullptr || !*pending) return 0;
  // The final path is worked out again here, so save_path must be the one given to the stage. If
  // that fails, the temporary is removed at once.
  if (save_path == nullptr || !final_preview_path(save_path, final_path, sizeof final_path)) {
    unlink(pending);
    return 0;
  }
  return dvh_record_commit(pending, final_path);
}

void save_preview_discard(const char *pending) {
  if (pending != nullptr && *pending) unlink(pending);
}

int save_preview_write(const char *save_path, const uint16_t *pixels, int32_t w, int32_t h, int32_t stride) {
  // The extra 64 bytes leave room for a temporary name longer than the final one.
  char pending[kPathMax + 64];
  if (!save_preview_stage(save_path, pixels, w, h, stride, pending, sizeof pending)) return 0;
  return save_preview_commit(pending, save_path);
}

int save_preview_shrink(const uint16_t *pixels, int32_t w, int32_t h, int32_t stride, sp_image *out) {
  if (out == nullptr) return 0;
  const sp_size size = save_preview_size(w, h);
  *out = {};
  if (!frame_ok(pixels, w, h, stride)) return 0;
  const std::vector<uint8_t> bgr = downscale(pixels, w, h, stride, size.width, size.height);
  // Three bytes per pixel become four: 960 x 540 goes from 1555200 bytes to 2073600. The block
  // comes from malloc because save_preview_free releases it with free.
  uint32_t *words = static_cast<uint32_t *>(malloc(bgr.size() / 3 * 4));
  if (words == nullptr) return 0;
  for (size_t k = 0; k < bgr.size() / 3; ++k)
    words[k] = 0xFF000000u | uint32_t(bgr[k * 3 + 2]) << 16 | uint32_t(bgr[k * 3 + 1]) << 8 | bgr[k * 3];
  *out = {words, size.width, size.height};
  return 1;
}

int save_preview_load(const char *save_path, sp_image *out) {
  // The record is cleared without freeing, so a picture it still holds must go through
  // save_preview_free first.
  if (out == nullptr) return 0;
  *out = {};
  char game[kPathMax], host[kPathMax];
  if (!save_preview_path(save_path, game, sizeof game) || !guest_host_path(game, host, sizeof host)) return 0;
  return decode(host, 0, 0, out);
}

int save_preview_delete(const char *save_path) {
  char game[kPathMax], host[kPathMax];
  if (!save_preview_path(save_path, game, sizeof game) || !guest_host_path(game, host, sizeof host)) return 0;
  return unlink(host) == 0;
}

int sp_image_load(const char *path, int32_t max_w, int32_t max_h, sp_image *out) {
  if (out == nullptr) return 0;
  *out = {};
  if (max_w <= 0 || max_h <= 0 || path == nullptr) return 0;
  char host[kPathMax];
  // A path that does not translate is tried as a host path, cut to fit the buffer.
  if (!guest_host_path(path, host, sizeof host)) snprintf(host, sizeof host, "%.1023s", path);
  return decode(host, max_w, max_h, out);
}

void save_preview_free(sp_image *image) {
  if (image == nullptr) return;
  // Clearing the record afterwards makes a second call harmless, since free accepts null.
  free(image->pixels);
  *image = {};
}
