/*
 * Turns one dmp_frame_t into a Dear ImGui frame and rasterises it in software over the caller's
 * pixels, or hands the draw data on through build_frame. Each path runs through build, which
 * prepares the context, style and font, then stacks script pictures, HUD, text layer and counter
 * on the background list, with the menu window above them. One static Painter keeps the context,
 * textures, remembered panel width and clickable areas between frames, so calls must not overlap.
 * After dmp_release the next frame that shows something builds the context again.
 */
#include "painter.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dvh_script_session.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "level_actions.h"
#include "lx_log.h"
#include "painter_internal.h"
#include "soft_raster.h"

namespace dmp {

// The components are fractions of 1 in the order red, green, blue, alpha. colour() packs them into
// the form the draw lists take.
const ImVec4 kPanelBackground(0.04f, 0.05f, 0.11f, 0.92f);
const ImVec4 kTitleBackground(0.07f, 0.09f, 0.18f, 0.96f);
const ImVec4 kAccent(140 / 255.0f, 198 / 255.0f, 63 / 255.0f, 1);
const ImVec4 kFocus(140 / 255.0f, 198 / 255.0f, 63 / 255.0f, 0.42f);
const ImVec4 kDim(0.64f, 0.66f, 0.76f, 1);
const ImVec4 kWhite(1, 1, 1, 1);
const ImVec4 kSelected(1, 1, 1, 1);
const ImVec4 kDone(0.55f, 0.8f, 0.55f, 1);
const ImVec4 kObjective(1.0f, 0.84f, 0.22f, 1);
const ImVec4 kNorth(1.0f, 0.42f, 0.36f, 1);
const ImVec4 kFeedback(0.55f, 0.9f, 0.55f, 1);
const ImVec4 kSection(0.95f, 0.72f, 0.3f, 1);

}  // namespace dmp

namespace {

using namespace dmp;

// Script textures above this side are refused: the scripts size them, and the copy must stay
// within what a frame can draw.
constexpr int32_t kScriptTextureMost = 4096;
// The side of the one map texture in pixels; map_texture copies at most this many columns and rows
// of a picture.
constexpr int32_t kMapSide = 256;

// A copied script picture, owned by the list and freed in release_scripts. The opaque flag is part
// of the key because the same picture may be drawn both with its own alpha and with alpha forced
// to 255, which needs two copies of the pixels.
struct ScriptTexture {
  uint32_t frame_id;
  uint32_t texture_id;
  bool opaque;
  ImTextureData *texture;
  ImGuiContext *context;
};

// The panel's width for one page, mode and frame size. While these stay the same the width only
// grows, so the panel does not jump as values change: after 400, content needing 380 keeps 400 and
// content needing 420 widens it to 420.
struct WidthMemory {
  bool valid = false;
  int32_t page = 0, mode = 0;
  float frame_w = 0, frame_h = 0, width = 0;
};

// The map texture outlives the ImGui context, and map_context tells which context it is registered
// with. The layer record borrows the caller's pixels, and font_data is borrowed too.
struct Painter {
  ImGuiContext *context = nullptr;
  uint64_t last_ns = 0;
  float style_scale = 0;
  ImFont *font = nullptr;
  dmp_hits_t hits = {};
  WidthMemory width;
  const void *font_data = nullptr;
  size_t font_size = 0;
  char font_path[512] = {};
  int32_t errors = 0;
  ImTextureData *map = nullptr;
  ImGuiContext *map_context = nullptr;
  uint32_t map_id = 0;
  bool map_filled = false;
  std::vector<ScriptTexture> scripts;
  ImTextureData layer = {};
  bool oversize_said = false;
};
Painter s;

// The monotonic clock is used so that setting the system time cannot disturb the frame delta.
uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// With ImGui's own assert, log and tooltip reports switched off in make_context, this count is
// what remains of a recovered error. It is not reset by dmp_release.
void count_error(ImGuiContext *, void *, const char *) {
  ++s.errors;
}

bool hud_shows(const cp_hud_t *h) {
  return h && (h->compass_on || h->waypoint_on || h->reminder_text[0] || h->notice[0] || h->minimap_on ||
               h->map_view);
}

// Decides whether an ImGui frame is run at all. A text layer alone does not count, as build draws
// it only together with a visible HUD.
bool shows(const dmp_frame_t *f) {
  if (f->menu_open) return true;
  if (hud_shows(f->hud)) return true;
  if (f->counter_text && f->counter_text[0]) return true;
  const dvh_script_frame_t *sd = f->script_draw;
  return sd && sd->draw_count > 0 && sd->width > 0 && sd->height > 0;
}

void release_scripts() {
  for (ScriptTexture &t : s.scripts) {
    if (t.context) {
      // A texture has to be unregistered in the context it was registered with, which need not be
      // the current one, so the caller's context is put back afterwards. gpu_forget comes before
      // the delete, while the pointer still refers to a live record.
      ImGuiContext *before = ImGui::GetCurrentContext();
      ImGui::SetCurrentContext(t.context);
      ImGui::UnregisterUserTexture(t.texture);
      ImGui::SetCurrentContext(before);
    }
    gpu_forget(t.texture);
    IM_DELETE(t.texture);
  }
  s.scripts.clear();
}

void make_context() {
  if (s.context) {
    ImGui::SetCurrentContext(s.context);
    return;
  }
  s.context = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  // ImGui is kept from writing its settings and log files. Its mouse handling is off as well:
  // hovering is worked out from the frame's pointer fields, and clicks from the areas in dmp_hits.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoMouseCursorChange;
  io.ConfigErrorRecoveryEnableAssert = false;
  io.ConfigErrorRecoveryEnableDebugLog = false;
  io.ConfigErrorRecoveryEnableTooltip = false;
  GImGui->ErrorCallback = count_error;
  imgui_software_init(io);
  s.last_ns = now_ns();
  // A scale of 0 and a null font make build_style and build_fonts do their work for the new
  // context.
  s.style_scale = 0;
  s.font = nullptr;
}

void build_fonts() {
  // The font is chosen once per context, so a font set later takes effect only after dmp_release
  // and a new context.
  if (s.font) return;
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  // The default font is added first so that Fonts[0] exists as the fallback when the chosen font
  // cannot be loaded. A font in memory goes before a font path.
  if (atlas->Fonts.empty()) atlas->AddFontDefault();
  ImFont *main = nullptr;
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  if (s.font_data && s.font_size)
    main = atlas->AddFontFromMemoryTTF(const_cast<void *>(s.font_data), int(s.font_size), 0.0f, &config);
  else if (s.font_path[0])
    main = atlas->AddFontFromFileTTF(s.font_path, 0.0f, &config);
  s.font = main ? main : atlas->Fonts[0];
  ImGui::GetIO().FontDefault = s.font;
}

void build_style(float scale) {
  if (scale == s.style_scale) return;
  ImGuiStyle &style = ImGui::GetStyle();
  // The style starts afresh because ScaleAllSizes multiplies the sizes it finds: going from scale
  // 2 to 3 on the same style would leave them at 6 times the base.
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  style.ScaleAllSizes(scale);
  style.FontScaleMain = scale;
  s.style_scale = scale;
}

// Script pictures are BGRA as the engine loaded them; the texture takes RGBA.
ImTextureData *script_texture(const dvh_script_frame_t *sd, const dvh_draw_texture_t &src, bool opaque) {
  // The cache holds one generation of one context at a time, so looking at its first entry is
  // enough. The release happens at the first texture a frame asks for, before any draw command of
  // that frame refers to a cached one.
  if (!s.scripts.empty() && (s.scripts[0].frame_id != sd->generation || s.scripts[0].context != s.context))
    release_scripts();
  for (const ScriptTexture &t : s.scripts)
    if (t.texture_id == src.index && t.opaque == opaque) return t.texture;
  if (src.width > kScriptTextureMost || src.height > kScriptTextureMost) {
    // The flag is shared with the message about missing pixels in draw_scripts, so one line is
    // logged for both cases together and later refusals are silent.
    if (!s.oversize_said)
      host_log("overlay", "script texture %u of %dx%d is larger than %dx%d: not drawn", src.index, src.width,
               src.height, kScriptTextureMost, kScriptTextureMost);
    s.oversize_said = true;
    return nullptr;
  }
  ImTextureData *tex = IM_NEW(ImTextureData)();
  tex->Create(ImTextureFormat_RGBA32, src.width, src.height);
  const size_t n = size_t(src.width) * size_t(src.height);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t *p = src.pixels + i * 4;
    uint8_t *q = tex->Pixels + i * 4;
    // The bytes 10, 20, 30, 40 become 30, 20, 10, 40, or 30, 20, 10, 255 when opaque. The source
    // rows are read without gaps, at four bytes a pixel.
    q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = opaque ? 255 : p[3];
  }
  ImGui::RegisterUserTexture(tex);
  s.scripts.push_back({sd->generation, src.index, opaque, tex, s.context});
  return tex;
}

void draw_scripts(ImDrawList *dl, const dmp_frame_t *f) {
  const dvh_script_frame_t *sd = f->script_draw;
  if (!sd || sd->draw_count <= 0 || sd->width < 1 || sd->height < 1 || !sd->draws) return;
  // Script coordinates are in the script picture's own size: with a 640 wide picture on a 1280
  // wide frame, x 100 lands at 200.
  const float kx = f->width / float(sd->width), ky = f->height / float(sd->height);
  bool additive = false;
  for (int32_t i = 0; i < sd->draw_count; ++i) {
    const dvh_draw_cmd_t &cmd = sd->draws[i];
    const dvh_draw_texture_t *src = nullptr;
    for (int32_t k = 0; k < sd->texture_count && sd->textures; ++k)
      if (sd->textures[k].index == cmd.texture) {
        src = &sd->textures[k];
        break;
      }
    if (!src || src->width < 1 || src->height < 1) continue;
    if (!src->pixels) {
      if (!s.oversize_said) host_log("overlay", "script texture %u has no pixels: not drawn", src->index);
      s.oversize_said = true;
      continue;
    }
    const bool add = cmd.blend == 2;
    // The blend mode is a render state that lasts for all following commands, so a callback is
    // added only where it changes. The draws keep their list order, because later pictures lie
    // over earlier ones.
    if (add && !additive) {
      dl->AddCallback(imgui_blend_additive, nullptr);
      additive = true;
    } else if (!add && additive) {
      dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
      additive = false;
    }
    ImTextureData *tex = script_texture(sd, *src, cmd.blend == 0);
    if (!tex) continue;
    const uint32_t c = cmd.colour;
    // The colour is packed as alpha, red, green, blue: 0x80FF4020 gives alpha 0x80 and red 0xFF.
    // Blend 0 ignores that alpha and draws fully opaque, matching the opaque copy of the texture.
    const uint32_t alpha = cmd.blend == 0 ? 255u : c >> 24;
    const ImU32 tint = IM_COL32(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, alpha);
    const float tw = float(src->width), th = float(src->height);
    // The source rectangle becomes texture fractions: a source_x of 32 in a picture 128 wide is
    // 0.25.
    dl->AddImage(tex->GetTexRef(), ImVec2(cmd.x * kx, cmd.y * ky),
                 ImVec2((cmd.x + cmd.width) * kx, (cmd.y + cmd.height) * ky),
                 ImVec2(cmd.source_x / tw, cmd.source_y / th),
                 ImVec2((cmd.source_x + cmd.source_width) / tw, (cmd.source_y + cmd.source_height) / th), tint);
  }
  // Without this reset the HUD and the counter, which follow in the same draw list, would be drawn
  // additively too.
  if (additive) dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void draw_text_layer(ImDrawList *dl, const dmp_frame_t *f) {
  const dmp_text_layer_t *t = f->text_layer;
  if (!t || !t->pixels || t->pic_w < 1 || t->pic_h < 1 || !(t->x0 < t->x1) || !(t->y0 < t->y1)) return;
  const float kx = f->width / float(t->pic_w), ky = f->height / float(t->pic_h);
  const ImVec2 a(float(t->x0) * kx, float(t->y0) * ky), b(float(t->x1) * kx, float(t->y1) * ky);
  if (t->packed) {
    // The record is wrapped around the caller's pixels without a copy, so they must stay valid
    // until the frame is rasterised. The buffer holds just the shown part, which is why the size
    // is x1 - x0 by y1 - y0 and the image uses the full default texture range.
    s.layer.Status = ImTextureStatus_OK;
    s.layer.Format = ImTextureFormat_RGBA32;
    s.layer.Width = t->x1 - t->x0;
    s.layer.Height = t->y1 - t->y0;
    s.layer.BytesPerPixel = 4;
    s.layer.Pixels = static_cast<unsigned char *>(const_cast<void *>(t->pixels));
    dl->AddImage(ImTextureRef(ImTextureID(uintptr_t(&s.layer))), a, b);
  } else {
    ImTextureData *tex = static_cast<ImTextureData *>(const_cast<void *>(t->pixels));
    // Here the pixels pointer is itself a texture record of the whole picture, so the shown part
    // is cut out by fractions of the picture's size. In both branches the texture id is the
    // address of the record.
    dl->AddImage(ImTextureRef(ImTextureID(uintptr_t(tex))), a, b,
                 ImVec2(float(t->x0) / float(t->pic_w), float(t->y0) / float(t->pic_h)),
                 ImVec2(float(t->x1) / float(t->pic_w), float(t->y1) / float(t->pic_h)));
  }
}

// Shared by draw_counter and draw_panel, so the space the panel leaves free matches the box that
// is really drawn.
void counter_box(const char *text, float width_px, dml_counter_t *box) {
  const float font = ImGui::GetFontSize();
  const ImVec2 size = ImGui::CalcTextSize(text);
  dml_counter_layout(box, width_px, font, size.x, size.y);
}

void draw_counter(ImDrawList *dl, const dmp_frame_t *f) {
  if (!f->counter_text || !f->counter_text[0]) return;
  dml_counter_t box;
  counter_box(f->counter_text, f->width, &box);
  const ImVec2 a(box.x, box.y), b(box.x + box.w, box.y + box.h);
  dl->AddRectFilled(a, b, IM_COL32(7, 10, 22, 190), box.rounding);
  dl->AddRect(a, b, colour(kAccent), box.rounding, 0, 1.0f);
  dl->AddText(ImVec2(box.x + box.pad_x, box.y + box.pad_y), colour(kWhite), f->counter_text);
}

bool is_row(const dmp_row_t &r, uint32_t kind) {
  return r.kind == kind;
}

// Section and info rows, drawn alike in the panel and the objectives window; false for others.
bool section_or_info(const dmp_row_t &r) {
  if (is_row(r, DMP_ROW_SECTION)) {
    ImGui::Spacing();
    ImGui::TextColored(kSection, "%s", r.label);
  } else if (is_row(r, DMP_ROW_INFO)) {
    ImGui::BeginDisabled(!r.enabled);
    // A line with no value ("No scene files in the data folder") is its label alone.
    if (r.value[0])
      ImGui::Text("%s: %s", r.label, r.value);
    else
      ImGui::TextUnformatted(r.label);
    ImGui::EndDisabled();
  } else {
    return false;
  }
  return true;
}

// The panel's and the objectives window's colours: eight pushed, popped by the caller.
constexpr int kPanelColours = 8;
void push_panel_colours() {
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kPanelBackground);
  ImGui::PushStyleColor(ImGuiCol_Border, kAccent);
  ImGui::PushStyleColor(ImGuiCol_Header, kFocus);
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, kFocus);
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, kFocus);
  ImGui::PushStyleColor(ImGuiCol_TitleBg, kTitleBackground);
  ImGui::PushStyleColor(ImGuiCol_TitleBgActive, kTitleBackground);
  ImGui::PushStyleColor(ImGuiCol_TitleBgCollapsed, kTitleBackground);
}

// Works in two passes. The first measures the rows to get the panel's width and list height, from
// which dml_layout places the parts; the second draws them at those places and records the
// clickable areas as it goes. Title, close box and footer are drawn by hand, and the rows go in a
// child window so that they can be scrolled and clipped.
void draw_panel(const dmp_frame_t *f) {
  const ImGuiStyle &style = ImGui::GetStyle();
  const float font = ImGui::GetFontSize();
  const float pad = 1.5f * style.WindowPadding.x;
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const int32_t n = std::clamp(f->row_count, 0, int32_t(DMP_MAX_ROWS));
  const dmp_row_t *rows = f->rows ? f->rows : nullptr;
  float widest_text = 0, widest_label = 0, widest_value = 0, list_h = 0;
  bool any_value = false;
  char buffer[232];
  for (int32_t i = 0; rows && i < n; ++i) {
    const dmp_row_t &r = rows[i];
    if (is_row(r, DMP_ROW_INFO)) {
      // The longest result fits: 159 label characters, two for the separator, 63 for the value and
      // the terminator make 225 of the 232 bytes. When the value is empty the format leaves the
      // extra argument unused.
      std::snprintf(buffer, sizeof buffer, r.value[0] ? "%s: %s" : "%s", r.label, r.value);
      widest_text = std::max(widest_text, ImGui::CalcTextSize(buffer).x);
    } else if (is_row(r, DMP_ROW_SECTION)) {
      widest_text = std::max(widest_text, ImGui::CalcTextSize(r.label).x);
    } else if (is_row(r, DMP_ROW_ITEM)) {
      widest_label = std::max(widest_label, ImGui::CalcTextSize(r.label).x);
      if (r.value[0]) any_value = true, widest_value = std::max(widest_value, ImGui::CalcTextSize(r.value).x);
    }
    // These heights must agree with the ones used for a cut list further down and with what
    // section_or_info draws; otherwise the list would be laid out too short or too tall.
    if (is_row(r, DMP_ROW_SECTION))
      list_h += style.ItemSpacing.y + line;
    else if (r.kind != DMP_ROW_EMPTY)
      list_h += line;
  }
  // Labels and values are measured as two columns. With a font of 20, a widest label of 200 and a
  // widest value of 80 need 200 + 30 + 80 = 310. The 0.8 font sizes added below are the 0.4 left
  // free at each end of an item row.
  const float content = std::max(widest_text, widest_label + (any_value ? 1.5f * font + widest_value : 0.0f));
  const char *title = f->title ? f->title : "Cheats";
  float w = dml_panel_width(f->width, f->height, font, pad, 24 * font, content + 0.8f * font,
                            ImGui::CalcTextSize(title).x);
  WidthMemory &m = s.width;
  if (m.valid && m.page == f->page && m.mode == f->mode && m.frame_w == f->width && m.frame_h == f->height)
    w = std::max(w, m.width);
  else
    m = WidthMemory{true, f->page, f->mode, f->width, f->height, w};
  m.width = w;
  const float footer_w = dml_footer_width(w, pad);
  float footer_h = float(f->footer_lines) * line;
  // The close hint may wrap, so its height is measured at the footer's width. That is why the
  // panel's width has to be settled first.
  if (f->close_hint && f->close_hint[0])
    footer_h += ImGui::CalcTextSize(f->close_hint, nullptr, false, footer_w).y + style.ItemSpacing.y;
  float inset = 0;
  if (f->counter_text && f->counter_text[0]) {
    dml_counter_t box;
    counter_box(f->counter_text, f->width, &box);
    inset = dml_counter_inset(&box, f->width, f->height, font);
  }
  const dml_metrics_t metrics = {f->width, f->height, font, pad, 1, inset, w, list_h, footer_h};
  dml_panel_t p;
  dml_layout(&metrics, &p);

  dmp_hits_t &hits = s.hits;
  // The old areas are dropped before any row is drawn, and entries fill up again in the row loop.
  // The footer area covers the feedback or help lines only, not the close hint below them.
  hits = dmp_hits_t{};
  hits.valid = 1;
  hits.has_close = 1;
  hits.page = f->page;
  hits.mode = f->mode;
  std::memcpy(hits.panel, p.panel, sizeof hits.panel);
  std::memcpy(hits.close, p.close, sizeof hits.close);
  hits.footer[0] = p.footer[0], hits.footer[1] = p.footer[1], hits.footer[2] = p.footer[2];
  hits.footer[3] = float(f->footer_lines) * line;

  push_panel_colours();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.35f * font);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::SetNextWindowPos(ImVec2(p.panel[0], p.panel[1]));
  ImGui::SetNextWindowSize(ImVec2(p.panel[2], p.panel[3]));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("###menu", nullptr, flags)) {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float T = p.title[3];
    const ImVec4 title_clip(p.title_text[0], p.title_text[1], p.title_text[0] + p.title_text[2],
                            p.title_text[1] + p.title_text[3]);
    // The text is centred in the title bar: a bar 40 high with a font of 20 starts it 10 below the
    // top. The clip keeps a long title out of the close box.
    dl->AddText(main_font(), font, ImVec2(p.title_text[0], p.title[1] + (T - font) / 2), colour(kAccent), title,
                nullptr, 0, &title_clip);
    const float *c = p.close;
    const bool hovered = f->pointer_valid && dml_contains(c, f->pointer_x, f->pointer_y);
    // The box is treated as a square, with its width used for both sides.
    const float size = c[2];
    dl->AddRectFilled(ImVec2(c[0], c[1]), ImVec2(c[0] + size, c[1] + size),
                      hovered ? rgba(0.7f, 0.2f, 0.18f, 0.9f) : rgba(1, 1, 1, 0.08f), 0.15f * size);
    const float in = 0.3f * size, thick = std::max(0.08f * size, 1.5f);
    const ImU32 cross = colour(hovered ? kSelected : kAccent);
    dl->AddLine(ImVec2(c[0] + in, c[1] + in), ImVec2(c[0] + size - in, c[1] + size - in), cross, thick);
    dl->AddLine(ImVec2(c[0] + size - in, c[1] + in), ImVec2(c[0] + in, c[1] + size - in), cross, thick);
    const ImU32 separator = ImGui::GetColorU32(ImGuiCol_Separator);
    dl->AddLine(ImVec2(p.panel[0], p.title[1] + T), ImVec2(p.panel[0] + p.panel[2], p.title[1] + T), separator);

    // A list cut to the panel shows whole rows only: it starts at a row's top, as near as it can
    // to centring the selected row, and ends at the last row that fits whole. The rows are then
    // placed at those tops themselves, since ImGui's own line steps drop fractions of a pixel.
    float body_h = p.list[3];
    float scroll = -1;
    float row_tops[DMP_MAX_ROWS] = {};
    if (p.clipped) {
      float tops[DMP_MAX_ROWS], heights[DMP_MAX_ROWS];
      int32_t count = 0, chosen = 0;
      float y = 0;
      for (int32_t i = 0; rows && i < n; ++i) {
        const dmp_row_t &r = rows[i];
        if (r.kind == DMP_ROW_EMPTY) continue;
        const float h = is_row(r, DMP_ROW_SECTION) ? style.ItemSpacing.y + line : line;
        // chosen counts the non-empty rows, while row_tops is indexed by the original row number.
        // With no selected item it stays 0 and the list starts at its top.
        if (is_row(r, DMP_ROW_ITEM) && r.selected) chosen = count;
        row_tops[i] = y;
        tops[count] = y, heights[count] = h;
        ++count, y += h;
      }
      if (count > 0) {
        // With ten rows of 20, a body of 90 and row 7 chosen, the target is 140 + 10 - 45 = 105.
        // The first row at or below that is row 6 at 120, and rows 6 to 9 fit whole, so the scroll
        // becomes 120 and the body shrinks to 80. The 0.01 added to the body height absorbs
        // rounding in the summed heights.
        const float target = tops[chosen] + heights[chosen] / 2 - body_h / 2;
        int32_t first = 0;
        while (first < chosen && tops[first] < target) ++first;
        // No empty space below the last row while rows above could fill it.
        while (first > 0 && y - tops[first - 1] <= body_h + 0.01f) --first;
        while (first < chosen && tops[chosen] + heights[chosen] - tops[first] > body_h + 0.01f) ++first;
        int32_t last = first;
        while (last + 1 < count && tops[last + 1] + heights[last + 1] - tops[first] <= body_h + 0.01f) ++last;
        scroll = tops[first];
        body_h = tops[last] + heights[last] - tops[first];
      }
    }
    ImGui::SetCursorScreenPos(ImVec2(p.list[0], p.list[1]));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad, 0));
    // The scroll applies to the next window begun, so it must be set before BeginChild. A value of
    // -1 means the list was not cut and ImGui's own row steps are used.
    if (scroll >= 0) ImGui::SetNextWindowScroll(ImVec2(0, scroll));
    if (ImGui::BeginChild("##body", ImVec2(p.list[2], body_h), ImGuiChildFlags_AlwaysUseWindowPadding,
                          ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoNav)) {
      ImDrawList *body = ImGui::GetWindowDrawList();
      // A selectable row's box reaches half the item spacing (whole pixels) above its line: in a
      // cut list the rows start that much lower, so the first shown row is whole too.
      const float lift = std::floor(0.5f * style.ItemSpacing.y);
      // The body as ImGui placed it (on whole pixels): what shows of a row, and so what a click can hit.
      const float body_top = ImGui::GetWindowPos().y, body_bottom = body_top + ImGui::GetWindowSize().y;
      for (int32_t i = 0; rows && i < n; ++i) {
        const dmp_row_t &r = rows[i];
        if (scroll >= 0 && r.kind != DMP_ROW_EMPTY) ImGui::SetCursorPosY(lift + row_tops[i]);
        if (section_or_info(r)) {
        } else if (is_row(r, DMP_ROW_ITEM)) {
          ImGui::BeginDisabled(!r.enabled);
          // Each row's selectable has the same label, so the row number is what tells them apart
          // to ImGui.
          ImGui::PushID(i);
          // The selectable is always passed as unselected: it supplies the row's box, and the
          // highlight, value and label are drawn over it by hand.
          ImGui::Selectable("##row", false, ImGuiSelectableFlags_None, ImVec2(0, ImGui::GetTextLineHeight()));
          const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
          if (r.selected) body->AddRectFilled(lo, hi, colour(kFocus), 0.25f * font);
          float label_end = hi.x - 0.4f * font;
          if (r.value[0]) {
            // The value is set against the right edge and the label is clipped before it. With a
            // right edge of 400, a font of 20 and a value 60 wide, the value starts at 332 and the
            // label ends at 322.
            const float vw = ImGui::CalcTextSize(r.value).x;
            const float vx = hi.x - 0.4f * font - vw;
            const ImVec4 &vc = r.active ? kAccent : r.selected ? kSelected : kDim;
            body->AddText(ImVec2(vx, lo.y), ImGui::GetColorU32(vc), r.value);
            label_end = vx - 0.5f * font;
          }
          const ImVec4 clip(lo.x, lo.y, label_end, hi.y);
          body->AddText(main_font(), font, ImVec2(lo.x + 0.4f * font, lo.y), ImGui::GetColorU32(ImGuiCol_Text),
                        r.label, nullptr, 0, &clip);
          ImGui::PopID();
          ImGui::EndDisabled();
          // Disabled rows get no clickable area. The others are cut to the visible body, and a row
          // scrolled fully out of it is left out.
          if (r.enabled && hits.count < DMP_MAX_ROWS) {
            const float top = std::max(lo.y, body_top);
            const float bottom = std::min(body_bottom, hi.y);
            if (bottom > top) hits.entries[hits.count++] = {p.list[0], top, p.list[2], bottom - top, r.item};
          }
        }
      }
      // The last row's box reaches below its line: room for it, so the scroll to it is not cut short.
      if (scroll >= 0) ImGui::Dummy(ImVec2(0, style.ItemSpacing.y));
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // The separator uses the list's laid-out height, not body_h, so it stays put when a cut list
    // is shortened to whole rows.
    const float list_bottom = p.list[1] + p.list[3];
    const float mid = (list_bottom + p.footer[1]) / 2;
    dl->AddLine(ImVec2(p.panel[0], mid), ImVec2(p.panel[0] + p.panel[2], mid), separator);
    const ImVec4 footer_clip(p.footer[0], p.footer[1], p.footer[0] + p.footer[2], p.footer[1] + p.footer[3]);
    // Feedback takes the place of the help text while there is some; both use the same lines of
    // the footer.
    const bool has_feedback = f->feedback && f->feedback[0];
    const char *line_text = has_feedback ? f->feedback : f->help;
    if (line_text && line_text[0])
      dl->AddText(main_font(), font, ImVec2(p.footer[0], p.footer[1]), colour(has_feedback ? kFeedback : kDim),
                  line_text, nullptr, footer_w, &footer_clip);
    if (f->close_hint && f->close_hint[0])
      dl->AddText(main_font(), font, ImVec2(p.footer[0], p.footer[1] + float(f->footer_lines) * line),
                  colour(kDim), f->close_hint, nullptr, footer_w, &footer_clip);
  }
  // End must be called whatever Begin returned, so it stands outside the condition. The pops below
  // match the three style variables and the colours pushed before Begin.
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(kPanelColours);
}

// Draws the Objectives page as a centred window of fixed width that grows with its content up to
// 0.9 of the frame's height. It records no clickable areas, so dmp_hits stays invalid after such a
// frame.
void draw_objectives(const dmp_frame_t *f) {
  const ImGuiStyle &style = ImGui::GetStyle();
  // The pushed size is the base size before ImGui applies the style's font scale; GetFontSize then
  // gives the scaled size, from which the paddings are derived.
  ImGui::PushFont(main_font(), style.FontSizeBase * 1.1f);
  const float font = ImGui::GetFontSize();
  char title[96];
  // ImGui takes the part from ### on as the window's identity, so a translated title still means
  // the same window.
  std::snprintf(title, sizeof title, "%s###menu", f->title ? f->title : "Objectives");
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1.1f * font, 0.9f * font));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0.45f * font));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.7f * font, 0.45f * font));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.35f * font);
  push_panel_colours();
  const float w = dml_objectives_width(f->width, f->height, font);
  ImGui::SetNextWindowPos(ImVec2(f->width / 2, f->height / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0), ImVec2(w, 0.9f * f->height));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoNav;
  // The title is drawn inside Begin: its colour is the text colour then.
  ImGui::PushStyleColor(ImGuiCol_Text, kAccent);
  const bool open = ImGui::Begin(title, nullptr, flags);
  ImGui::PopStyleColor();
  if (open) {
    const int32_t n = std::clamp(f->row_count, 0, int32_t(DMP_MAX_ROWS));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    for (int32_t i = 0; f->rows && i < n; ++i) {
      const dmp_row_t &r = f->rows[i];
      ImGui::PushID(i);
      if (section_or_info(r)) {
      } else if (is_row(r, DMP_ROW_ITEM)) {
        ImGui::BeginDisabled(!r.enabled);
        ImGui::Selectable(r.label, r.selected != 0);
        // Keeps the selected row near the middle when the content is taller than the window.
        if (r.selected) ImGui::SetScrollHereY(0.5f);
        ImGui::EndDisabled();
      } else if (is_row(r, DMP_ROW_OBJECTIVE)) {
        const bool current = r.item == 1;
        if (current) {
          ImGui::Spacing();
          ImGui::PushFont(nullptr, style.FontSizeBase * 1.1f * 1.15f);
        }
        const float z = ImGui::GetFontSize();
        const ImVec2 box = ImGui::GetCursorScreenPos();
        // Reserves the place of the icon, which is drawn by hand to its left of the text. The
        // icon's coordinates are fractions of the font size, so at(0.5, 0.5) lies half a font size
        // right of and below the row's corner, and the larger current row gets a larger icon.
        ImGui::Dummy(ImVec2(1.1f * z, z));
        ImGui::SameLine();
        const auto at = [&](float x, float y) { return ImVec2(box.x + x * z, box.y + y * z); };
        ImVec4 text_colour;
        if (r.item == 0) {
          const ImVec2 check[3] = {at(0.15f, 0.55f), at(0.4f, 0.8f), at(0.85f, 0.2f)};
          dl->AddPolyline(check, 3, colour(kDone), 0, std::max(0.12f * z, 1.0f) * 1.6f);
          text_colour = kDone;
        } else if (current) {
          dl->AddTriangleFilled(at(0.25f, 0.18f), at(0.8f, 0.5f), at(0.25f, 0.82f), colour(kObjective));
          text_colour = kObjective;
        } else {
          text_colour = style.Colors[ImGuiCol_TextDisabled];
          dl->AddCircleFilled(ImVec2(box.x + 0.55f * z, box.y + 0.5f * z), 0.12f * z, colour(text_colour));
        }
        ImGui::PushStyleColor(ImGuiCol_Text, text_colour);
        ImGui::TextWrapped("%s", r.label);
        ImGui::PopStyleColor();
        if (current) ImGui::PopFont();
      } else if (is_row(r, DMP_ROW_NOTE)) {
        // Lines the note up with the objective's text by indenting it as far as an icon of the
        // normal font size and the gap after it.
        ImGui::Indent(1.1f * font + style.ItemSpacing.x);
        ImGui::PushStyleColor(ImGuiCol_Text, kDim);
        ImGui::TextWrapped("%s", r.label);
        ImGui::PopStyleColor();
        ImGui::Unindent(1.1f * font + style.ItemSpacing.x);
      }
      ImGui::PopID();
    }
    ImGui::Separator();
    if (f->feedback && f->feedback[0]) ImGui::TextColored(kFeedback, "%s", f->feedback);
    if (f->close_hint && f->close_hint[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, kDim);
      ImGui::TextWrapped("%s", f->close_hint);
      ImGui::PopStyleColor();
    }
  }
  ImGui::End();
  ImGui::PopStyleColor(kPanelColours);
  ImGui::PopStyleVar(5);
  ImGui::PopFont();
}

ImDrawData *build(int width, int height, const void *buffer, const dmp_frame_t *f) {
  // The areas are made invalid before any early return, so a frame that draws no menu panel cannot
  // leave old ones clickable. The remembered width is dropped on the next line for the same
  // reason: it must go even when a closed menu means nothing is drawn.
  s.hits.valid = 0;
  if (f && (!f->menu_open || f->objectives_open)) s.width.valid = false;
  if (width <= 0 || height <= 0 || !buffer || !f || f->width < 1 || f->height < 1 || !shows(f)) return nullptr;
  make_context();
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2(f->width, f->height);
  // Layout is done in frame units and rasterised in target pixels: a 1920 wide target for a 1280
  // wide frame gives a scale of 1.5.
  io.DisplayFramebufferScale = ImVec2(float(width) / f->width, float(height) / f->height);
  const uint64_t now = now_ns();
  // ImGui needs a time step above zero, and the upper limit keeps a long pause from counting as
  // one large step.
  io.DeltaTime = std::clamp(float(double(now - s.last_ns) / 1e9), 0.0001f, 0.25f);
  s.last_ns = now;
  // The style and the font must be in place before NewFrame, which takes the font size for the
  // frame from them.
  build_style(f->ui_scale > 0 ? f->ui_scale : 1.0f);
  build_fonts();
  ImGui::NewFrame();
  // The background list lies behind ImGui's windows, and within it the order of the calls is the
  // stacking order: scripts lowest, the counter on top.
  ImDrawList *bg = ImGui::GetBackgroundDrawList();
  draw_scripts(bg, f);
  if (hud_shows(f->hud)) {
    // A view without a positive width and height is replaced as a whole by the full frame.
    const float view[4] = {f->view_w > 0 && f->view_h > 0 ? f->view_x : 0.0f,
                           f->view_w > 0 && f->view_h > 0 ? f->view_y : 0.0f,
                           f->view_w > 0 && f->view_h > 0 ? f->view_w : f->width,
                           f->view_w > 0 && f->view_h > 0 ? f->view_h : f->height};
    draw_hud(bg, f->hud, view);
    draw_text_layer(bg, f);
  }
  draw_counter(bg, f);
  if (f->menu_open) {
    if (f->objectives_open)
      draw_objectives(f);
    else
      draw_panel(f);
  }
  ImGui::Render();
  ImDrawData *data = ImGui::GetDrawData();
  return data && data->CmdListsCount > 0 ? data : nullptr;
}

}  // namespace

namespace dmp {

// The draw data belongs to the ImGui context and holds only until the next frame is built or
// dmp_release is called. Null means there is nothing to draw.
ImDrawData *build_frame(int width, int height, const void *buffer, const dmp_frame_t *frame) {
  return build(width, height, buffer, frame);
}

// The record draw_text_layer fills for a packed layer; its Pixels point at the caller's memory.
const ImTextureData *text_layer_texture() {
  return &s.layer;
}

ImU32 colour(const ImVec4 &c, float a) {
  // The extra factor multiplies the colour's own alpha, so kFocus at 0.5 comes out as 0.21.
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.x, c.y, c.z, c.w * a));
}

ImU32 rgba(float r, float g, float b, float a) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a));
}

ImFont *main_font() {
  return s.font ? s.font : ImGui::GetFont();
}

ImVec2 text_size(float z, const char *text) {
  return main_font()->CalcTextSizeA(z, FLT_MAX, 0, text);
}

void outlined_text(ImDrawList *dl, float z, float x, float y, ImU32 c, float a, const char *text, float o) {
  if (!text || !text[0]) return;
  const ImVec2 size = text_size(z, text);
  // x is the middle of the text and y its top. Both are rounded down to whole pixels, and eight
  // shifted dark copies are laid down before the text itself.
  const float left = std::floor(x - size.x / 2), top = std::floor(y);
  const ImU32 shadow = rgba(0, 0, 0, 0.85f * a);
  const float offsets[8][2] = {{-o, 0}, {o, 0}, {0, -o}, {0, o}, {-o, -o}, {o, -o}, {-o, o}, {o, 1.5f * o}};
  for (const auto &d : offsets) dl->AddText(main_font(), z, ImVec2(left + d[0], top + d[1]), shadow, text);
  ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
  v.w *= a;
  dl->AddText(main_font(), z, ImVec2(left, top), ImGui::ColorConvertFloat4ToU32(v), text);
}

void diamond(ImDrawList *dl, ImVec2 c, float r, float a, float line_w) {
  // The points run clockwise on screen from the top, the direction ImGui expects for filled
  // shapes.
  const ImVec2 p[4] = {ImVec2(c.x, c.y - r), ImVec2(c.x + r, c.y), ImVec2(c.x, c.y + r), ImVec2(c.x - r, c.y)};
  dl->AddConvexPolyFilled(p, 4, colour(kObjective, a));
  dl->AddPolyline(p, 4, rgba(0, 0, 0, 0.8f * a), ImDrawFlags_Closed, 1.5f * line_w);
}

// Returns the single map texture, filled again only when the picture's generation changes. It is
// registered once per context, and its pixels survive dmp_release, so a new context needs no new
// copy. With a null map it returns the texture with its last content.
ImTextureRef map_texture(const level_actions_map_t *map) {
  if (!s.map) {
    s.map = IM_NEW(ImTextureData)();
    s.map->Create(ImTextureFormat_RGBA32, kMapSide, kMapSide);
    s.map_filled = false;
  }
  if (s.map_context != s.context) {
    ImGui::RegisterUserTexture(s.map);
    s.map_context = s.context;
  }
  // map_filled is needed beside the id because a first picture of generation 0 would otherwise
  // look already copied.
  if (map && (!s.map_filled || map->generation != s.map_id)) {
    // The copy takes at most the texture's side whatever the picture claims.
    const uint32_t w = std::min<uint32_t>(map->columns, kMapSide), h = std::min<uint32_t>(map->rows, kMapSide);
    // Cleared first, so a smaller picture leaves no cells of a larger one around it.
    std::memset(s.map->Pixels, 0, size_t(kMapSide) * kMapSide * 4);
    for (uint32_t y = 0; map->cells && y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // Rows are stepped by the picture's full column count even when fewer are copied: with 300
        // columns, 256 are taken and the second row starts at cell 300.
        const uint32_t c = map->cells[size_t(y) * map->columns + x];
        uint8_t *q = s.map->Pixels + (size_t(y) * kMapSide + x) * 4;
        q[0] = uint8_t(c >> 16), q[1] = uint8_t(c >> 8), q[2] = uint8_t(c), q[3] = uint8_t(c >> 24);
      }
    // A texture not yet uploaded still has its creation pending, which takes the new pixels
    // anyway, so only a finished one is marked for an update.
    if (s.map->Status == ImTextureStatus_OK) s.map->SetStatus(ImTextureStatus_WantUpdates);
    s.map_id = map->generation;
    s.map_filled = true;
  }
  return s.map->GetTexRef();
}

}  // namespace dmp

extern "C" {

// When there is nothing to draw the pixels are left as they are. The layer's pointer is cleared at
// the end because it refers to memory lent for this frame only.
void dmp_draw_software(uint32_t *pixels, int width, int height, int pitch, const dmp_frame_t *frame) {
  if (ImDrawData *data = build(width, height, pixels, frame))
    imgui_software_render(data, pixels, width, height, pitch);
  s.layer.Pixels = nullptr;
}

// Returns 1 when something was drawn and 0 with the picture untouched. The tile buffer goes
// straight to the rasteriser.
int32_t dmp_draw_rgba(uint8_t *rgba, int width, int height, const dmp_frame_t *frame, uint8_t *tiles, int tiles_w,
                      int tiles_h) {
  ImDrawData *data = build(width, height, rgba, frame);
  if (!data) return 0;
  imgui_software_render_rgba(data, rgba, width, height, tiles, tiles_w, tiles_h);
  s.layer.Pixels = nullptr;
  return 1;
}

// The address stays the same, but the content changes with each build, so callers must look at
// valid before using the areas.
const dmp_hits_t *dmp_hits(void) {
  return &s.hits;
}

void dmp_release(void) {
  s.hits.valid = 0;
  s.width.valid = false;
  if (!s.context) return;
  ImGui::SetCurrentContext(s.context);
  // Textures are unregistered while the context still exists, and release_scripts switches to that
  // context, so both must come before DestroyContext. The map texture itself is kept and
  // registered again by map_texture when next needed.
  if (s.map && s.map_context == s.context) ImGui::UnregisterUserTexture(s.map);
  s.map_context = nullptr;
  release_scripts();
  ImGui::DestroyContext(s.context);
  gpu_forget_all();
  s.context = nullptr;
  s.style_scale = 0;
  s.font = nullptr;
  s.last_ns = 0;
}

int32_t dmp_imgui_errors(void) {
  return s.errors;
}

void dmp_set_fallback_font(const char *path) {
  // The path is copied, up to 511 characters; null clears it.
  std::snprintf(s.font_path, sizeof s.font_path, "%.511s", path ? path : "");
}

void dmp_set_fallback_font_memory(const void *data, size_t size) {
  // The pointer is kept and the data is not copied, so the caller must keep it alive while fonts
  // may be built from it. Null data also sets the size to 0, and build_fonts then turns to the
  // path.
  s.font_data = data;
  s.font_size = data ? size : 0;
}

}  // extern "C"
