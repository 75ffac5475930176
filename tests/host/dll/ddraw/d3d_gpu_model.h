// A GPU operations table over a CPU model of the scene: every call is recorded (its name in
// order, the draws with their state and vertices, the textures made and destroyed), the scene
// is a 32-bit picture the clears fill, and a switch makes the table unavailable.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lx_gpu_ops.h"

namespace fake_gpu {

// Holds copies of the state, vertices and indices, so a test can inspect a draw long after the
// caller has reused its buffers. An empty index list marks a draw made without indices.
struct Draw {
  dvh_vk_draw_state_t state;
  uint32_t primitive;
  std::vector<dvh_vk_vertex_t> vertices;
  std::vector<uint16_t> indices;
};

// An entry stays in the model's map after it is destroyed, with alive cleared, so a test can still
// read the description and pixels of a texture that is gone.
struct Texture {
  dvh_vk_texture_desc_t desc;
  std::vector<uint8_t> pixels;  // level 0 at desc.pitch
  bool alive = true;
};

struct Model {
  bool available = true, mips = true;
  uint32_t width = 640, height = 480, generation = 1;
  std::vector<std::string> calls;
  std::vector<Draw> draws;
  std::map<uint64_t, Texture> textures;
  uint64_t next_texture = 1;
  uint32_t destroyed = 0, frames = 0;
  std::vector<uint32_t> scene;  // width x height 0xAARRGGBB
  float sky[5] = {};

  // Compares whole names, so "clear" does not count "clear2"; each match adds 1 through the bool's
  // conversion.
  uint32_t count(const std::string &name) const {
    uint32_t n = 0;
    for (const std::string &c : calls) n += c == name;
    return n;
  }
};

// The static inside an inline function gives one instance for the whole program, so the operations
// and the tests that include this header see the same record.
inline Model &model() {
  static Model m;
  return m;
}

inline bool available() {
  return model().available;
}
inline bool begin(uint32_t, uint32_t) {
  Model &m = model();
  m.calls.push_back("begin");
  // The picture is reallocated, as zeroes, only when the size changed; otherwise begin keeps the
  // last frame's pixels. At 640 by 480 it holds 307200 words.
  if (m.scene.size() != size_t(m.width) * m.height) m.scene.assign(size_t(m.width) * m.height, 0);
  ++m.frames;
  return true;
}
inline void target_size(uint32_t *w, uint32_t *h) {
  *w = model().width;
  *h = model().height;
}
inline bool uses_mips() {
  return model().mips;
}
inline uint64_t texture_create(const dvh_vk_texture_desc_t *desc, const void *pixels) {
  Model &m = model();
  m.calls.push_back("texture_create");
  Texture t;
  t.desc = *desc;
  // A pitch of 0 means tightly packed rows of four bytes a pixel: a width of 2 gives 8. The copy
  // then reads pitch times height bytes from the caller.
  const uint32_t pitch = desc->pitch ? desc->pitch : desc->width * 4;
  t.pixels.assign(static_cast<const uint8_t *>(pixels),
                  static_cast<const uint8_t *>(pixels) + pitch * desc->height);
  // The generation sits in the upper half, so the first texture of generation 1 is 0x100000001.
  // The counter runs on when the generation changes, and an id cannot be 0 while the generation is
  // not.
  const uint64_t id = (uint64_t(m.generation) << 32) | m.next_texture++;
  m.textures[id] = t;
  return id;
}
inline bool texture_update(uint64_t id, const dvh_vk_texture_desc_t *, const void *, const int32_t *) {
  model().calls.push_back("texture_update");
  // Answers true for a destroyed texture too, because its entry is still in the map; the stored
  // pixels do not change.
  return model().textures.count(id) != 0;
}
inline bool texture_alive(uint64_t id) {
  auto it = model().textures.find(id);
  return it != model().textures.end() && it->second.alive;
}
inline void texture_destroy(uint64_t id) {
  Model &m = model();
  m.calls.push_back("texture_destroy");
  auto it = m.textures.find(id);
  // Every call is recorded above, but only the first destroy of a known, living texture raises the
  // counter; a repeated or unknown id changes nothing more.
  if (it != m.textures.end() && it->second.alive) it->second.alive = false, ++m.destroyed;
}
inline void scissor(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  model().calls.push_back("scissor");
}
inline bool draw(const dvh_vk_draw_state_t *state, uint32_t primitive, const dvh_vk_vertex_t *vertices,
                 uint32_t count, const uint16_t *indices, uint32_t index_count) {
  Model &m = model();
  m.calls.push_back("draw");
  Draw d{*state, primitive, std::vector<dvh_vk_vertex_t>(vertices, vertices + count), {}};
  if (indices) d.indices.assign(indices, indices + index_count);
  m.draws.push_back(d);
  return true;
}
inline void clear(bool colour, uint32_t value, bool, float) {
  Model &m = model();
  m.calls.push_back("clear");
  // Before the first begin the picture is empty, so a clear is recorded but fills nothing.
  if (colour) std::fill(m.scene.begin(), m.scene.end(), value);
}
inline void select_waves(uint32_t) {
  model().calls.push_back("select_waves");
}
inline void water_params(float, float, float, float, const float *, uint32_t, uint32_t, float, float) {
  model().calls.push_back("water_params");
}
inline void sky_params(const float *five) {
  model().calls.push_back("sky_params");
  std::memcpy(model().sky, five, sizeof model().sky);
}
inline void ao_params(int32_t, int32_t, float) {
  model().calls.push_back("ao_params");
}
// Reads back the model's scene as RGB565 (nearest pixel, no scaling of its own).
inline bool read_scene(const dvh_vk_rect_t *rect, uint32_t, uint32_t, uint16_t *out, uint32_t pitch) {
  Model &m = model();
  m.calls.push_back("read_scene");
  if (m.scene.empty()) return false;
  // A null rectangle means the whole picture.
  const uint32_t x0 = rect ? uint32_t(rect->x) : 0, y0 = rect ? uint32_t(rect->y) : 0;
  const uint32_t w = rect ? uint32_t(rect->width) : m.width, h = rect ? uint32_t(rect->height) : m.height;
  // Rows and columns beyond the picture are skipped, which leaves their output words as the caller
  // had them. The pitch counts 16-bit words, not bytes.
  for (uint32_t y = 0; y < h && y0 + y < m.height; ++y)
    for (uint32_t x = 0; x < w && x0 + x < m.width; ++x) {
      const uint32_t c = m.scene[size_t(y0 + y) * m.width + x0 + x];
      // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF336699 gives 0x3000, 0x0320 and
      // 0x0013, together 0x3333.
      out[y * pitch + x] = uint16_t(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x1F));
    }
  return true;
}
inline bool read_last(uint16_t *out, uint32_t w, uint32_t h, uint32_t pitch) {
  // Goes through read_scene, so the call is recorded under that name.
  return read_scene(nullptr, w, h, out, pitch);
}
inline bool overlay(const void *, uint32_t, const dvh_vk_rect_t *, uint32_t, uint32_t, uint32_t) {
  model().calls.push_back("overlay");
  return true;
}
inline uint32_t generation() {
  return model().generation;
}

// The initialisers are positional: their order must follow the fields of lx_gpu_ops_t.
inline const lx_gpu_ops_t k_ops = {
    "FakeGPU",     available,       begin,      target_size, uses_mips, texture_create, texture_update,
    texture_alive, texture_destroy, scissor,    draw,        clear,     select_waves,   water_params,
    sky_params,    ao_params,       read_scene, read_last,   overlay,   generation};

// A fresh model: available, nothing recorded.
inline void reset() {
  // The generation and the texture counter start again at 1, so ids from before a reset can come
  // back for new textures.
  model() = Model{};
}

}  // namespace fake_gpu
