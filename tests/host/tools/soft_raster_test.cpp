// The software rasteriser over draw lists built in a windowless Dear ImGui context: one table of
// pixels, each of which only the case's rule gives.
#include <gtest/gtest.h>

#include <functional>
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
  const auto picture = [&](bool whole) {
    ui.Frame([&] {
      ImDrawList *dl = ImGui::GetBackgroundDrawList();
      if (whole) {
        dl->AddImage(checker.ref(), {8, 8}, {72, 72}, {-0.2f, 0}, {1.3f, 1}, tint);
        return;
      }
      // The same corners and coordinates, indexed so that they are not seen as one picture.
      dl->PushTexture(checker.ref());
      dl->PrimReserve(6, 4);
      const ImVec2 p[4] = {{8, 8}, {72, 8}, {72, 72}, {8, 72}}, uv[4] = {{-0.2f, 0}, {1.3f, 0}, {1.3f, 1}, {-0.2f, 1}};
      for (int i = 0; i < 4; ++i) dl->PrimWriteVtx(p[i], uv[i], tint);
      const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx - 4);
      for (int i : {2, 3, 0, 0, 1, 2}) dl->PrimWriteIdx(ImDrawIdx(base + i));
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
  // from a single blend: matching them within 1 holds the double blend too.
  EXPECT_LE(worst, 1) << "rounding of the sample at most";
  EXPECT_NE(whole[30 * kW + 30], 0x00204060u) << "the picture was drawn";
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
