// The software rasteriser over draw lists built in a windowless Dear ImGui context: one table of
// pixels, each of which only the case's rule gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "headless_imgui.h"
#include "soft_raster.h"

namespace {

constexpr int kW = 96, kH = 96;

// A 2 x 2 picture: red, green / blue, white, all opaque.
struct Checker {
  uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  ImTextureData tex;
  Checker() {
    tex.Status = ImTextureStatus_OK;
    tex.Format = ImTextureFormat_RGBA32;
    tex.Width = tex.Height = 2;
    tex.BytesPerPixel = 4;
    tex.Pixels = pixels;
  }
  ~Checker() { tex.Pixels = nullptr; }  // not the texture's to free
  ImTextureRef ref() { return ImTextureRef(ImTextureID(uintptr_t(&tex))); }
};

struct Case {
  const char *name;
  bool rgba;
  uint32_t background;  // 0xAARRGGBB of every pixel (RGBA target: R, G, B, A)
  std::function<void(ImDrawList *bg, ImDrawList *fg, Checker &c)> draw;
  int x, y;
  uint32_t expect;  // the same packing as background
};

TEST(SoftRaster, PixelTable) {
  zel_test::HeadlessImGui ui(ImVec2(kW, kH));
  const Case cases[] = {
      {"shared diagonal blended twice", false, 0x00FFFFFF,
       [](ImDrawList *bg, ImDrawList *, Checker &) { bg->AddRectFilled({0, 0}, {8, 8}, IM_COL32(0, 0, 0, 128)); }, 3,
       3, 0x003F3F3F},
      {"off the diagonal blended once", false, 0x00FFFFFF,
       [](ImDrawList *bg, ImDrawList *, Checker &) { bg->AddRectFilled({0, 0}, {8, 8}, IM_COL32(0, 0, 0, 128)); }, 5,
       2, 0x007F7F7F},
      {"additive marker brightens", false, 0x00646464,
       [](ImDrawList *bg, ImDrawList *, Checker &) {
         bg->AddCallback(imgui_blend_additive, nullptr);
         bg->AddRectFilled({10, 10}, {20, 20}, IM_COL32(40, 50, 60, 255));
       },
       14, 12, 0x008C96A0},
      {"reset marker restores normal blending", false, 0x00646464,
       [](ImDrawList *bg, ImDrawList *, Checker &) {
         bg->AddCallback(imgui_blend_additive, nullptr);
         bg->AddRectFilled({30, 30}, {31, 31}, IM_COL32(40, 50, 60, 255));
         bg->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
         bg->AddRectFilled({10, 10}, {20, 20}, IM_COL32(40, 50, 60, 255));
       },
       14, 12, 0x0028323C},
      {"a new draw list starts normal", false, 0x00646464,
       [](ImDrawList *bg, ImDrawList *fg, Checker &) {
         bg->AddCallback(imgui_blend_additive, nullptr);
         bg->AddRectFilled({30, 30}, {31, 31}, IM_COL32(40, 50, 60, 255));
         fg->AddRectFilled({10, 10}, {20, 20}, IM_COL32(40, 50, 60, 255));
       },
       14, 12, 0x0028323C},
      {"opaque colour over the white texel is exact", false, 0x00123456,
       [](ImDrawList *bg, ImDrawList *, Checker &) { bg->AddRectFilled({0, 0}, {40, 40}, IM_COL32(10, 200, 30, 255)); },
       20, 20, 0x000AC81E},
      {"alpha 0 leaves the pixel and its top byte", false, 0xAB123456,
       [](ImDrawList *bg, ImDrawList *, Checker &) { bg->AddRectFilled({0, 0}, {40, 40}, IM_COL32(255, 0, 0, 0)); },
       20, 20, 0xAB123456},
      {"a blended pixel's top byte is cleared", false, 0xAB123456,
       [](ImDrawList *bg, ImDrawList *, Checker &) { bg->AddRectFilled({0, 0}, {40, 40}, IM_COL32(0x12, 0x34, 0x56, 255)); },
       20, 20, 0x00123456},
      {"coordinates past 1 repeat the edge texel", false, 0x00000000,
       [](ImDrawList *bg, ImDrawList *, Checker &c) {
         bg->AddImage(c.ref(), {0, 0}, {48, 48}, {-1, -1}, {2, 2});
       },
       1, 1, 0x00FF0000},
      {"and at the far corner the other edge texel", false, 0x00000000,
       [](ImDrawList *bg, ImDrawList *, Checker &c) {
         bg->AddImage(c.ref(), {0, 0}, {48, 48}, {-1, -1}, {2, 2});
       },
       46, 46, 0x00FFFFFF},
      {"a zero-width clip draws nothing", false, 0x00123456,
       [](ImDrawList *bg, ImDrawList *, Checker &) {
         bg->PushClipRect({20, 0}, {20, 96});
         bg->AddRectFilled({0, 0}, {96, 96}, IM_COL32(255, 255, 255, 255));
         bg->PopClipRect();
       },
       20, 20, 0x00123456},
      {"50 % grey over transparent keeps its grey", true, 0x00000000,
       [](ImDrawList *bg, ImDrawList *, Checker &) { bg->AddRectFilled({0, 0}, {40, 40}, IM_COL32(128, 128, 128, 128)); },
       20, 10, 0x80808080},
      {"additive on the RGBA target blends normally", true, 0xFF646464,
       [](ImDrawList *bg, ImDrawList *, Checker &) {
         bg->AddCallback(imgui_blend_additive, nullptr);
         bg->AddRectFilled({10, 10}, {20, 20}, IM_COL32(40, 50, 60, 255));
       },
       14, 12, 0xFF28323C},
  };
  for (const Case &c : cases) {
    Checker checker;
    ui.Frame([&] { c.draw(ImGui::GetBackgroundDrawList(), ImGui::GetForegroundDrawList(), checker); });
    ImDrawData *data = ImGui::GetDrawData();
    uint32_t seen;
    if (!c.rgba) {
      std::vector<uint32_t> px(kW * kH, c.background);
      imgui_software_render(data, px.data(), kW, kH, kW);
      seen = px[size_t(c.y * kW + c.x)];
    } else {
      std::vector<uint8_t> px(kW * kH * 4);
      for (size_t i = 0; i < px.size(); i += 4)
        px[i] = uint8_t(c.background >> 16), px[i + 1] = uint8_t(c.background >> 8), px[i + 2] = uint8_t(c.background),
        px[i + 3] = uint8_t(c.background >> 24);
      const int32_t before = imgui_software_rgba_additive;
      imgui_software_render_rgba(data, px.data(), kW, kH, nullptr, 0, 0);
      const uint8_t *p = &px[size_t(c.y * kW + c.x) * 4];
      seen = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      if (std::string(c.name).find("additive") != std::string::npos) {
        EXPECT_EQ(imgui_software_rgba_additive, before + 1) << "the marker is counted";
      }
    }
    EXPECT_EQ(seen, c.expect) << c.name << ": got " << std::hex << seen;
  }
}

// Pictures take a path of their own, a rectangle at a time: it must give what the two triangles
// give one by one, the centres on the shared diagonal blended twice included.
TEST(SoftRaster, PicturesDrawnWholeMatchTheirTwoTriangles) {
  zel_test::HeadlessImGui ui(ImVec2(kW, kH));
  Checker checker;
  const ImU32 tint = IM_COL32(255, 255, 255, 140);
  struct Corners {
    const char *what;
    ImVec2 lo, hi;
  } const rectangles[] = {
      {"corners between centres", {8, 8}, {72, 72}},
      // Every edge and the diagonal run through pixel centres.
      {"corners on centres", {8.5f, 8.5f}, {40.5f, 40.5f}},
      {"a wide picture with its edges on centres", {2.5f, 20.5f}, {90.5f, 27.5f}},
  };
  for (const Corners &r : rectangles) {
    const auto picture = [&](bool whole) {
      ui.Frame([&] {
        ImDrawList *dl = ImGui::GetBackgroundDrawList();
        if (whole) {
          dl->AddImage(checker.ref(), r.lo, r.hi, {-0.2f, 0}, {1.3f, 1}, tint);
          return;
        }
        // The same two triangles with their corners in the same order, each corner written once
        // for each triangle, so that they are not seen as one picture. (The order matters where
        // an edge runs through centres: the weights are rounded edge by edge.)
        dl->PushTexture(checker.ref());
        dl->PrimReserve(6, 6);
        const ImVec2 p[4] = {r.lo, {r.hi.x, r.lo.y}, r.hi, {r.lo.x, r.hi.y}};
        const ImVec2 uv[4] = {{-0.2f, 0}, {1.3f, 0}, {1.3f, 1}, {-0.2f, 1}};
        const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
        for (int i : {0, 1, 2, 0, 2, 3}) dl->PrimWriteVtx(p[i], uv[i], tint);
        for (int i = 0; i < 6; ++i) dl->PrimWriteIdx(ImDrawIdx(base + i));
        dl->PopTexture();
      });
      std::vector<uint32_t> px(kW * kH, 0x00204060);
      imgui_software_render(ImGui::GetDrawData(), px.data(), kW, kH, kW);
      return px;
    };
    const std::vector<uint32_t> whole = picture(true);
    const std::vector<uint32_t> split = picture(false);
    int worst = 0;
    for (size_t i = 0; i < whole.size(); ++i)
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int(whole[i] >> shift & 0xFF) - int(split[i] >> shift & 0xFF)));
    // The triangles blend the diagonal's centres twice at a tint of 140/255, far more than 1 apart
    // from a single blend, and leave out what they do not cover: matching them within 1 holds both.
    EXPECT_LE(worst, 1) << r.what << ": rounding of the sample at most";
    const int mx = int(r.lo.x + r.hi.x) / 2, my = int(r.lo.y + r.hi.y) / 2;
    EXPECT_NE(whole[size_t(my * kW + mx)], 0x00204060u) << r.what << ": the picture was drawn";
  }
}

// How many times a triangle covers each pixel centre, straight from the rule: the pixel range of
// the bounding box and the clip, then the three weights at the centre, no tie rule.
std::vector<int> reference_coverage(const ImVec2 v[3], const float clip[4], int w, int h) {
  std::vector<int> count(size_t(w) * size_t(h), 0);
  const float x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[1].y, x2 = v[2].x, y2 = v[2].y;
  const float D = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
  if (D == 0) return count;
  const int cx0 = int(std::floor(std::max({std::min({x0, x1, x2}), clip[0], 0.0f})));
  const int cx1 = int(std::ceil(std::min({std::max({x0, x1, x2}), clip[2], float(w)})));
  const int cy0 = int(std::floor(std::max({std::min({y0, y1, y2}), clip[1], 0.0f})));
  const int cy1 = int(std::ceil(std::min({std::max({y0, y1, y2}), clip[3], float(h)})));
  for (int y = cy0; y < cy1; ++y)
    for (int x = cx0; x < cx1; ++x) {
      const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
      if (!(clip[0] <= cx && cx < clip[2] && clip[1] <= cy && cy < clip[3])) continue;
      const float w0 = ((x2 - x1) * (cy - y1) - (y2 - y1) * (cx - x1)) / D;
      const float w1 = ((x0 - x2) * (cy - y2) - (y0 - y2) * (cx - x2)) / D;
      const float w2 = 1 - w0 - w1;
      if (w0 >= 0 && w1 >= 0 && w2 >= 0) ++count[size_t(y) * size_t(w) + size_t(x)];
    }
  return count;
}

// Each triangle is drawn alone with additive blending of an opaque colour 1, so a pixel's red
// counts the times it was covered.
std::vector<int> drawn_coverage(zel_test::HeadlessImGui &ui, const ImVec2 v[3], const ImVec4 &clip) {
  ui.Frame([&] {
    ImDrawList *dl = ImGui::GetBackgroundDrawList();
    dl->PushClipRect({clip.x, clip.y}, {clip.z, clip.w});
    dl->AddCallback(imgui_blend_additive, nullptr);
    dl->PrimReserve(3, 3);
    const ImVec2 white = dl->_Data->TexUvWhitePixel;
    for (int i = 0; i < 3; ++i) dl->PrimWriteVtx(v[i], white, IM_COL32(1, 1, 1, 255));
    const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx - 3);
    for (int i = 0; i < 3; ++i) dl->PrimWriteIdx(ImDrawIdx(base + i));
    dl->PopClipRect();
  });
  std::vector<uint32_t> px(kW * kH, 0);
  imgui_software_render(ImGui::GetDrawData(), px.data(), kW, kH, kW);
  std::vector<int> count(px.size());
  for (size_t i = 0; i < px.size(); ++i) count[i] = int(px[i] >> 16 & 0xFF);
  return count;
}

// A mismatch as text: how many pixels differ and the first of them.
std::string coverage_difference(const std::vector<int> &seen, const std::vector<int> &want) {
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < seen.size(); ++i)
    if (seen[i] != want[i] && differ++ == 0) first = i;
  if (!differ) return "";
  return std::to_string(differ) + " pixels differ, first at (" + std::to_string(first % kW) + ", " +
         std::to_string(first / kW) + "): drawn " + std::to_string(seen[first]) + " times, covered " +
         std::to_string(want[first]);
}

TEST(SoftRaster, CoversExactlyTheCentresItsWeightsGive) {
  zel_test::HeadlessImGui ui(ImVec2(kW, kH));
  const ImVec4 open_clip(0, 0, kW, kH);
  struct Shape {
    const char *what;
    ImVec2 v[3];
    ImVec4 clip;
  } const shapes[] = {
      {"a flat top edge through a row of centres", {{2.5f, 10.5f}, {80.5f, 10.5f}, {41.5f, 60.5f}}, open_clip},
      {"a flat bottom edge through centres, wound the other way", {{3.5f, 70.5f}, {50.5f, 20.5f}, {90.5f, 70.5f}},
       open_clip},
      {"an upright edge through a column of centres", {{20.5f, 5.5f}, {20.5f, 85.5f}, {70.5f, 45.5f}}, open_clip},
      {"a diagonal through centres", {{0.5f, 0.5f}, {60.5f, 60.5f}, {0.5f, 60.5f}}, open_clip},
      {"a sliver along a row of centres", {{1.5f, 30.5f}, {94.5f, 30.5f}, {94.5f, 31.0f}}, open_clip},
      {"shallow edges through centres", {{0.5f, 40.5f}, {95.5f, 43.5f}, {10.5f, 47.5f}}, open_clip},
      {"clipped through its middle", {{5.5f, 5.5f}, {90.5f, 12.5f}, {30.5f, 88.5f}}, ImVec4(20.5f, 0, 60.5f, 50.5f)},
      // Rows whose covered run is a small part of the box: the scan looks only near it.
      {"a thin sliver along the box's diagonal", {{0.5f, 0.5f}, {95.5f, 95.25f}, {95.5f, 95.5f}}, open_clip},
      {"a sliver through centres along a steep edge", {{10.5f, 0.5f}, {12.5f, 95.5f}, {11.5f, 95.5f}}, open_clip},
      {"an edge a hair off level across the box", {{0.25f, 20.5f}, {95.75f, 20.500002f}, {50.5f, 90.5f}}, open_clip},
      {"corners far outside the target", {{-5000.25f, -3000.5f}, {6000.5f, 40.5f}, {20.5f, 7000.75f}}, open_clip},
      {"a sliver from far outside through centres", {{-4000.5f, -3999.5f}, {60.5f, 60.5f}, {60.5f, 61.5f}}, open_clip},
  };
  for (const Shape &shape : shapes) {
    const float clip[4] = {shape.clip.x, shape.clip.y, shape.clip.z, shape.clip.w};
    EXPECT_EQ(coverage_difference(drawn_coverage(ui, shape.v, shape.clip), reference_coverage(shape.v, clip, kW, kH)),
              "")
        << shape.what;
  }
  // A sweep of triangles whose corners lie on a grid of quarter pixels, where edges often meet
  // pixel centres exactly, and of a few anywhere.
  uint32_t state = 12345;
  const auto next = [&](int range) {
    state = state * 1664525u + 1013904223u;
    return int(state >> 8) % range;
  };
  const float open[4] = {0, 0, float(kW), float(kH)};
  for (int i = 0; i < 400; ++i) {
    ImVec2 v[3];
    for (ImVec2 &p : v) {
      p = i % 4 == 3 ? ImVec2(float(next(1 << 20)) / 8192.0f - 16, float(next(1 << 20)) / 8192.0f - 16)
                     : ImVec2(float(next(4 * (kW + 8))) / 4 - 4, float(next(4 * (kH + 8))) / 4 - 4);
    }
    const std::string diff = coverage_difference(drawn_coverage(ui, v, open_clip), reference_coverage(v, open, kW, kH));
    EXPECT_EQ(diff, "") << "triangle " << i << ": (" << v[0].x << ", " << v[0].y << ") (" << v[1].x << ", " << v[1].y
                        << ") (" << v[2].x << ", " << v[2].y << ")";
    if (!diff.empty()) break;
  }
}

TEST(SoftRaster, TileMaskAndGuards) {
  zel_test::HeadlessImGui ui(ImVec2(128, 128));
  ui.Frame([] { ImGui::GetBackgroundDrawList()->AddRectFilled({40, 70}, {50, 80}, IM_COL32(255, 0, 0, 255)); });
  std::vector<uint8_t> rgba(128 * 128 * 4);
  uint8_t tiles[16] = {};
  imgui_software_render_rgba(ImGui::GetDrawData(), rgba.data(), 128, 128, tiles, 4, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tiles[i], i == 2 * 4 + 1 ? 1 : 0) << "tile " << i;
  // Bad buffers and sizes draw nothing and touch nothing.
  std::vector<uint32_t> px(16, 7);
  imgui_software_render(ImGui::GetDrawData(), px.data(), 0, 4, 4);
  imgui_software_render(nullptr, px.data(), 4, 4, 4);
  imgui_software_render(ImGui::GetDrawData(), nullptr, 4, 4, 4);
  for (uint32_t v : px) EXPECT_EQ(v, 7u);
}

TEST(SoftRaster, TextureStepHandsOutRecordsAsTheirIds) {
  ImTextureData tex;
  tex.Create(ImTextureFormat_RGBA32, 4, 4);
  ImVector<ImTextureData *> list;
  list.push_back(&tex);
  ImDrawData data;
  data.Textures = &list;
  imgui_software_update_textures(&data);
  EXPECT_EQ(tex.Status, ImTextureStatus_OK);
  EXPECT_EQ(tex.TexID, ImTextureID(uintptr_t(&tex)));
  tex.Status = ImTextureStatus_WantDestroy;
  tex.UnusedFrames = 1;
  imgui_software_update_textures(&data);
  EXPECT_EQ(tex.Status, ImTextureStatus_WantCreate) << "still has pixels and is not going away";
  EXPECT_EQ(tex.TexID, ImTextureID_Invalid);
  tex.Status = ImTextureStatus_WantDestroy;
  tex.WantDestroyNextFrame = true;
  imgui_software_update_textures(&data);
  EXPECT_EQ(tex.Status, ImTextureStatus_Destroyed);
  tex.Status = ImTextureStatus_WantDestroy;
  tex.UnusedFrames = 0;
  imgui_software_update_textures(&data);
  EXPECT_EQ(tex.Status, ImTextureStatus_WantDestroy) << "still used: left alone";
}

}  // namespace
