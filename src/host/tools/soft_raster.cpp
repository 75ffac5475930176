#include "soft_raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

ImDrawCallback imgui_blend_additive_hook = nullptr;
int32_t imgui_software_rgba_additive = 0;

namespace {

struct Texture {
  const uint8_t *pixels = nullptr;
  int w = 0, h = 0, bpp = 0;
};

struct Vertex {
  float x, y, u, v;
  float c[4];  // 0..255
};

// floor for values well inside the int range (callers clamp first).
inline int floor_int(float v) {
  const int i = int(v);
  return v < float(i) ? i - 1 : i;
}

// Four bytes as four floats.
inline __m128 widen(const uint8_t *p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i b = _mm_cvtsi32_si128(int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                          uint32_t(p[3]) << 24));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
}

// Bilinear sample, clamp to edge: R, G, B, A in 0..1. The four channels are worked side by side,
// each with the same operations in the same order as one at a time.
__attribute__((always_inline)) inline __m128 sample(const Texture &t, float u, float v) {
  // Coordinates far outside only ever reach the edge texels: clamp before converting.
  const float x = std::min(std::max(u * float(t.w) - 0.5f, -2.0f), float(t.w) + 1.0f);
  const float y = std::min(std::max(v * float(t.h) - 0.5f, -2.0f), float(t.h) + 1.0f);
  const int x0 = floor_int(x), y0 = floor_int(y);
  const float fx = x - float(x0), fy = y - float(y0);
  const int cx0 = std::clamp(x0, 0, t.w - 1), cx1 = std::clamp(x0 + 1, 0, t.w - 1);
  const int cy0 = std::clamp(y0, 0, t.h - 1), cy1 = std::clamp(y0 + 1, 0, t.h - 1);
  const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
  if (t.bpp == 1) {
    const uint8_t *p = t.pixels;
    const float a = w00 * p[cy0 * t.w + cx0] + w10 * p[cy0 * t.w + cx1] + w01 * p[cy1 * t.w + cx0] +
                    w11 * p[cy1 * t.w + cx1];
    return _mm_setr_ps(1.0f, 1.0f, 1.0f, a / 255.0f);
  }
  const uint8_t *row0 = t.pixels + size_t(cy0) * size_t(t.w) * 4, *row1 = t.pixels + size_t(cy1) * size_t(t.w) * 4;
  __m128 sum = _mm_mul_ps(_mm_set1_ps(w00), widen(row0 + cx0 * 4));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w10), widen(row0 + cx1 * 4)));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w01), widen(row1 + cx0 * 4)));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w11), widen(row1 + cx1 * 4)));
  return _mm_div_ps(sum, _mm_set1_ps(255.0f));
}

inline uint32_t to_byte(float c) {
  const float r = c + 0.5f;
  return r >= 255.0f ? 255u : r <= 0.0f ? 0u : uint32_t(r);
}

struct XrgbTarget {
  uint32_t *pixels;
  int width, height, pitch;
  bool additive = false;
  void mark(int, int, int, int) {}
  // s: R, G, B (and an unused fourth lane) in 0..255.
  inline void blend(int x, int y, __m128 s, float k) {
    uint32_t &d = pixels[size_t(y) * size_t(pitch) + size_t(x)];
    const __m128 bgrx = widen(reinterpret_cast<const uint8_t *>(&d));
    const __m128 dst = _mm_shuffle_ps(bgrx, bgrx, _MM_SHUFFLE(3, 0, 1, 2));  // R, G, B, X
    const __m128 kk = _mm_set1_ps(k);
    const __m128 c = additive ? _mm_add_ps(dst, _mm_mul_ps(s, kk))
                              : _mm_add_ps(_mm_mul_ps(dst, _mm_set1_ps(1 - k)), _mm_mul_ps(s, kk));
    // + 0.5, truncated and limited to 0..255, as to_byte does.
    const __m128 r = _mm_min_ps(_mm_max_ps(_mm_add_ps(c, _mm_set1_ps(0.5f)), _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i i = _mm_cvttps_epi32(r);
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), i);
    d = uint32_t(lanes[0]) << 16 | uint32_t(lanes[1]) << 8 | uint32_t(lanes[2]);
  }
};

struct RgbaTarget {
  uint8_t *rgba;
  int width, height;
  uint8_t *tiles;
  int tiles_w, tiles_h;
  bool additive = false;  // never honoured on this target
  void mark(int x0, int y0, int x1, int y1) {
    if (!tiles) return;
    const int tx1 = std::min(x1 >> 5, tiles_w - 1), ty1 = std::min(y1 >> 5, tiles_h - 1);
    for (int ty = y0 >> 5; ty <= ty1; ++ty)
      for (int tx = x0 >> 5; tx <= tx1; ++tx) tiles[size_t(ty) * size_t(tiles_w) + size_t(tx)] = 1;
  }
  inline void blend(int x, int y, __m128 sv, float k) {
    alignas(16) float s[4];
    _mm_store_ps(s, sv);
    uint8_t *d = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
    const float da = float(d[3]) / 255.0f;
    const float oa = k + da * (1 - k);
    if (oa <= 0.000001f) return;
    for (int i = 0; i < 3; ++i) d[i] = uint8_t(to_byte((float(d[i]) * da * (1 - k) + s[i] * k) / oa));
    d[3] = uint8_t(to_byte(oa * 255.0f));
  }
};

template <class Target>
void triangle(Target &t, const Vertex &a, const Vertex &b, const Vertex &c, const float clip[4],
              const Texture *tex) {
  const float x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y, x2 = c.x, y2 = c.y;
  const float D = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
  if (D == 0) return;
  const float lo_x = std::max({std::min({x0, x1, x2}), clip[0], 0.0f});
  const float hi_x = std::min({std::max({x0, x1, x2}), clip[2], float(t.width)});
  const float lo_y = std::max({std::min({y0, y1, y2}), clip[1], 0.0f});
  const float hi_y = std::min({std::max({y0, y1, y2}), clip[3], float(t.height)});
  if (!(lo_x < hi_x) || !(lo_y < hi_y)) return;
  const int px0 = int(std::floor(lo_x)), px1 = int(std::ceil(hi_x));
  const int py0 = int(std::floor(lo_y)), py1 = int(std::ceil(hi_y));
  if (px0 >= px1 || py0 >= py1) return;
  t.mark(px0, py0, px1 - 1, py1 - 1);
  // Constant attributes (solid fills sample one texel spot) are taken once per triangle.
  const bool flat_uv = a.u == b.u && a.u == c.u && a.v == b.v && a.v == c.v;
  const bool flat_col = a.c[0] == b.c[0] && a.c[0] == c.c[0] && a.c[1] == b.c[1] && a.c[1] == c.c[1] &&
                        a.c[2] == b.c[2] && a.c[2] == c.c[2] && a.c[3] == b.c[3] && a.c[3] == c.c[3];
  const __m128 flat_texel = tex && flat_uv ? sample(*tex, a.u, a.v) : _mm_set1_ps(1.0f);
  const __m128 ca = _mm_loadu_ps(a.c), cb = _mm_loadu_ps(b.c), cc = _mm_loadu_ps(c.c);
  const float e0x = x2 - x1, e0y = y2 - y1, e1x = x0 - x2, e1y = y0 - y2;
  const bool positive = D > 0;
  for (int py = py0; py < py1; ++py) {
    const float cy = float(py) + 0.5f;
    if (!(cy >= clip[1] && cy < clip[3])) continue;
    const float r0 = e0x * (cy - y1), r1 = e1x * (cy - y2);
    for (int px = px0; px < px1; ++px) {
      const float cx = float(px) + 0.5f;
      if (!(cx >= clip[0] && cx < clip[2])) continue;
      // The signs decide w0 >= 0 and w1 >= 0 before anything is divided.
      const float n0 = r0 - e0y * (cx - x1);
      if (positive ? n0 < 0 : n0 > 0) continue;
      const float n1 = r1 - e1y * (cx - x2);
      if (positive ? n1 < 0 : n1 > 0) continue;
      const float w0 = n0 / D, w1 = n1 / D;
      const float w2 = 1 - w0 - w1;
      if (w2 < 0) continue;
      __m128 col = flat_col ? ca
                            : _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(w0), ca), _mm_mul_ps(_mm_set1_ps(w1), cb)),
                                         _mm_mul_ps(_mm_set1_ps(w2), cc));
      float alpha = _mm_cvtss_f32(_mm_shuffle_ps(col, col, _MM_SHUFFLE(3, 3, 3, 3))) / 255.0f;
      if (tex) {
        const __m128 texel = flat_uv ? flat_texel
                                     : sample(*tex, w0 * a.u + w1 * b.u + w2 * c.u, w0 * a.v + w1 * b.v + w2 * c.v);
        col = _mm_mul_ps(col, texel);
        alpha *= _mm_cvtss_f32(_mm_shuffle_ps(texel, texel, _MM_SHUFFLE(3, 3, 3, 3)));
      }
      if (alpha <= 0) continue;
      t.blend(px, py, col, std::min(alpha, 1.0f));
    }
  }
}

template <class Target>
void render(ImDrawData *data, Target &t, bool rgba) {
  imgui_software_update_textures(data);
  const ImVec2 pos = data->DisplayPos, scale = data->FramebufferScale;
  for (const ImDrawList *list : data->CmdLists) {
    t.additive = false;
    const ImDrawVert *verts = list->VtxBuffer.Data;
    const ImDrawIdx *idx = list->IdxBuffer.Data;
    for (const ImDrawCmd &cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback == imgui_blend_additive) {
          if (rgba)
            ++imgui_software_rgba_additive;
          else
            t.additive = true;
        } else if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          t.additive = false;
        }
        continue;
      }
      const float clip[4] = {(cmd.ClipRect.x - pos.x) * scale.x, (cmd.ClipRect.y - pos.y) * scale.y,
                             (cmd.ClipRect.z - pos.x) * scale.x, (cmd.ClipRect.w - pos.y) * scale.y};
      if (clip[0] >= clip[2] || clip[1] >= clip[3]) continue;
      Texture texture;
      const Texture *tex = nullptr;
      if (ImTextureData *td = imgui_software_texture_of(&cmd); td && td->Pixels && td->Width > 0 && td->Height > 0) {
        texture = {td->Pixels, td->Width, td->Height, td->BytesPerPixel};
        tex = &texture;
      }
      const auto vertex = [&](ImDrawIdx i) {
        const ImDrawVert &v = verts[size_t(i) + cmd.VtxOffset];
        return Vertex{(v.pos.x - pos.x) * scale.x,
                      (v.pos.y - pos.y) * scale.y,
                      v.uv.x,
                      v.uv.y,
                      {float(v.col & 0xFF), float(v.col >> 8 & 0xFF), float(v.col >> 16 & 0xFF), float(v.col >> 24)}};
      };
      for (unsigned int e = 0; e + 3 <= cmd.ElemCount; e += 3) {
        const ImDrawIdx *tri = idx + cmd.IdxOffset + e;
        triangle(t, vertex(tri[0]), vertex(tri[1]), vertex(tri[2]), clip, tex);
      }
    }
  }
}

}  // namespace

void imgui_software_init(ImGuiIO &io) {
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
}

void imgui_software_update_textures(ImDrawData *data) {
  if (!data || !data->Textures) return;
  for (ImTextureData *tex : *data->Textures) {
    if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates) {
      tex->SetTexID(ImTextureID(uintptr_t(tex)));
      tex->SetStatus(ImTextureStatus_OK);
    } else if (tex->Status == ImTextureStatus_WantDestroy && tex->UnusedFrames > 0) {
      tex->SetTexID(ImTextureID_Invalid);
      tex->SetStatus(ImTextureStatus_Destroyed);
      if (!tex->WantDestroyNextFrame && tex->Pixels) tex->SetStatus(ImTextureStatus_WantCreate);
    }
  }
}

ImTextureData *imgui_software_texture_of(const ImDrawCmd *cmd) {
  if (!cmd) return nullptr;
  if (cmd->TexRef._TexData) return cmd->TexRef._TexData;
  if (cmd->TexRef._TexID == ImTextureID_Invalid) return nullptr;
  return reinterpret_cast<ImTextureData *>(uintptr_t(cmd->TexRef._TexID));
}

void imgui_software_render(ImDrawData *data, uint32_t *pixels, int width, int height, int pitch) {
  if (!data || !pixels || width <= 0 || height <= 0) return;
  XrgbTarget t{pixels, width, height, pitch};
  render(data, t, false);
}

void imgui_software_render_rgba(ImDrawData *data, uint8_t *rgba, int width, int height, uint8_t *tiles,
                                int tiles_w, int tiles_h) {
  if (!data || !rgba || width <= 0 || height <= 0) return;
  RgbaTarget t{rgba, width, height, tiles, tiles_w, tiles_h};
  render(data, t, true);
}

void imgui_blend_additive(const ImDrawList *list, const ImDrawCmd *cmd) {
  if (imgui_blend_additive_hook) imgui_blend_additive_hook(list, cmd);
}
