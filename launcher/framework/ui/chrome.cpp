// The launcher's chrome: header, sidebar, page frame and footer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "chrome_parts.h"
#include "desktop.h"
#include "frame_need.h"
#include "imgui_internal.h"
#include "launcher.h"
#include "translate.h"

namespace zel {

namespace layout {

// Three spaces end a hint and two split its key from its label, so a single space may stand inside
// either. "Esc  Back   Enter  Open" gives Esc/Back and Enter/Open. The views point into `text`,
// which must outlive the result.
std::vector<KeyHint> ParseKeyHints(std::string_view text) {
  std::vector<KeyHint> hints;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && text[i] == ' ') ++i;
    if (i >= n) break;
    std::size_t end = text.find("   ", i);
    if (end == std::string_view::npos) end = n;
    const std::string_view hint = text.substr(i, end - i);
    const std::size_t split = hint.find("  ");
    // No double space means no key: the hint becomes a label drawn without a box.
    if (split == std::string_view::npos) {
      hints.push_back({std::string_view(), hint});
    } else {
      std::size_t label = split;
      while (label < hint.size() && hint[label] == ' ') ++label;
      hints.push_back({hint.substr(0, split), hint.substr(label)});
    }
    i = end;
  }
  return hints;
}

// Cuts after each ". ", keeping the full stop and dropping the space: "One. Two" gives "One." and
// "Two". A text that ends in ". " adds no empty last line. The views point into `text`.
std::vector<std::string_view> SplitNoteLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = text.find(". "); at != std::string_view::npos; at = text.find(". ", start)) {
    lines.push_back(text.substr(start, at + 1 - start));
    start = at + 2;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace layout

std::string BadgeText(int count) {
  return count > 99 ? "99+" : std::to_string(count);
}

// Centres the capital letters on y rather than the whole line box, using the extent of the font's
// "H". With an H from 3 to 13 the middle is 8, so y = 20 gives a top of 12. The result is rounded
// to a whole pixel; without the glyph half the size serves as the middle.
float CentredTextTop(ImFont *font, float size, float y) {
  float middle = size * 0.5f;
  if (font) {
    if (ImFontBaked *baked = font->GetFontBaked(size))
      if (const ImFontGlyph *g = baked->FindGlyphNoFallback('H')) middle = 0.5f * (g->Y0 + g->Y1);
  }
  return std::floor(y - middle + 0.5f);
}

// The end pointer is passed on because a view need not end in a NUL. A null font means the current
// one.
static ImVec2 TextSize(ImFont *font, float size, std::string_view text) {
  if (!font) font = ImGui::GetFont();
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// With a null `list` this only measures, and skips the rounding to whole pixels, so the drawn
// hints are never wider than the measured ones. At s = 1 a key text 20 wide gives a 36 box, then a
// gap of 6 and the label; the gap of 12 after the last label is taken off the returned width.
float DrawKeyHints(ImDrawList *list, const std::vector<layout::KeyHint> &hints, const Fonts &fonts,
                   const Theme &theme, ImVec2 origin, float s) {
  if (hints.empty()) return 0;
  const float fs = 15 * s;
  const float cy = origin.y;
  float x = origin.x;
  for (const layout::KeyHint &h : hints) {
    if (!h.key.empty()) {
      const float kw = TextSize(fonts.bold, fs, h.key).x;
      const float bw = list ? std::floor(16 * s + kw) : 16 * s + kw;
      const float bx = list ? std::floor(x) : x;
      if (list) {
        const float top = std::floor(cy - 13 * s);
        const ImVec2 a(bx, top), b(bx + bw, top + 26 * s);
        list->AddRectFilled(a, b, Col(theme.control, 0.7f), 6 * s);
        list->AddRect(a, b, Col(theme.control_hover), 6 * s, 0, std::max(std::floor(s + 0.5f), 1.0f));
        list->AddText(fonts.bold, fs, ImVec2(bx + 0.5f * (bw - kw), CentredTextTop(fonts.bold, fs, cy)),
                      Col(theme.text), h.key.data(), h.key.data() + h.key.size());
      }
      x = bx + bw + 6 * s;
    }
    const float lw = TextSize(fonts.regular, fs, h.label).x;
    if (list && !h.label.empty())
      list->AddText(fonts.regular, fs, ImVec2(x, CentredTextTop(fonts.regular, fs, cy)),
                    Col(theme.text, 0.85f), h.label.data(), h.label.data() + h.label.size());
    x += lw + 12 * s;
  }
  return x - origin.x - 12 * s;
}

void DrawFocusFrame(ImDrawList *list, ImVec2 min, ImVec2 max, float rounding, float s) {
  // Only while the keyboard moves the focus, as ImGui shows its own frame.
  if (!GImGui->NavCursorVisible) return;
  // The rounding grows by the same 2 units as the frame, which keeps its corners parallel to those
  // of the item.
  const float d = 2 * s;
  list->AddRect(ImVec2(min.x - d, min.y - d), ImVec2(max.x + d, max.y + d), ImGui::GetColorU32(ImGuiCol_NavCursor),
                rounding + d, 0, 2 * s);
}

// Returns the text's width, so a caller can set several segments side by side. With an empty `url`
// it draws plain text and submits no item.
float LinkText(ImDrawList *list, const char *id, ImVec2 pos, ImFont *font, float size, ImU32 colour,
               const char *text, const std::string &url) {
  if (!font) font = ImGui::GetFont();
  const ImVec2 ts = TextSize(font, size, text ? text : "");
  bool hovered = false;
  // ImGui asserts on an invisible button of zero size, hence the size test.
  if (!url.empty() && ts.x > 0 && ts.y > 0) {
    // The button needs the layout cursor at `pos`; the old position is restored so that a link
    // does not shift the items after it.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::PushID(id);
    ImGui::SetCursorScreenPos(pos);
    if (ImGui::InvisibleButton("##link", ts)) OpenUrl(url);
    hovered = ImGui::IsItemHovered();
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImGui::SetTooltip("%s", url.c_str());
    }
    ImGui::PopID();
    ImGui::SetCursorScreenPos(keep);
  }
  if (text && *text) list->AddText(font, size, pos, colour, text);
  // The underline disappears under the mouse. It is 6% of the text height thick but at least one
  // pixel: 1.8 for a height of 30.
  if (!url.empty() && !hovered) {
    const float t = std::max(1.0f, 0.06f * ts.y);
    list->AddLine(ImVec2(pos.x, pos.y + ts.y - t), ImVec2(pos.x + ts.x, pos.y + ts.y - t), colour, t);
  }
  return ts.x;
}

// The button is drawn by ImGui, while icon and label are painted over it. `id` should begin with
// "##", or ImGui would draw it as a second label.
bool SponsorButton(const char *id, const SponsorLink &link, ImVec2 pos, ImVec2 size, ImFont *font, float fs,
                   float s) {
  ImGui::SetCursorScreenPos(pos);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 12 * s);
  ImGui::PushStyleColor(ImGuiCol_Button, kSponsorPink);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kSponsorPinkHot);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, kSponsorPinkActive);
  const bool clicked = ImGui::Button(id, size);
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar();
  // Asks about the last submitted item, so it has to stay directly behind the button.
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", link.url.c_str());
  }
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const char *label = Translate(link.label.c_str());
  if (!font) font = ImGui::GetFont();
  const ImVec2 ls = TextSize(font, fs, label);
  const float cy = pos.y + size.y * 0.5f;
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  if (link.icon != ImTextureID{}) {
    // Icon, gap and label are centred as one block. At s = 1 with fs = 20 and a label 60 wide the
    // block is 22 + 8 + 60 = 90, so in a button 150 wide it starts 30 in.
    const float L = 1.1f * fs;
    const float x1 = pos.x + (size.x - (L + 8 * s + ls.x)) * 0.5f;
    dl->AddImage(ImTextureRef(link.icon), ImVec2(x1, cy - L / 2), ImVec2(x1 + L, cy + L / 2), ImVec2(0, 0),
                 ImVec2(1, 1), white);
    dl->AddText(font, fs, ImVec2(x1 + L + 8 * s, cy - ls.y / 2), white, label);
  } else {
    dl->AddText(font, fs, ImVec2(pos.x + (size.x - ls.x) * 0.5f, cy - ls.y / 2), white, label);
  }
  return clicked;
}

// Paints in layers from back to front: background, shades, logo, title, subtitle. The order
// matters, since the shades darken or lighten only what is already there and must not cover the
// text.
void Launcher::DrawHeader(ImVec2 P, float W, float h) {
  const float s = scale;
  const Theme &t = config.theme;
  const Branding &br = config.branding;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 Q(P.x + W, P.y + h);
  // Keeps a custom painter, and a long title, within the header's rectangle.
  dl->PushClipRect(P, Q, true);
  if (br.painter) {
    HeaderContext c;
    c.draw_list = dl;
    c.min = P;
    c.max = Q;
    c.time = static_cast<float>(ImGui::GetTime());
    c.scale = s;
    c.theme = &config.theme;
    br.painter(c);
  } else {
    dl->AddRectFilledMultiColor(P, Q, Col(t.surface), Col(t.background), Col(t.background), Col(t.surface));
  }
  if (br.shade_left) {
    // The four colours run clockwise from the upper left corner: a, b, b, a fades from left to
    // right, and a, a, b, b below fades from top to bottom.
    const ImU32 a = Col(t.background, 0.82f), b = Col(t.background, 0.0f);
    dl->AddRectFilledMultiColor(P, ImVec2(P.x + 0.65f * W, Q.y), a, b, b, a);
  }
  if (br.shade_bottom) {
    const ImU32 a = Col(t.background, 0.0f), b = Col(t.background);
    dl->AddRectFilledMultiColor(ImVec2(P.x, P.y + 0.65f * h), Q, a, a, b, b);
  }
  float x = P.x + 24 * s;
  if (br.logo != ImTextureID{}) {
    // The logo takes 46% of the header's height and sits slightly above the middle: for h = 100 it
    // is 46 high and starts 24.3 down.
    const float L = 0.46f * h;
    const float y = P.y + 0.45f * (h - L);
    dl->AddImageRounded(ImTextureRef(br.logo), ImVec2(x, y), ImVec2(x + L, y + L), ImVec2(0, 0), ImVec2(1, 1),
                        IM_COL32(255, 255, 255, 255), 10 * s);
    x += L + 20 * s;
  }
  // The title takes 34% of the height, held between 30 and 44 units: at s = 1 a header of 100
  // gives 34 and one of 200 gives 44.
  const float T = std::min(44 * s, std::max(30 * s, 0.34f * h));
  const float yt = P.y + 0.5f * h - 0.85f * T;
  ImFont *heading = config.fonts.heading;
  dl->AddText(heading, T, ImVec2(x + 2 * s, yt + 3 * s), br.title_shadow, br.title.c_str());
  dl->AddText(heading, T, ImVec2(x, yt), IM_COL32(255, 255, 255, 255), br.title.c_str());

  const ImU32 C = Col(br.subtitle_color ? *br.subtitle_color : t.accent);
  ImVec2 at(x + 2 * s, yt + 1.15f * T);
  ImFont *bold = config.fonts.bold;
  // Segments take precedence over the plain subtitle. Each pushes its index as an ID, because they
  // share the name "##segment", and moves `at` on by its own width so that they read as one line.
  if (!br.subtitle_segments.empty()) {
    ImGui::PushID("##subtitle");
    for (std::size_t i = 0; i < br.subtitle_segments.size(); ++i) {
      const SubtitleSegment &seg = br.subtitle_segments[i];
      ImGui::PushID(static_cast<int>(i));
      at.x += LinkText(dl, "##segment", at, bold, 15 * s, C, Translate(seg.text.c_str()), seg.url);
      ImGui::PopID();
    }
    ImGui::PopID();
  } else if (!br.subtitle.empty()) {
    dl->AddText(bold, 15 * s, at, C, Translate(br.subtitle.c_str()));
  }
  dl->PopClipRect();
}

// Fills a rectangle slightly larger than the panel at the cursor, without moving the cursor. The
// caller then begins a child of the same size there, and what shows around it is the border. The
// border is 2 pixels at scale 1 and 3 at scale 2.
void Launcher::OutlinePanel(ImVec2 size) {
  const float s = scale;
  const float r = std::floor(s + 0.5f);
  const float e = r > 1 ? r + 1 : 2;
  const ImVec2 c = ImGui::GetCursorScreenPos();
  const ImVec2 p(std::floor(c.x), std::floor(c.y));
  ImGui::GetWindowDrawList()->AddRectFilled(
      ImVec2(p.x - e, p.y - e), ImVec2(p.x + std::floor(size.x) + e, p.y + std::floor(size.y) + e),
      Col(config.theme.line_strong), ImGui::GetStyle().ChildRounding + e);
}

namespace {

// Room kept right of a sidebar label for its badge or attention dot, in units.
constexpr float kSidebarBadgeRoom = 34;

// A sidebar label from x centred on cy: on one line when it fits `room`, else wrapped at a space
// onto two lines of a smaller size; a line still too long ends in an ellipsis.
void DrawSidebarLabel(ImDrawList *dl, ImFont *font, float fs, ImVec2 at, float room, float row_height, ImU32 colour,
                      const char *name) {
  const char *end = name + std::strlen(name);
  if (font->CalcTextSizeA(fs, FLT_MAX, 0, name, end).x <= room) {
    dl->AddText(font, fs, ImVec2(at.x, CentredTextTop(font, fs, at.y)), colour, name);
    return;
  }
  // Two lines share the row: the size that lets both stand in its height with a small gap.
  const float small = std::min(fs * 15 / 17, row_height * 0.46f);
  const char *split = font->CalcWordWrapPosition(small, name, end, room);
  // Either nothing fits on the first line or nothing is left for a second, so the name stays on
  // one line at full size. FitEnd relies here on the font the caller has pushed.
  if (split <= name || split >= end) {
    const std::string fitted = FitEnd(name, room);
    dl->AddText(font, fs, ImVec2(at.x, CentredTextTop(font, fs, at.y)), colour, fitted.c_str());
    return;
  }
  // The wrap position is at the blank; skipping it lets the second line start flush with the
  // first.
  const char *second = split;
  while (second < end && *second == ' ') ++second;
  const std::string lines[2] = {std::string(name, split), std::string(second, end)};
  // FitEnd measures in the current face and size.
  ImGui::PushFont(font, GImGui->FontSizeBase * small / fs);
  // The two line centres stand half a step above and below the row's centre: 10.5 pixels each way
  // for a size of 20.
  const float step = small * 1.05f;
  for (int k = 0; k < 2; ++k) {
    const std::string fitted = FitEnd(lines[k], room);
    const float line_y = at.y + (k == 0 ? -0.5f : 0.5f) * step;
    dl->AddText(font, small, ImVec2(at.x, CentredTextTop(font, small, line_y)), colour, fitted.c_str());
  }
  ImGui::PopFont();
}

}  // namespace

// Widens the sidebar to the longest translated page name within limits that depend on the window.
// At s = 1 and W = 1200 the limits are 176 and 240; a name 100 wide with a scrollbar of 14 needs
// 100 + 84 + 14 = 198 and gets it.
float Launcher::SidebarWidth(float W) {
  const float s = scale;
  // Must be the face and size DrawSidebar uses for the rows, or the measured width would not
  // match.
  ImGui::PushFont(config.fonts.bold, 17);
  float widest = 0;
  for (const Page &pg : config.pages) widest = std::max(widest, ImGui::CalcTextSize(Translate(pg.name.c_str())).x);
  ImGui::PopFont();
  const float base = std::min(176 * s, std::max(168 * s, 0.15f * W));
  // Never below `base`, since std::clamp requires ordered bounds.
  const float limit = std::max(base, std::min(240 * s, 0.24f * W));
  // The label starts 44 units into a row that starts 6 units in and leaves a scrollbar's room.
  const float need = std::ceil(widest + (44 + kSidebarBadgeRoom + 6) * s + std::max(ImGui::GetStyle().ScrollbarSize, 6 * s));
  return std::clamp(need, base, limit);
}

void Launcher::DrawSidebar(ImVec2 size) {
  const float s = scale;
  const Theme &t = config.theme;
  OutlinePanel(size);
  // Heights here are in unscaled units, so the row height and the remembered scroll stay valid
  // when the scale changes.
  const float u = size.y / s;
  const int n = static_cast<int>(config.pages.size());
  // Rows shrink to fit before the list scrolls. Ten pages in 400 units get (400 - 12 - 18) / 10 =
  // 37 each; in 300 units they would get 27, are held at 32, and the content of 350 overflows by
  // 50.
  float R = n > 0 ? std::floor((u - 12 - 2 * (n - 1)) / n) : 42;
  R = std::clamp(R, 32.0f, 42.0f);
  const float C = n * R + 12 + 2 * std::max(n - 1, 0);
  const float o = C - u;
  // The scroll is corrected only when the page or the height changes; doing it every frame would
  // undo the user's own scrolling.
  if (page != scroll_page || u != scroll_height) {
    scroll_page = page;
    scroll_height = u;
    const float top = page * (R + 2);
    float S = sidebar_scroll;
    // Scrolls just far enough to show the whole selected row. In the 300-unit example the last row
    // starts at 306 and asks for 306 + 32 + 12 - 300 = 50, which is also the largest scroll
    // allowed.
    if (top + R + 12 - S > u) S = top + R + 12 - u;
    S = std::min(S, top);
    S = S < 0 ? 0 : std::min(S, std::max(o, 0.0f));
    // A negative x leaves the horizontal scroll as it is.
    ImGui::SetNextWindowScroll(ImVec2(-1.0f, S * s));
  }
  ImGui::SetNextWindowContentSize(ImVec2(0, C * s));
  // Flattened into the launcher window's navigation, so Tab and the arrows reach the rows.
  ImGui::BeginChild("##sidebar", size, ImGuiChildFlags_NavFlattened, 0);
  sidebar_ = ImGui::GetCurrentWindow();
  sidebar_focused_ = false;
  const float K = std::max(1.0f, ImGui::GetIO().DisplayFramebufferScale.x);
  // The icon's size in framebuffer pixels: 42 at scale 1 on a display with K = 2. It is drawn M /
  // K wide, so one texel covers one physical pixel.
  const int M = static_cast<int>(21 * s * K + 0.5f);
  // Without overflow a row keeps 6 units free on both sides; with overflow the right side leaves
  // room for the scrollbar instead.
  const float row_w =
      o <= 0 ? size.x - 12 * s : size.x - 6 * s - std::max(ImGui::GetStyle().ScrollbarSize, 6 * s);
  ImGui::PushFont(config.fonts.bold, 17);
  ImFont *font = ImGui::GetFont();
  const float fs = ImGui::GetFontSize();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // Rows start 6 units into the child, in its scrolled content.
  const ImVec2 origin = ImGui::GetWindowPos();
  // Rows are placed in screen coordinates, so the scroll has to be subtracted by hand.
  ImVec2 p(origin.x + 6 * s, origin.y + 6 * s - ImGui::GetScrollY());
  for (int i = 0; i < n; ++i) {
    const Page &pg = config.pages[i];
    const bool selected = i == page;
    const float rh = R * s;
    const float cy = std::floor(p.y + 0.5f * rh);
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(p);
    // A click is only noted in `pending_page`; `page` stays the same through the loop, so exactly
    // one row can be drawn as selected.
    if (ImGui::InvisibleButton("##page", ImVec2(row_w, rh), ImGuiButtonFlags_EnableNav)) pending_page = i;
    // A one-time request to put the keyboard focus on the selected row. It uses the last item's
    // ID, so it must follow the row's button directly.
    if (selected && focus_jump_ == 1) {
      ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
      ImGui::SetNavCursorVisible(true);
      focus_jump_ = 0;
    }
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    sidebar_focused_ = sidebar_focused_ || focused;
    const ImVec2 q(p.x + row_w, p.y + rh);
    if (selected || hovered) {
      dl->AddRectFilled(p, q, Col(selected ? t.action : t.control), 8 * s);
      if (selected) dl->AddRect(p, q, Col(t.outline), 8 * s, 0, std::max(s, 1.0f));
    }
    if (focused) DrawFocusFrame(dl, p, q, 8 * s, s);
    if (pg.icon) {
      const ImTextureID tex = pg.icon(M);
      if (tex != ImTextureID{}) {
        const float x = std::floor((p.x + 12 * s) * K) / K;
        const float y = std::floor(cy - 0.5f * M / K + 0.5f);
        const ImVec4 &tint = selected ? t.action_text : hovered ? t.text : t.text_muted;
        dl->AddImage(ImTextureRef(tex), ImVec2(x, y), ImVec2(x + M / K, y + M / K), ImVec2(0, 0),
                     ImVec2(1, 1), Col(tint));
      }
    }
    DrawSidebarLabel(dl, font, fs, ImVec2(p.x + 44 * s, cy), row_w - 44 * s - kSidebarBadgeRoom * s, rh,
                     Col(selected ? t.action_text : t.text), Translate(pg.name.c_str()));
    // A positive count wins over the marker, which is not even asked then.
    const int count = pg.badge ? pg.badge() : 0;
    if (count > 0) {
      const std::string badge = BadgeText(count);
      const char *text = badge.c_str();
      const ImVec2 ts = ImGui::CalcTextSize(text);
      const float ph = ts.y + 4 * s;
      // Never narrower than high, so that a single digit sits in a circle rather than an upright
      // oval.
      const float pw = std::max(ts.x + 12 * s, ph);
      const ImVec2 a(p.x + row_w - 12 * s - pw, p.y + (rh - ph) / 2);
      dl->AddRectFilled(a, ImVec2(a.x + pw, a.y + ph), Col(selected ? t.action_text : t.action), ph / 2);
      dl->AddText(ImVec2(a.x + (pw - ts.x) / 2, a.y + 2 * s), Col(selected ? t.action : t.action_text), text);
    } else if (pg.marker && pg.marker()) {
      dl->AddCircleFilled(ImVec2(p.x + row_w - 18 * s, p.y + 0.5f * rh), 4.5f * s,
                          Col(selected ? t.action_text : t.warn_text));
    }
    ImGui::PopID();
    p = ImVec2(p.x, p.y + rh + 2 * s);
  }
  ImGui::PopFont();
  // Read before EndChild, while the sidebar is still the current window. It picks up the user's
  // scrolling for the next correction above.
  sidebar_scroll = ImGui::GetScrollY() / s;
  ImGui::EndChild();
}

void Launcher::DrawContent(ImVec2 size) {
  const float s = scale;
  const Theme &t = config.theme;
  OutlinePanel(size);
  // The outer panel has no scrollbar; only the body child inside it scrolls, so the title and
  // subtitle stay in place.
  ImGui::BeginChild("##content", size, ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_NoScrollbar);
  const int n = static_cast<int>(config.pages.size());
  // With no pages or an index out of range the panel stays empty, but the child is still ended
  // below.
  if (n > 0 && page >= 0 && page < n) {
    Page &pg = config.pages[page];
    ImGui::SetCursorPos(ImVec2(18 * s, 12 * s));
    ImGui::PushFont(config.fonts.bold, 30);
    const char *title = Translate(pg.name.c_str());
    const float tw = ImGui::CalcTextSize(title).x;
    ImGui::TextUnformatted(title);
    ImGui::PopFont();
    float y = 48 * s;
    if (!pg.subtitle.empty()) {
      ImGui::PushFont(nullptr, 15);
      const char *sub = Translate(pg.subtitle.c_str());
      const float sw = ImGui::CalcTextSize(sub).x;
      // Below the title a subtitle wider than the page wraps, rather than run under the frame.
      const float wrap = size.x - 36 * s;
      // The subtitle stands beside the title if both fit. At s = 1 in a width of 600 with a title
      // of 100, a subtitle of 300 needs 430 of the 582 available and fits; one of 500 needs 630
      // and goes below.
      if (size.x - 18 * s >= sw + (18 * s + tw + 12 * s)) {
        ImGui::SetCursorPos(ImVec2(18 * s + tw + 12 * s, 24 * s));
      } else {
        ImGui::SetCursorPos(ImVec2(18 * s, 48 * s));
        // The wrapped height divided by the line height gives the number of lines, and each moves
        // the body down by 21 units.
        const float lines = std::max(1.0f, std::round(ImGui::CalcTextSize(sub, nullptr, false, wrap).y /
                                                      ImGui::GetTextLineHeight()));
        y += 21 * s * lines;
      }
      ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
      ImGui::PushTextWrapPos(18 * s + wrap);
      ImGui::TextUnformatted(sub);
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
      ImGui::PopFont();
    }
    // The body's clip starts a few pixels left of its text: a glyph such as "T" or "J" inks
    // left of its pen, and a clip at the pen would cut that ink.
    const float inset = 4 * s;
    ImGui::SetCursorPos(ImVec2(18 * s - inset, y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(inset, 0));
    // The page index in the ID gives each page a body child of its own, and with it its own scroll
    // position.
    ImGui::PushID(page);
    const float bw = size.x - 36 * s;
    // The scrollbar's width is always left out of the content width, so controls do not change
    // width when the scrollbar appears.
    ImGui::SetNextWindowContentSize(ImVec2(bw - ImGui::GetStyle().ScrollbarSize, 0));
    ImGui::BeginChild("##page_body", ImVec2(bw + 2 * inset, std::max(size.y - y - 6 * s, 1.0f)),
                      ImGuiChildFlags_NavFlattened | ImGuiChildFlags_AlwaysUseWindowPadding);
    // The padding and background are meant for the body child alone; they are popped before the
    // page draws, so its own children get the normal style.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    page_body_ = ImGui::GetCurrentWindow();
    HideFocusFrameOutOfView();
    const bool into_page = focus_jump_ >= 2;
    // Remembered before the page is drawn, so that the focus can be handed back if no control
    // takes it.
    ImGuiWindow *const nav_window = GImGui->NavWindow;
    if (into_page) {
      ui.FocusNext();
      if (focus_jump_ == 2) ImGui::SetNavCursorVisible(true);
    }
    ui.BeginPage();
    if (pg.draw) pg.draw(ui);
    ui.EndPage();
    if (into_page) {
      // No control on the page took the move: it would land on the footer's first button.
      // The page is asked again on the next frame; meanwhile the keys move the focus from where
      // it is.
      if (GImGui->NavMoveScoringItems) {
        ImGui::NavMoveRequestCancel();
        if (nav_window && nav_window->Active) ImGui::SetNavWindow(nav_window);
      } else {
        // A control took the focus, so the request ends here.
        focus_jump_ = 0;
      }
    }
    // Leaves a little room below the last control when the page is scrolled to its end.
    ImGui::Dummy(ImVec2(0, 6 * s));
    ImGui::EndChild();
    ImGui::PopID();
  }
  ImGui::EndChild();
}

bool Launcher::StatusActive() const {
  // An expired status keeps its text; only the time decides whether it is shown.
  return !status.empty() && ImGui::GetTime() < status_until;
}

// Lays the row out from both ends: hints, then notes or status from the left; Play, Save, Quit and
// the sponsor button from the right. When space is short the sponsor button gives way first, then
// the notes.
void Launcher::DrawFooter(ImVec2 P, float W, float F) {
  const float s = scale;
  const Theme &t = config.theme;
  const Fonts &f = config.fonts;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float g = 10 * s;
  const float cy = P.y + 0.5f * F;
  const float fs = 15 * s;

  // The translated texts are held in named strings because the hints and notes below are views
  // into them.
  const std::string hints_text = Translate(config.key_hints.c_str());
  const std::vector<layout::KeyHint> hints = layout::ParseKeyHints(hints_text);
  const std::string note_text = Translate(config.footer_note.c_str());
  const std::vector<std::string_view> notes = layout::SplitNoteLines(note_text);

  const float hw = DrawKeyHints(nullptr, hints, f, t, ImVec2(P.x, cy), s);
  const float nx = std::floor(P.x + hw + 2 * g);
  float nw = 0;
  for (std::string_view line : notes) nw = std::max(nw, TextSize(f.regular, fs, line).x);

  const float play_x = P.x + W - 190 * s;
  // Room for two buttons of 108 and two gaps of 10. At s = 1 and W = 1000, counted from the left
  // edge, Play starts at 810, Quit at 574 and Save at 692.
  const float quit_x = play_x - 2 * 108 * s - 2 * g;
  float right = quit_x;

  if (!config.sponsor.url.empty()) {
    const float sfs = ImGui::GetFontSize();
    const float lw = TextSize(f.bold, sfs, Translate(config.sponsor.label.c_str())).x;
    // With an icon the width is icon, gap, label and 28 units of padding: 22 + 8 + 60 + 28 = 118
    // for a font size of 20 and a label of 60. Without one it is the label plus 48.
    const float bw = config.sponsor.icon != ImTextureID{} ? 1.1f * sfs + lw + 8 * s + 28 * s : 48 * s + lw;
    const float sx = quit_x - g - bw;
    // Drawn only if it stays clear of the notes; `right` then moves to its left edge and bounds
    // what is drawn later.
    if (sx >= nx + nw + g) {
      if (SponsorButton("##sponsor_footer", config.sponsor, ImVec2(sx, cy - 18 * s), ImVec2(bw, 36 * s),
                        f.bold, sfs, s))
        OpenUrl(config.sponsor.url);
      right = sx;
    }
  }

  const bool active = StatusActive();
  const float status_w = active ? TextSize(f.bold, fs, status).x : 0;
  // A status longer than the room left of the buttons ends in an ellipsis and shows whole in a
  // tooltip while hovered.
  auto draw_status = [&](float x) {
    const float room = right - g - x;
    ImGui::PushFont(f.bold, 15);  // FitEnd measures in the current face and size: fs
    const std::string shown = FitEnd(status, room);
    ImGui::PopFont();
    const ImVec2 at(x, CentredTextTop(f.bold, fs, cy));
    dl->AddText(f.bold, fs, at, Col(t.accent), shown.c_str());
    if (shown != status && ImGui::IsWindowHovered() &&
        ImGui::IsMouseHoveringRect(ImVec2(x, cy - 18 * s), ImVec2(x + room, cy + 18 * s)))
      ImGui::SetTooltip("%s", status.c_str());
  };
  // Notes that would run under the buttons are left out rather than drawn beneath them.
  const bool notes_fit = nx + nw + g <= right;
  // A status too long to stand behind the hints replaces them and starts at the left edge; a
  // shorter one takes the place of the notes.
  if (active && nx + status_w + g > right) {
    draw_status(P.x);
  } else {
    DrawKeyHints(dl, hints, f, t, ImVec2(P.x, cy), s);
    if (!notes.empty() && (active || notes_fit)) {
      const float sx = std::floor(P.x + hw + g);
      dl->AddLine(ImVec2(sx, cy - 14 * s), ImVec2(sx, cy + 14 * s), Col(t.line),
                  std::max(std::floor(s), 1.0f));
    }
    if (active) {
      draw_status(nx);
    } else if (notes_fit) {
      // Lines stand 18 units apart and are centred on the row as a group: two lines lie 9 above
      // and 9 below. The float 1.0f keeps the subtraction from being done in unsigned integers.
      const float first = cy - (notes.size() - 1.0f) * 9 * s;
      for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::string_view line = notes[i];
        dl->AddText(f.regular, fs, ImVec2(nx, CentredTextTop(f.regular, fs, first + 18 * s * i)),
                    Col(t.text_muted), line.data(), line.data() + line.size());
      }
    }
  }

  ImGui::SetCursorScreenPos(ImVec2(quit_x, cy - 18 * s));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 12 * s);
  // ImGui does not draw what follows "##"; it keeps the two buttons' IDs apart even if their
  // translations were equal.
  const std::string quit = std::string(Translate("Quit")) + "##quit";
  const std::string save = std::string(Translate("Save")) + "##save";
  if (ImGui::Button(quit.c_str(), ImVec2(108 * s, 36 * s))) quit_requested = true;
  ImGui::SameLine(0, 10 * s);
  if (ImGui::Button(save.c_str(), ImVec2(108 * s, 36 * s))) Save();
  ImGui::PopStyleVar();

  // The result affects only how the Play button looks.
  const PlayCheck check = AskPlayCheck();
  ImGui::SetCursorScreenPos(ImVec2(play_x, cy - 21 * s));
  DrawPlayButton(ImVec2(190 * s, 42 * s), check.ok);
}

// `enabled` changes the look alone: a click sets `play_requested` either way, so the flag does not
// say that playing is possible.
void Launcher::DrawPlayButton(ImVec2 size, bool enabled) {
  const float s = scale;
  const Theme &t = config.theme;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##play", size, ImGuiButtonFlags_EnableNav);
  const bool hovered = ImGui::IsItemHovered();
  const bool focused = ImGui::IsItemFocused();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float r = 0.5f * size.y;
  const ImVec2 q(p.x + size.x, p.y + size.y);
  if (enabled) {
    // Swings between 0 and 1, one full cycle in about two seconds.
    const float m = 0.5f * std::sin(3.0f * static_cast<float>(ImGui::GetTime())) + 0.5f;
    // The ring moves at most 6 px a second: ten steps a second draw it smoothly, and only the
    // ring's band changes between them.
    NeedRegionWithin(0.1, ImVec2(p.x - 8 * s, p.y - 8 * s), ImVec2(q.x + 8 * s, q.y + 8 * s));
    dl->AddRectFilled(ImVec2(p.x - 3 * s, p.y - 3 * s), ImVec2(q.x + 3 * s, q.y + 3 * s),
                      Col(t.action, hovered ? 0.35f : 0.18f), r + 3 * s);
    // The ring moves from 3 units out to 7 while it fades to nothing. Half of its 2-unit line
    // brings that to 8, the margin of the region requested above, so the two must change together.
    const float d = (4 * m + 3) * s;
    dl->AddRect(ImVec2(p.x - d, p.y - d), ImVec2(q.x + d, q.y + d), Col(t.action, (1 - m) * 0.45f), r + d, 0,
                2 * s);
    dl->AddRectFilled(p, q, Col(hovered ? t.action_hover : t.action), r);
    dl->AddRect(p, q, Col(t.outline), r, 0, std::max(s, 1.0f));
  } else {
    dl->AddRectFilled(p, q, Col(hovered ? t.control_hover : t.control), r);
  }
  const char *label = Translate("PLAY");
  ImFont *font = config.fonts.heading;
  const float fs = 20 * s;
  const ImVec2 ts = TextSize(font, fs, label);
  const float qq = 10 * s;
  // Label, gap and triangle are centred as one block: at s = 1 a label of 48 makes 48 + 12 + 10 =
  // 70, which starts 60 into the 190-wide button.
  const ImVec2 lp(p.x + (size.x - (12 * s + ts.x + qq)) * 0.5f, p.y + (size.y - ts.y) * 0.5f);
  const ImU32 colour = Col(enabled ? t.action_text : t.text_muted);
  dl->AddText(font, fs, lp, colour, label);
  const float tx = lp.x + ts.x + 12 * s;
  const float my = p.y + 0.5f * size.y;
  // The arrow is drawn as a shape, so it does not depend on the font having such a glyph.
  dl->AddTriangleFilled(ImVec2(tx, my - 0.6f * qq), ImVec2(tx + qq, my), ImVec2(tx, my + 0.6f * qq), colour);
  if (focused) DrawFocusFrame(dl, p, q, r, s);
  if (clicked) play_requested = true;
}

}  // namespace zel
