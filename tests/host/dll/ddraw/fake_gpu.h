// A fake GPU operations table: a CPU model of the scene that records every call. The scene is
// width x height 0xAARRGGBB texels; clears fill the scissor box, overlays copy their non-zero
// (or, opaque, all) texels, a draw fills the bounding box of its vertices with the first
// vertex's diffuse colour, and readbacks sample the scene at nearest texels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lx_gpu_ops.h"

namespace fakegpu {

// Texels lie row after row with no padding, desc.width to a row. The description keeps the mip
// level count, but no further level is stored.
struct Texture {
  dvh_vk_texture_desc_t desc{};
  std::vector<uint32_t> texels;  // level 0
};

// A full copy of one op_draw call, so a test can look at it after the caller's arrays are gone.
struct Draw {
  dvh_vk_draw_state_t state{};
  uint32_t primitive = 0;
  std::vector<dvh_vk_vertex_t> vertices;
  std::vector<uint16_t> indices;
};

// One state serves both sides: a test sets what the operations answer (availability, begin result,
// mips, size, generation) and afterwards reads the scene and the records they leave.
struct Gpu {
  bool available = true, begin_ok = true, mips = false;
  uint32_t width = 0, height = 0;  // the 3D size; 0 takes the guest size at the first begin
  // Goes into the upper half of new texture ids. Raising it does not drop existing textures, which
  // stay alive until they are destroyed or removed from the map.
  uint32_t generation = 1;
  std::vector<uint32_t> scene;
  uint32_t scissor[5] = {};  // enable, x, y, w, h
  std::map<uint64_t, Texture> textures;
  uint64_t next_id = 1;
  std::vector<std::string> calls;  // "begin", "clear", "overlay x,y wxh o", "read_scene ..."...
  std::vector<Draw> draws;
  std::vector<std::vector<int32_t>> updates;  // rects of texture_update, empty for whole
  // These start values are not 0, so a call that passes 0 can be told from no call at all.
  int32_t ao[2] = {-1, -1};
  float ao_tangent = 0;
  uint32_t waves_selected = 99;
  const float *wave_field = nullptr;

  // Discards the old picture: every texel becomes opaque black.
  void reset_scene(uint32_t w, uint32_t h) {
    width = w, height = h;
    scene.assign(size_t(w) * h, 0xFF000000u);
  }
  // There is no range check, so x and y must lie inside the scene.
  uint32_t at(uint32_t x, uint32_t y) const { return scene[size_t(y) * width + x]; }
  // Matches only at the start of a record, so "water_params" also counts "water_params field", and
  // "texture_" counts creations, updates and destructions together.
  size_t count(const std::string &prefix) const {
    return size_t(std::count_if(calls.begin(), calls.end(),
                                [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }));
  }
  // The right and bottom edges are exclusive and the box is cut to the scene: x from -5 to 3
  // paints columns 0 to 2. Signed 64-bit corners let a box start left of or above the scene.
  void fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour) {
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y1, height); ++y)
      for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x1, width); ++x)
        scene[size_t(y) * width + size_t(x)] = colour;
  }
};

// The one instance lives as long as the process, so its scene, textures and records carry over
// between tests until they are reset.
inline Gpu &gpu() {
  static Gpu g;
  return g;
}

// Keeps the top 5, 6 and 5 bits and drops alpha: 0xFFFF8040 gives 31, 32 and 8, which pack to
// 0xFC08.
inline uint16_t to565(uint32_t c) {
  return uint16_t(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
}

inline bool op_available() {
  return gpu().available;
}
inline bool op_begin(uint32_t w, uint32_t h) {
  Gpu &g = gpu();
  g.calls.push_back("begin");
  // Only the first begin creates the scene, even when begin_ok makes it fail. Later begins keep
  // its picture and its size, whatever guest size they pass.
  if (g.scene.empty()) g.reset_scene(g.width ? g.width : w, g.height ? g.height : h);
  return g.begin_ok;
}
inline void op_target_size(uint32_t *w, uint32_t *h) {
  *w = gpu().width, *h = gpu().height;
}
inline bool op_uses_mips() {
  return gpu().mips;
}
inline uint64_t op_texture_create(const dvh_vk_texture_desc_t *desc, const void *pixels) {
  Gpu &g = gpu();
  // The counter starts at 1, so an id is not 0 even in its lower half: the first one in generation
  // 1 is 0x100000001.
  const uint64_t id = uint64_t(g.generation) << 32 | g.next_id++;
  Texture &t = g.textures[id];
  t.desc = *desc;
  const auto *p = static_cast<const uint32_t *>(pixels);
  t.texels.assign(p, p + size_t(desc->width) * desc->height);
  g.calls.push_back("texture_create " + std::to_string(desc->width) + "x" + std::to_string(desc->height) +
                    " " + std::to_string(desc->mip_levels));
  return id;
}
inline bool op_texture_update(uint64_t id, const dvh_vk_texture_desc_t *desc, const void *pixels,
                              const int32_t *rect) {
  Gpu &g = gpu();
  auto it = g.textures.find(id);
  // An unknown id fails without leaving a record.
  if (it == g.textures.end()) return false;
  const auto *p = static_cast<const uint32_t *>(pixels);
  // The rectangle is x, y, width, height, and null means the whole texture. The source is always
  // the full picture, so both sides use the same index: {2, 1, 3, 1} in a texture 8 wide copies
  // texels 10 to 12. The store keeps its size from creation, so the description must have the same
  // size as then.
  const int32_t r[4] = {rect ? rect[0] : 0, rect ? rect[1] : 0, rect ? rect[2] : int32_t(desc->width),
                        rect ? rect[3] : int32_t(desc->height)};
  for (int32_t y = r[1]; y < r[1] + r[3]; ++y)
    for (int32_t x = r[0]; x < r[0] + r[2]; ++x)
      it->second.texels[size_t(y) * desc->width + size_t(x)] = p[size_t(y) * desc->width + size_t(x)];
  g.updates.push_back(rect ? std::vector<int32_t>(rect, rect + 4) : std::vector<int32_t>{});
  g.calls.push_back("texture_update");
  return true;
}
inline bool op_texture_alive(uint64_t id) {
  return gpu().textures.count(id) != 0;
}
inline void op_texture_destroy(uint64_t id) {
  // Erasing an unknown id does nothing, but the call is still recorded.
  gpu().textures.erase(id);
  gpu().calls.push_back("texture_destroy");
}
inline void op_scissor(uint32_t enable, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Gpu &g = gpu();
  // Only op_clear looks at the stored box; draws and overlays ignore it.
  g.scissor[0] = enable, g.scissor[1] = x, g.scissor[2] = y, g.scissor[3] = w, g.scissor[4] = h;
  g.calls.push_back("scissor " + std::to_string(enable) + " " + std::to_string(x) + "," + std::to_string(y) +
                    " " + std::to_string(w) + "x" + std::to_string(h));
}
inline bool op_draw(const dvh_vk_draw_state_t *state, uint32_t primitive, const dvh_vk_vertex_t *vertices,
                    uint32_t count, const uint16_t *indices, uint32_t index_count) {
  Gpu &g = gpu();
  Draw d;
  d.state = *state;
  d.primitive = primitive;
  d.vertices.assign(vertices, vertices + count);
  if (indices) d.indices.assign(indices, indices + index_count);
  // The extremes start reversed so that the first vertex replaces all four.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const dvh_vk_vertex_t &v : d.vertices)
    x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
  // Vertex positions are taken as scene texels and cut to whole numbers: x from 10.0 to 20.0 fills
  // columns 10 to 19. Without vertices there is neither a box nor a first colour.
  if (count) g.fill(int64_t(x0), int64_t(y0), int64_t(x1), int64_t(y1), vertices[0].diffuse);
  g.draws.push_back(std::move(d));
  g.calls.push_back("draw");
  return true;
}
inline void op_clear(bool colour_flag, uint32_t colour, bool, float) {
  Gpu &g = gpu();
  g.calls.push_back("clear");
  // A clear without colour is recorded but leaves the scene as it was.
  if (!colour_flag) return;
  if (g.scissor[0])
    g.fill(g.scissor[1], g.scissor[2], int64_t(g.scissor[1]) + g.scissor[3],
           int64_t(g.scissor[2]) + g.scissor[4], colour);
  else
    g.fill(0, 0, g.width, g.height, colour);
}
inline void op_select_waves(uint32_t index) {
  gpu().waves_selected = index;
}
inline void op_water_params(float, float, float, float, const float *field, uint32_t, uint32_t, float,
                            float) {
  // Keeps the caller's pointer, not a copy, so the field must still exist when a test reads
  // through it.
  gpu().wave_field = field;
  gpu().calls.push_back(field ? "water_params field" : "water_params");
}
inline void op_sky_params(const float *) {
  gpu().calls.push_back("sky_params");
}
inline void op_ao_params(int32_t level, int32_t scene, float tangent) {
  gpu().ao[0] = level, gpu().ao[1] = scene, gpu().ao_tangent = tangent;
}
// Guest coordinates of a width x height target onto the scene.
inline uint32_t sample(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const Gpu &g = gpu();
  // Multiplying first, in 64 bits, keeps the fraction and avoids overflow: guest x = 5 of 640
  // lands on column 10 of a scene 1280 wide. With x below w the result stays inside the scene.
  return g.at(uint32_t(uint64_t(x) * g.width / w), uint32_t(uint64_t(y) * g.height / h));
}
inline bool op_read_scene(const dvh_vk_rect_t *r, uint32_t w, uint32_t h, uint16_t *out, uint32_t pitch) {
  gpu().calls.push_back("read_scene " + std::to_string(r->x) + "," + std::to_string(r->y) + " " +
                        std::to_string(r->width) + "x" + std::to_string(r->height));
  // The output starts at the rectangle's corner, not at the target's, and its pitch counts pixels,
  // not bytes.
  for (int32_t y = 0; y < r->height; ++y)
    for (int32_t x = 0; x < r->width; ++x)
      out[size_t(y) * pitch + size_t(x)] = to565(sample(uint32_t(r->x + x), uint32_t(r->y + y), w, h));
  return true;
}
inline bool op_read_last(uint16_t *out, uint32_t w, uint32_t h, uint32_t pitch) {
  gpu().calls.push_back("read_last");
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) out[size_t(y) * pitch + x] = to565(sample(x, y, w, h));
  return true;
}
inline bool op_overlay(const void *bgra, uint32_t pitch, const dvh_vk_rect_t *r, uint32_t w, uint32_t h,
                       uint32_t opaque) {
  Gpu &g = gpu();
  g.calls.push_back("overlay " + std::to_string(r->x) + "," + std::to_string(r->y) + " " +
                    std::to_string(r->width) + "x" + std::to_string(r->height) + (opaque ? " opaque" : ""));
  const auto *p = static_cast<const uint32_t *>(bgra);
  // Each scene texel takes the overlay texel of its guest position.
  for (uint32_t y = 0; y < g.height; ++y)
    for (uint32_t x = 0; x < g.width; ++x) {
      // Walking the scene instead of the overlay leaves no gaps when the scene is larger: at 1280
      // over 640 with r->x = 100, columns 200 and 201 both take overlay column 0. The signed
      // difference goes negative left of or above the rectangle, and such texels are skipped.
      const int64_t gx = int64_t(uint64_t(x) * w / g.width) - r->x,
                    gy = int64_t(uint64_t(y) * h / g.height) - r->y;
      if (gx < 0 || gy < 0 || gx >= r->width || gy >= r->height) continue;
      const uint32_t c = p[size_t(gy) * pitch + size_t(gx)];
      // Alpha alone decides: 0x00FFFFFF is left out unless the overlay is opaque. What is stored
      // gets full alpha either way.
      if (opaque || (c >> 24)) g.scene[size_t(y) * g.width + x] = c | 0xFF000000u;
    }
  return true;
}
inline uint32_t op_generation() {
  return gpu().generation;
}

// The entries are matched by position, so their order must follow the fields of lx_gpu_ops_t.
// Swapping two with the same signature, such as op_available and op_uses_mips, would still
// compile.
inline const lx_gpu_ops_t k_fake_ops = {
    "Fake",
    op_available,
    op_begin,
    op_target_size,
    op_uses_mips,
    op_texture_create,
    op_texture_update,
    op_texture_alive,
    op_texture_destroy,
    op_scissor,
    op_draw,
    op_clear,
    op_select_waves,
    op_water_params,
    op_sky_params,
    op_ao_params,
    op_read_scene,
    op_read_last,
    op_overlay,
    op_generation,
};

}  // namespace fakegpu
