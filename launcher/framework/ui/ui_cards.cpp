// The page interface's self-drawn cards: status, sponsor and achievements.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "chrome_parts.h"
#include "desktop.h"
#include "frame_need.h"
#include "imgui_internal.h"
#include "launcher.h"
#include "translate.h"

namespace zel {
namespace {

// Draws cards by hand on the window's draw list, working out each card's size first, since the
// background has to be painted before the text on it. Each card closes an open row table, takes
// the cursor as its top left corner and moves the layout on by its own height. The grid places
// cards by giving AchievementCardView a width and relying on the one item it submits. Lengths go
// through U, which applies the interface scale, while achievement text is sized from the current
// font size.
constexpr ImVec4 kStatusText(0.88f, 0.92f, 0.96f, 1.0f);
constexpr ImVec4 kSponsorAddress(0.92f, 0.40f, 0.68f, 1.0f);

// A window-local x for PushTextWrapPos from a screen x.
float LocalX(float screen_x) {
  return screen_x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
}

}  // namespace

// Replaces each %d with the next value and %% with a percent sign: "%d / %d unlocked" with {3, 10}
// gives "3 / 10 unlocked". The format may be a translation, so a mismatch does no harm: a %d
// without a value left stays as written, and values left over are dropped.
std::string FormatCounts(const char *format, std::initializer_list<int> values) {
  std::string out;
  auto next = values.begin();
  for (const char *p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 'd' && next != values.end()) {
      out += std::to_string(*next++);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

const char *StatusName(Status status) {
  switch (status) {
    case Status::Success:
      return "Success";
    case Status::Error:
      return "Error";
    case Status::Busy:
      return "Busy";
  }
  // Reached only by a value outside the three enumerators, such as static_cast<Status>(7).
  return "Unknown";
}

void Ui::StatusCard(Status status, const char *title, const char *text, float fraction) {
  EndRows();
  const Theme &t = theme();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const float pad = U(10);
  // The bar and the text share one place, so a fraction of 0 or more hides the text, and `b` then
  // keeps its default of 15 units.
  const bool show_text = text && *text && fraction < 0;
  float b = U(15);
  if (show_text) {
    ImGui::PushFont(nullptr, 15);
    // The 64 units are the 48 left of the text and the 16 right of it. The wrap position used for
    // drawing below must leave the same width, or the text would wrap into more lines than the
    // card has height for.
    b = ImGui::CalcTextSize(Translate(text), nullptr, false, w - U(64)).y;
    ImGui::PopFont();
  }
  const float h = 2 * pad + U(17) + ImGui::GetStyle().ItemSpacing.y + b;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // Any status that is neither Success nor Busy gets the warning colour.
  const ImVec4 &fill = status == Status::Success ? t.good : status == Status::Busy ? t.control : t.warn;
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), Col(fill), U(12));
  const ImVec2 centre(p.x + U(24), p.y + h / 2);
  if (status == Status::Busy) {
    // The angle grows by 5 radians a second, about one turn in 1.3 seconds. The arc spans 4.2
    // radians, roughly two thirds of a circle, and the gap makes the turning visible.
    const float a = 5.0f * static_cast<float>(ImGui::GetTime());
    // Work under way changes more than the spinner when it ends.
    NeedFrameWithin(kAnimationInterval);
    dl->PathArcTo(centre, U(9), a, a + 4.2f, 24);
    dl->PathStroke(Col(t.accent), ImDrawFlags_None, U(3));
  } else {
    dl->AddCircleFilled(centre, U(9), Col(status == Status::Success ? t.good_text : t.warn_text), 24);
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x + U(48), p.y + pad));
  ImGui::BeginGroup();
  ImGui::PushFont(fonts().bold, 17);
  ImGui::TextUnformatted(Translate(title ? title : ""));
  ImGui::PopFont();
  ImGui::PushStyleColor(ImGuiCol_Text, kStatusText);
  if (fraction >= 0) {
    ImGui::ProgressBar(std::min(fraction, 1.0f), ImVec2(w - U(64), U(6)), "");
  } else if (show_text) {
    ImGui::PushFont(nullptr, 15);
    ImGui::PushTextWrapPos(LocalX(p.x + w - U(16)));
    ImGui::TextUnformatted(Translate(text));
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
  }
  ImGui::PopStyleColor();
  ImGui::EndGroup();
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h + U(6)));
  // ImGui extends the window's content for submitted items, not for a moved cursor, so an empty
  // item marks the card's end.
  ImGui::Dummy(ImVec2(0, 0));
}

void Ui::SponsorCard(const char *title, const char *text) {
  EndRows();
  const SponsorLink &link = owner->config.sponsor;
  if (link.label.empty()) return;
  const Theme &t = theme();
  const float s = scale;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float W = ImGui::GetContentRegionAvail().x;
  const float f = ImGui::GetFontSize();
  const bool has_icon = link.icon != ImTextureID{};
  // Size 0 keeps the current size. The label is measured in bold because SponsorButton is given
  // that face; another face would make the button's width wrong.
  ImGui::PushFont(fonts().bold, 0);
  const float lw = ImGui::CalcTextSize(Translate(link.label.c_str())).x;
  ImGui::PopFont();
  const float bh = U(34);
  const float bw = lw + (has_icon ? 1.1f * f + U(36) : U(48));
  const float icon_col = has_icon ? U(54) : 0;
  // The text gets what the button, a 16 unit gap, the 12 unit margins and the icon column leave,
  // but at least 160 units. At scale 1, a card 700 wide with a 100 pixel label and no icon has a
  // 148 pixel button and 512 pixels for text.
  const float tw = std::max(U(160), W - bw - U(16) - U(24) - icon_col);
  const char *title_t = Translate(title ? title : "");
  const char *text_t = Translate(text ? text : "");
  const float th = ImGui::CalcTextSize(title_t, nullptr, false, tw).y;
  const float xh = ImGui::CalcTextSize(text_t, nullptr, false, tw).y;
  // The taller side decides: 34 + 4 + 15 are the button, a gap and the address line; the other
  // side is title, gap and text. At scale 1, two lines of 18 pixels need only 42, so 53 wins and
  // the card is 77 high.
  const float H = U(24) + std::max(U(34 + 4 + 15), U(6) + th + xh);

  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float border = std::floor(0.5f + s);
  // The outline is the part of the larger rectangle that the inset one leaves uncovered. Scale 1
  // gives a border of 1 and an inset of 2; scale 1.5 gives 2 and 3. The inner radius shrinks by
  // the inset so the corners stay parallel.
  const float inset = border > 1 ? border + 1 : 2;
  const ImVec2 a(std::floor(p.x), std::floor(p.y));
  const ImVec2 z(std::floor(p.x + W), std::floor(p.y + H));
  dl->AddRectFilled(a, z, Col(t.line_strong), U(12));
  const ImVec2 ai(a.x + inset, a.y + inset), zi(z.x - inset, z.y - inset);
  dl->AddRectFilled(ai, zi, Col(t.surface), U(12) - inset);
  dl->AddRectFilled(ai, zi, Col(t.control, 0.35f), U(12) - inset);
  if (has_icon) {
    const ImVec2 box(std::floor(p.x + U(12)), std::floor(p.y + (H - U(40)) / 2));
    dl->AddRectFilled(box, ImVec2(box.x + U(40), box.y + U(40)), Col(kSponsorPink), U(10));
    const float side = std::floor(U(22));
    const ImVec2 ip(std::floor(box.x + (U(40) - side) / 2), std::floor(box.y + (U(40) - side) / 2));
    dl->AddImage(ImTextureRef(link.icon), ip, ImVec2(ip.x + side, ip.y + side));
  }
  const float tx = p.x + U(12) + icon_col;
  ImGui::SetCursorScreenPos(ImVec2(tx, p.y + U(12)));
  ImGui::PushTextWrapPos(LocalX(tx + tw));
  ImGui::TextUnformatted(title_t);
  // The title has already added the item spacing, so it is taken off again to leave exactly the 6
  // units that the card's height allows for. The x is set anew because each text item returns the
  // cursor to the line start.
  ImGui::SetCursorScreenPos(
      ImVec2(tx, ImGui::GetCursorScreenPos().y + U(6) - ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
  ImGui::TextUnformatted(text_t);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();

  const ImVec2 bp(p.x + W - U(12) - bw, p.y + U(12));
  if (SponsorButton("##sponsor_card", link, bp, ImVec2(bw, bh), fonts().bold, f, s)) OpenUrl(link.url);
  std::string shown = link.url;
  const std::size_t scheme = shown.find("://");
  // Only the displayed address loses its scheme; the click still gets the full link.url.
  if (scheme != std::string::npos) shown.erase(0, scheme + 3);
  ImFont *regular = fonts().regular;
  const float us = U(15);
  const float uw = regular->CalcTextSizeA(us, FLT_MAX, 0, shown.c_str()).x;
  // The address opens the same link as the button above it, so keyboard navigation passes over it
  // instead of stopping twice.
  ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  LinkText(dl, "##sponsor_url", ImVec2(bp.x + (bw - uw) / 2, bp.y + bh + U(4)), regular, us,
           Col(kSponsorAddress), shown.c_str(), link.url);
  ImGui::PopItemFlag();
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + H + U(6)));
  ImGui::Dummy(ImVec2(0, 0));
}

void Ui::AchievementSummary(int unlocked, int total, int points, int max_points) {
  EndRows();
  // Without points to win, the shorter format is used and `points` is ignored.
  const std::string line = max_points <= 0 ? FormatCounts(Translate("%d / %d unlocked"), {unlocked, total})
                                           : FormatCounts(Translate("%d / %d unlocked     %d / %d G"),
                                                          {unlocked, total, points, max_points});
  ImGui::PushFont(fonts().bold, 0);
  ImGui::TextUnformatted(line.c_str());
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, U(4)));
}

void Ui::AchievementCardView(const AchievementCard &card, float width) {
  EndRows();
  const Theme &t = theme();
  const float w = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  const float h = U(86);
  const float f = ImGui::GetFontSize();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The card's whole area is reserved as a single item, and everything after it goes straight to
  // the draw list. That keeps this the last item, which AchievementGrid's SameLine needs, so
  // submit no further item below.
  ImGui::Dummy(ImVec2(w, h));
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + w, p.y + h);
  dl->AddRectFilled(p, q, Col(card.unlocked ? t.control_hover : t.control), U(10));
  if (card.unlocked)
    dl->AddRectFilled(p, ImVec2(p.x + U(4), q.y), Col(t.accent), U(10), ImDrawFlags_RoundCornersLeft);
  // Text starts 18 units in, or at 14 + 60 + 14 = 88 units when there is an icon.
  float col = p.x + U(18);
  if (card.icon != ImTextureID{}) {
    const ImVec2 ip(p.x + U(14), p.y + U(13));
    dl->AddImageRounded(ImTextureRef(card.icon), ip, ImVec2(ip.x + U(60), ip.y + U(60)), ImVec2(0, 0),
                        ImVec2(1, 1),
                        card.unlocked ? IM_COL32(255, 255, 255, 255) : IM_COL32(105, 110, 125, 200), U(8));
    col = ip.x + U(60) + U(14);
  }
  const float end = q.x - U(14);
  ImFont *bold = fonts().bold;
  dl->AddText(bold, f, ImVec2(col, p.y + U(12)), Col(card.unlocked ? t.text : t.text_muted),
              Translate(card.title.c_str()));
  if (card.points > 0) {
    const std::string pts = std::to_string(card.points) + " G";
    const float pw = bold->CalcTextSizeA(0.9f * f, FLT_MAX, 0, pts.c_str()).x;
    dl->AddText(bold, 0.9f * f, ImVec2(end - pw, p.y + U(13)), Col(card.unlocked ? t.accent : t.text_muted),
                pts.c_str());
  }
  // A locked card without a locked_text shows its description.
  const std::string &body = !card.unlocked && !card.locked_text.empty() ? card.locked_text : card.description;
  // ImGui takes a wrap width of 0 as no wrapping, so at least 1 pixel is passed even when a narrow
  // card leaves no room.
  dl->AddText(fonts().regular, 0.84f * f, ImVec2(col, p.y + U(38)), Col(t.text_muted),
              Translate(body.c_str()), nullptr, std::max(end - col, 1.0f));
  if (card.unlocked)
    dl->AddText(bold, 0.72f * f, ImVec2(col, p.y + U(64)), Col(t.accent), Translate("UNLOCKED"));
}

void Ui::AchievementGrid(const std::vector<AchievementCard> &cards, int columns) {
  EndRows();
  if (cards.empty()) return;
  const float avail = ImGui::GetContentRegionAvail().x;
  const int cols = avail > U(700) && columns >= 2 ? 2 : 1;
  const float g = U(12);
  // An available width of 724 at scale 1 gives two cards of (724 - 12) / 2 = 356 pixels; a single
  // column has no gap to subtract.
  const float w = (avail - (cols - 1) * g) / cols;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i % cols != 0) ImGui::SameLine(0, g);
    ImGui::PushID(static_cast<int>(i));
    AchievementCardView(cards[i], w);
    ImGui::PopID();
    // Adds space after each full row, and after the last card too when an odd count leaves its row
    // half empty.
    if ((i + 1) % cols == 0 || i + 1 == cards.size()) ImGui::Dummy(ImVec2(0, g / 2));
  }
}

}  // namespace zel
