// The overlay painter: its context, fonts, style, hit list, width memory, script and map
// textures, and the GPU command list replayed through the rasteriser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

#include "dvh_script_session.h"
#include "gpu_list.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "level_actions.h"
#include "lx_text.h"
#include "overlay_scenes.h"
#include "painter.h"
#include "soft_raster.h"

namespace {

// Each test starts without a painter context: the font is set before the first draw, and the
// release at the end drops the context with its textures, style and hit list, so tests do not
// depend on their order.
class Painter : public ::testing::Test {
 protected:
  void SetUp() override { dmp_set_fallback_font_memory(lx_font_data, lx_font_size); }
  void TearDown() override { dmp_release(); }

  // The frame points into the scenes' shared store, so a later call can change the rows or HUD of
  // a frame already held. The size must match the one given to draw.
  dmp_frame_t scene(const char *name, int w = 640, int h = 480) {
    dmp_frame_t f;
    EXPECT_TRUE(overlay_scenes::fill(name, float(w), float(h), &f));
    return f;
  }
  std::vector<uint32_t> draw(const dmp_frame_t &f, int w = 640, int h = 480) {
    // Every draw starts from a fresh game picture, so results can be compared without traces of an
    // earlier overlay.
    std::vector<uint32_t> px = overlay_scenes::game_picture(w, h);
    dmp_draw_software(px.data(), w, h, w, &f);
    return px;
  }
  // Reads ImGui's current context directly, so a draw must have made one first.
  static int user_textures() { return GImGui->UserTextures.Size; }
};

TEST_F(Painter, FontsOncePerContextAndFrameTimeClamps) {
  const dmp_frame_t f = scene("hud-ahead");
  draw(f);
  ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 2) << "the bitmap default and the embedded font";
  // Measured from the context's making: at least the floor, and nowhere near a long pause.
  EXPECT_GE(ImGui::GetIO().DeltaTime, 0.0001f);
  EXPECT_LT(ImGui::GetIO().DeltaTime, 0.05f) << "the clock was just read";
  // Longer than the cap, so the next frame's time must come out as exactly 0.25 s and not as the
  // 0.3 s or more that passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  draw(f);
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 2) << "built once";
  EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, 0.25f);
  dmp_release();
  // The hit list can be asked for without a context, and then reads as not valid.
  EXPECT_EQ(dmp_hits()->valid, 0);
  draw(f);
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 2) << "a new context builds them again";
  EXPECT_EQ(dmp_imgui_errors(), 0);
}

TEST_F(Painter, StyleFollowsTheScale) {
  dmp_frame_t f = scene("hud-ahead");
  f.ui_scale = 0;
  draw(f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().FontScaleMain, 1.0f) << "0 draws at scale 1";
  EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, 8.0f);
  f.ui_scale = 2.5f;
  draw(f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().FontScaleMain, 2.5f);
  // The base padding of 8 times 2.5. Scaling the already scaled style again and again would not
  // give this number.
  EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, 20.0f);
  // A mark put into the live style. If the next draw rebuilt the style at the same scale, the 99
  // would be lost.
  ImGui::GetStyle().WindowPadding.x = 99;  // only a change of scale rebuilds it
  draw(f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, 99.0f);
}

TEST_F(Painter, HitListOfThePanelOnly) {
  // The great height leaves room for the whole list, so the count below is not cut by scrolling.
  const dmp_frame_t menu = scene("cheats", 1920, 8000);
  draw(menu, 1920, 8000);
  const dmp_hits_t *h = dmp_hits();
  ASSERT_EQ(h->valid, 1);
  EXPECT_EQ(h->has_close, 1);
  int enabled = 0;
  // Section, info and empty rows are marked enabled as well, so the kind has to be tested too. The
  // scene has 12 item rows, 2 of them disabled, which leaves 10.
  for (int i = 0; i < menu.row_count; ++i) enabled += menu.rows[i].kind == DMP_ROW_ITEM && menu.rows[i].enabled;
  EXPECT_EQ(h->count, enabled) << "every enabled item row, disabled ones left out";
  EXPECT_EQ(h->entries[0].item, 6);
  // dml_hit_find gives the index in the hit list, not the row's item number: entry 2 is the row
  // with item 8.
  EXPECT_EQ(dml_hit_find(h, h->entries[2].x + 5, h->entries[2].y + 1), 2);
  EXPECT_GT(h->panel[1], 20.0f) << "the counter box pushes the panel down";
  draw(scene("hud-ahead"));
  EXPECT_EQ(dmp_hits()->valid, 0) << "a frame without the panel";
  draw(scene("objectives"));
  EXPECT_EQ(dmp_hits()->valid, 0) << "the objectives window has no hit list";
}

TEST_F(Painter, AtMost48ClickableRowsAndOnlyVisibleOnes) {
  std::vector<dmp_row_t> rows(DMP_MAX_ROWS);
  for (int i = 0; i < DMP_MAX_ROWS; ++i) {
    // Item numbers repeat after 18 rows, so rows 0 and 18 share item 0. The list must still hold
    // an entry for each row.
    rows[size_t(i)] = dmp_row_t{DMP_ROW_ITEM, i % 18, 1, 0, 0, {}, {}};
    std::snprintf(rows[size_t(i)].label, sizeof rows[0].label, "Row %d", i);
  }
  dmp_frame_t f = {};
  f.menu_open = 1;
  f.rows = rows.data();
  f.row_count = DMP_MAX_ROWS;
  f.footer_lines = 2;
  f.width = 1920, f.height = 8000, f.ui_scale = 1;
  draw(f, 1920, 8000);
  EXPECT_EQ(dmp_hits()->count, DMP_MAX_ROWS);
  // The same rows in a low window: now the list has to scroll, and only the visible part may be
  // clicked.
  f.height = 480;
  draw(f, 1920, 480);
  const dmp_hits_t *h = dmp_hits();
  ASSERT_EQ(h->valid, 1);
  EXPECT_GT(h->count, 0);
  EXPECT_LT(h->count, DMP_MAX_ROWS) << "a clipped list offers only what shows";
  for (int i = 0; i < h->count; ++i) EXPECT_LE(h->entries[i].y + h->entries[i].h, h->panel[1] + h->panel[3]);
}

// At 640 x 480 the Cheats list is taller than the panel: whichever row is selected, it shows, and
// the list shows whole rows only, none cut at its top or bottom.
TEST_F(Painter, ACutListShowsWholeRowsWhereverTheSelectionIs) {
  const dmp_frame_t menu = scene("cheats", 640, 480);
  // The frame's own rows belong to the scene store and are the same for every draw, so the test
  // moves the selection in a copy and points f at it.
  std::vector<dmp_row_t> rows(menu.rows, menu.rows + menu.row_count);
  dmp_frame_t f = menu;
  f.rows = rows.data();
  std::vector<int> items;
  for (int i = 0; i < f.row_count; ++i)
    if (rows[size_t(i)].kind == DMP_ROW_ITEM && rows[size_t(i)].enabled) items.push_back(i);
  ASSERT_GT(items.size(), 3u);
  for (size_t k = 0; k < items.size(); ++k) {
    for (dmp_row_t &r : rows) r.selected = 0;
    rows[size_t(items[k])].selected = 1;
    // One draw per selection: the list must have scrolled to the new row within that same frame,
    // as the hits are read straight after.
    draw(f);
    const dmp_hits_t *h = dmp_hits();
    ASSERT_EQ(h->valid, 1);
    ASSERT_GT(h->count, 0);
    SCOPED_TRACE("selected row " + std::to_string(items[k]));
    float full = 0;
    // The tallest entry stands for a whole row. A row cut at the list's edge would have a smaller
    // height and fail the comparison below.
    for (int i = 0; i < h->count; ++i) full = std::max(full, h->entries[i].h);
    bool selected_shown = false;
    for (int i = 0; i < h->count; ++i) {
      EXPECT_FLOAT_EQ(h->entries[i].h, full) << "row " << h->entries[i].item << " shows in part at " << h->entries[i].y << " of " << h->panel[1];
      selected_shown = selected_shown || h->entries[i].item == rows[size_t(items[k])].item;
    }
    EXPECT_TRUE(selected_shown);
    // Guards the test itself: if all rows fitted, nothing would scroll and the checks above would
    // prove little.
    EXPECT_LT(h->count, int(items.size())) << "the list is cut at this size";
  }
}

TEST_F(Painter, WidthNeverNarrowsOnOnePage) {
  std::vector<dmp_row_t> rows(2);
  rows[0] = dmp_row_t{DMP_ROW_ITEM, 6, 1, 1, 0, {}, {}};
  rows[1] = dmp_row_t{DMP_ROW_ITEM, 17, 1, 0, 0, {}, {}};
  std::strcpy(rows[0].label, "A very long label that makes the panel wide indeed, wider than its minimum");
  std::strcpy(rows[1].label, "Close");
  dmp_frame_t f = {};
  f.menu_open = 1, f.rows = rows.data(), f.row_count = 2, f.footer_lines = 2;
  f.width = 1920, f.height = 1080, f.ui_scale = 1;
  draw(f, 1920, 1080);
  // Copied as a number, because the next draw renews the hit list.
  const float wide = dmp_hits()->panel[2];
  std::strcpy(rows[0].label, "Short");
  draw(f, 1920, 1080);
  EXPECT_FLOAT_EQ(dmp_hits()->panel[2], wide) << "same page and size: kept";
  // A different mode counts as a different page, so the remembered width no longer holds and the
  // short label sets the size.
  f.mode = 2;
  draw(f, 1920, 1080);
  EXPECT_LT(dmp_hits()->panel[2], wide) << "another page may narrow";
}

// One 8 x 8 BGRA texture with a given colour, drawn by each command.
struct Scripts {
  // The texture records hold raw pointers into these buffers, so this object must outlive every
  // draw of its frame.
  std::vector<std::vector<uint8_t>> pixels;
  std::vector<dvh_draw_texture_t> textures;
  std::vector<dvh_draw_cmd_t> draws;
  dvh_script_frame_t frame = {};
  // The byte count is given apart from the size, so a test can describe a texture larger than its
  // buffer. Each byte is 200.
  void texture(uint32_t index, int w, int h, size_t bytes) {
    pixels.emplace_back(bytes, 200);
    textures.push_back({index, w, h, pixels.back().data()});
  }
  void draw(uint32_t texture, int32_t blend) {
    // Each command sits 10 to the right of the one before: x is 0, 10, 20 and so on, and the 8
    // wide pictures do not overlap.
    draws.push_back({texture, 0, 0, 8, 8, float(draws.size() * 10), 0, 8, 8, 0x80FFFFFFu, blend});
  }
  const dvh_script_frame_t *list(uint32_t generation) {
    // Takes pointers and counts as they are now, so it must be called again after textures or
    // draws change. It also refills the one frame member, so an earlier returned pointer shows the
    // new list.
    frame = {generation, 640, 480, draws.data(), int32_t(draws.size()), textures.data(), int32_t(textures.size())};
    return &frame;
  }
  // A 640x480 overlay frame of the scripts' pictures alone.
  dmp_frame_t overlay(uint32_t generation) {
    dmp_frame_t f = {};
    f.width = 640, f.height = 480, f.ui_scale = 1;
    f.script_draw = list(generation);
    return f;
  }
};

TEST_F(Painter, ScriptTextureCache) {
  Scripts s;
  s.pixels.reserve(8);
  s.texture(1, 8, 8, 8 * 8 * 4);
  // Three commands but only two blend modes: the third shares the second's texture.
  s.draw(1, 0);
  s.draw(1, 1);
  s.draw(1, 1);
  dmp_frame_t f = s.overlay(1);
  draw(f);
  EXPECT_EQ(user_textures(), 2) << "modes 0 and 1 of one texture make two";
  draw(f);
  EXPECT_EQ(user_textures(), 2) << "and are kept";
  // Leaves only the mode 0 command, so the new list needs one texture where the old one had two.
  s.draws.resize(1);
  f.script_draw = s.list(2);
  draw(f);
  EXPECT_EQ(user_textures(), 1) << "a new list id releases the old ones";
}

TEST_F(Painter, ScriptTexturesAboveTheLimitOrWithoutPixelsAreSkipped) {
  Scripts s;
  s.pixels.reserve(8);
  s.texture(1, 4097, 1, 4);  // claims more than it holds: must never be read
  s.texture(2, 4096, 1, 4096 * 4);
  s.texture(3, 8, 8, 0);
  // The texture keeps its size of 8 x 8 but has no pixels, so the painter must look at the pointer
  // and not just at the size.
  s.textures.back().pixels = nullptr;
  s.draw(1, 1);
  s.draw(2, 1);
  s.draw(3, 1);
  dmp_frame_t f = s.overlay(1);
  draw(f);
  ASSERT_EQ(user_textures(), 1) << "only the one at the limit";
  EXPECT_EQ(GImGui->UserTextures[0]->Width, 4096);
}

TEST_F(Painter, ScriptPicturesTurnBgraIntoTheirColours) {
  Scripts s;
  s.pixels.reserve(2);
  s.texture(1, 8, 8, 8 * 8 * 4);
  for (size_t i = 0; i < s.pixels[0].size(); i += 4)
    s.pixels[0][i] = 200, s.pixels[0][i + 1] = 100, s.pixels[0][i + 2] = 10, s.pixels[0][i + 3] = 0;
  s.draw(1, 0);  // opaque: the alpha of 0 is overruled
  // Enlarged to 64 x 64 so that the pixel at 20, 20 lies well inside, away from the edges.
  s.draws[0].x = 0, s.draws[0].width = 64, s.draws[0].height = 64;
  dmp_frame_t f = s.overlay(1);
  const std::vector<uint32_t> px = draw(f);
  EXPECT_EQ(px[20 * 640 + 20], 0x000A64C8u) << std::hex << px[20 * 640 + 20];
}

TEST_F(Painter, MapTextureHoldsThePictureTopLeft) {
  dmp_frame_t f = scene("map-view");
  draw(f);
  ImTextureData *map = nullptr;
  for (ImTextureData *t : GImGui->UserTextures)
    if (t->Width == 256 && t->Height == 256) map = t;
  ASSERT_NE(map, nullptr);
  const level_actions_map_t *pic = f.hud->map_view;
  const auto texel = [&](int x, int y) {
    // Rows are 256 texels apart, not 200. The bytes are RGBA, and are put together as 0xAARRGGBB
    // to match the picture's cells.
    const uint8_t *p = map->Pixels + (y * 256 + x) * 4;
    return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(texel(0, 0), pic->cells[0]);
  EXPECT_EQ(texel(199, 99), pic->cells[99 * 200 + 199]);
  EXPECT_EQ(texel(120, 40), pic->cells[40 * 200 + 120]);
  // One step right of the picture and one step below it: the rest of the texture must be clear.
  EXPECT_EQ(texel(200, 0), 0u);
  EXPECT_EQ(texel(0, 100), 0u);
  EXPECT_EQ(texel(255, 255), 0u);
  // A picture that claims more than the texture holds is cut to 256 x 256.
  std::vector<uint32_t> big(300 * 300, 0xFF102030u);
  // The last field is 9 where the scene's picture has 1, marking it as another picture. texel
  // still reads the texture found above, so the painter has to refill that one in place.
  const level_actions_map_t large = {{0, 0, 1, 1}, 300, 300, big.data(), 9};
  f.hud->map_view = &large;
  draw(f);
  EXPECT_EQ(texel(255, 255), 0xFF102030u);
}

TEST_F(Painter, RgbaEntryAndNothingShown) {
  dmp_frame_t f = scene("hud-ahead");
  std::vector<uint8_t> rgba(640 * 480 * 4);
  // 20 x 15 tiles over 640 x 480, so a tile is 32 x 32 pixels. Column 10 of row 0 starts at x 320,
  // the middle.
  std::vector<uint8_t> tiles(20 * 15);
  ASSERT_EQ(dmp_draw_rgba(rgba.data(), 640, 480, &f, tiles.data(), 20, 15), 1);
  EXPECT_EQ(tiles[0 * 20 + 10], 1) << "the compass strip's tile at the top middle";
  EXPECT_EQ(tiles[14 * 20 + 0], 0);
  dmp_frame_t empty = {};
  empty.width = 640, empty.height = 480;
  // A return of 0 means nothing was drawn, here for an empty frame and then for a missing pixel
  // buffer. The tile map is optional and may be null.
  EXPECT_EQ(dmp_draw_rgba(rgba.data(), 640, 480, &empty, nullptr, 0, 0), 0);
  EXPECT_EQ(dmp_draw_rgba(nullptr, 640, 480, &f, nullptr, 0, 0), 0);
}

// Replays a GPU list through the rasteriser: each command becomes a draw command over wrapper
// textures of the list's pixels.
std::vector<uint32_t> replay(const dmp_gpu_frame_t &g, std::vector<uint32_t> px) {
  // Needs no shared ImGui data, as the list is only a container here: its buffers are filled by
  // hand and no drawing call is made on it.
  ImDrawList list(nullptr);
  const ImDrawVert *v = static_cast<const ImDrawVert *>(g.vertices);
  list.VtxBuffer.resize(g.vertex_count);
  std::memcpy(list.VtxBuffer.Data, v, sizeof(ImDrawVert) * size_t(g.vertex_count));
  list.IdxBuffer.resize(g.index_count);
  std::memcpy(list.IdxBuffer.Data, g.indices, sizeof(uint16_t) * size_t(g.index_count));
  // Sized once and never grown, because the commands below keep the addresses of its elements.
  std::vector<ImTextureData> wrappers(size_t(g.texture_count));
  for (int i = 0; i < g.texture_count; ++i) {
    ImTextureData &w = wrappers[size_t(i)];
    w.Status = ImTextureStatus_OK;
    w.Width = g.textures[i].width, w.Height = g.textures[i].height;
    w.BytesPerPixel = g.textures[i].bytes_per_pixel;
    w.Pixels = static_cast<unsigned char *>(const_cast<void *>(g.textures[i].pixels));
  }
  uint32_t additive = 0;
  for (int i = 0; i < g.command_count; ++i) {
    const dmp_gpu_cmd_t &c = g.commands[i];
    // The blend mode is a state of the rasteriser, so a marker is added only where it changes.
    // Flags 0, 1, 1, 0 give two markers, before the second and before the fourth command; the
    // start is normal blending.
    if (c.additive != additive) {
      ImDrawCmd marker;
      marker.UserCallback = c.additive ? imgui_blend_additive : ImDrawCallback_ResetRenderState;
      list.CmdBuffer.push_back(marker);
      additive = c.additive;
    }
    ImDrawCmd cmd;
    cmd.ClipRect = ImVec4(c.clip_x0, c.clip_y0, c.clip_x1, c.clip_y1);
    // The texture id is simply the wrapper's address, so the wrappers must live until the render
    // is done.
    cmd.TexRef = ImTextureRef(ImTextureID(uintptr_t(&wrappers[size_t(c.texture)])));
    cmd.VtxOffset = uint32_t(c.vertex_offset);
    cmd.IdxOffset = c.first_index;
    cmd.ElemCount = c.index_count;
    list.CmdBuffer.push_back(cmd);
  }
  ImDrawData data;
  data.Valid = true;
  data.CmdLists.push_back(&list);
  data.CmdListsCount = 1;
  data.DisplaySize = ImVec2(g.display_w, g.display_h);
  data.FramebufferScale = ImVec2(1, 1);
  imgui_software_render(&data, px.data(), g.target_w, g.target_h, g.target_w);
  // The pixels belong to the GPU frame. ImTextureData frees its Pixels when destroyed, so the
  // pointers are cleared first.
  for (ImTextureData &w : wrappers) w.Pixels = nullptr;
  return px;
}

TEST_F(Painter, GpuListReplayedGivesTheDirectDrawsPixels) {
  for (const char *name : {"cheats", "minimap", "script"}) {
    const dmp_frame_t f = scene(name);
    for (int i = 0; i < 3; ++i) draw(f);  // windows and scrolling settle
    const std::vector<uint32_t> direct = draw(f);
    dmp_gpu_frame_t g;
    // Builds one more frame of the same scene, which is why the frames before it had to settle: a
    // window still changing size would differ between the two paths.
    ASSERT_EQ(dmp_build_gpu(&g, 640, 480, &f), 1) << name;
    EXPECT_GT(g.command_count, 0);
    const std::vector<uint32_t> replayed = replay(g, overlay_scenes::game_picture(640, 480));
    size_t differ = 0;
    // Compares whole 32-bit values, so the top byte has to agree as well as the colours.
    for (size_t i = 0; i < direct.size(); ++i) differ += direct[i] != replayed[i];
    EXPECT_EQ(differ, 0u) << name;
    // Without this, two paths that both drew nothing would pass as equal.
    EXPECT_NE(direct, overlay_scenes::game_picture(640, 480)) << name << " drew something";
  }
  dmp_gpu_frame_t g;
  dmp_frame_t empty = {};
  empty.width = 640, empty.height = 480;
  EXPECT_EQ(dmp_build_gpu(&g, 640, 480, &empty), 0);
  EXPECT_EQ(dmp_build_gpu(nullptr, 640, 480, &empty), 0);
}

TEST_F(Painter, GpuListAnswers0WithItsSlotsUsedUp) {
  // The font atlas holds one slot: 31 script textures fill the 32, one more is too many.
  for (int n : {31, 32}) {
    Scripts s;
    s.pixels.reserve(size_t(n));
    for (int i = 1; i <= n; ++i) {
      s.texture(uint32_t(i), 8, 8, 8 * 8 * 4);
      s.draw(uint32_t(i), 1);
    }
    // The list id is n, so the second round has a new id and its textures replace those of the
    // first.
    const dmp_frame_t f = s.overlay(uint32_t(n));
    dmp_gpu_frame_t g;
    EXPECT_EQ(dmp_build_gpu(&g, 640, 480, &f), n == 31 ? 1 : 0) << n << " script textures";
    if (n == 31) {
      bool white = false;
      for (int i = 0; i < g.texture_count; ++i) white |= g.textures[i].id == DMP_GPU_WHITE_ID;
      // The atlas takes up a slot even though no command uses it, so 31 textures are reported
      // while all 32 slots are taken.
      EXPECT_EQ(g.texture_count, 31) << "each script texture once; the atlas draws nothing here";
      EXPECT_FALSE(white);
    }
  }
}

}  // namespace
