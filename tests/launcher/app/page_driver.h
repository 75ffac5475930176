// One launcher page in a windowless Dear ImGui context, used as a player would: each frame's
// texts are read back from its draw data, and clicks land on the centre of a drawn text (a
// segment, a button, a combo's preview or one of its items).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drawn_text.h"
#include "headless_imgui.h"
#include "launcher_app.h"

namespace launcher_test {

using reports_test::DrawnText;

class PageDriver {
 public:
  PageDriver(zel_test::HeadlessImGui &imgui, dvh::LauncherApp &app, int page) : imgui_(imgui), app_(app), page_(page) {}

  // One whole launcher frame (sidebar, page, footer) with the page shown; `before` runs first
  // inside the frame.
  void Frame(const std::function<void()> &before = nullptr) {
    app_.launcher->page = page_;
    // The first frame of the launcher lays out before it draws a page.
    if (!started_) {
      started_ = true;
      imgui_.Frame([&] { app_.Frame(); });
    }
    imgui_.Frame([&] {
      if (before) before();
      outcome = app_.Frame();
    });
    texts = reports_test::DrawnTexts(ImGui::GetDrawData());
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  // The run showing `text` in the row labelled `row` (in its control column, level with the
  // label block), or anywhere when `row` is empty; the topmost popup's run wins. A run its clip
  // rectangle cut, or a preview shortened to an ellipsis, matches the part of `text` it shows.
  const DrawnText *Find(const std::string &text, const std::string &row = "") const {
    const DrawnText *best = nullptr;
    for (const DrawnText &r : texts) {
      if (r.text != text && !(r.clipped && r.text.size() >= 4 && text.find(r.text) != std::string::npos) &&
          !Shortened(r.text, text))
        continue;
      if (!row.empty() && !InRow(r, row)) continue;
      if (!best || r.list > best->list || (r.list == best->list && r.min.y < best->min.y)) best = &r;
    }
    return best;
  }
  // Whether the frame's texts, joined by spaces in drawing order (a wrapped paragraph reads
  // whole), hold `part`.
  bool Has(const std::string &part) const {
    std::string all;
    for (const DrawnText &r : texts) all += r.text + " ";
    return all.find(part) != std::string::npos;
  }
  // Every drawn text, one run a line, for failure messages.
  std::string All() const {
    std::string out;
    for (const DrawnText &r : texts) out += "  \"" + r.text + "\"\n";
    return out;
  }

  // Clicks `text` (in `row`, see Find) and lets the click complete; false when it is not drawn.
  bool Click(const std::string &text, const std::string &row = "") {
    Frame();
    const DrawnText *at = Find(text, row);
    if (!at) {
      ADD_FAILURE() << "\"" << text << "\" not drawn" << (row.empty() ? "" : " in the row \"" + row + "\"") << ":\n"
                    << All();
      return false;
    }
    imgui_.QueueClick(at->Centre());
    Frames(4);
    return true;
  }
  // Opens the combo of `row` (its preview text is `preview`) and picks `item` from its list.
  bool Pick(const std::string &row, const std::string &preview, const std::string &item) {
    return Click(preview, row) && Click(item);
  }
  std::vector<DrawnText> texts;
  dvh::LauncherApp::Outcome outcome{};

 private:
  // Whether `r` lies right of a label `row` of the page (not the sidebar) and level with its
  // label block (the label and up to four lines of help below it).
  // Whether `run` is `text` shortened to its start and an ellipsis (a combo's long preview).
  static bool Shortened(const std::string &run, const std::string &text) {
    const std::string ellipsis = "\xE2\x80\xA6";
    if (run.size() < ellipsis.size() + 4 || run.compare(run.size() - ellipsis.size(), ellipsis.size(), ellipsis) != 0)
      return false;
    return text.rfind(run.substr(0, run.size() - ellipsis.size()), 0) == 0;
  }
  bool InRow(const DrawnText &r, const std::string &row) const {
    for (const DrawnText &label : texts)
      if (label.text == row && label.list > 1 && r.min.x > label.max.x && r.Centre().y >= label.min.y &&
          r.Centre().y <= label.min.y + 80)
        return true;
    return false;
  }

  zel_test::HeadlessImGui &imgui_;
  dvh::LauncherApp &app_;
  int page_;
  bool started_ = false;
};

}  // namespace launcher_test
