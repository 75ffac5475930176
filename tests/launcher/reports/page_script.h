// A scripted player for the launcher window: steps run one after another before the frames the
// launcher draws, each seeing the texts the previous frame drew; clicks, typed text and keys go
// in as Dear ImGui input events, and any step can ask for the coming frame as a screenshot.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drawn_text.h"
#include "launcher_app.h"
#include "launcher_rules.h"

namespace reports_test {

class PageScript {
 public:
  using Step = std::function<bool()>;  // true: done, go on to the next step

  explicit PageScript(std::filesystem::path shots) : shots_(std::move(shots)) {
    std::filesystem::create_directories(shots_);
  }

  // Plain steps.
  void Then(Step step, std::string what) { steps_.push_back({std::move(step), std::move(what)}); }
  void Do(std::function<void()> action, std::string what) {
    Then(
        [action] {
          action();
          return true;
        },
        std::move(what));
  }
  void Frames(int n) {
    auto left = std::make_shared<int>(n);
    Then([left] { return --*left <= 0; }, "frames");
  }
  void WaitFor(const std::string &text) {
    Then([this, text] { return FindText(texts, text) != nullptr; }, "wait for \"" + text + "\"");
  }
  void WaitGone(const std::string &text) {
    Then([this, text] { return FindText(texts, text) == nullptr; }, "wait until \"" + text + "\" is gone");
  }
  // Clicks the centre of the drawn text (the rightmost match: a button beside its row's label),
  // scrolling the page down, then up, until it shows.
  void Click(const std::string &text) {
    auto tries = std::make_shared<int>(0);
    Then(
        [this, text, tries] {
          const DrawnText *found = Visible(text);
          if (!found) {
            ScrollPage(((*tries)++ / 30) % 2 ? 2.0f : -2.0f);
            return false;
          }
          ClickAt(found->Centre());
          return true;
        },
        "click \"" + text + "\"");
    Frames(4);
  }
  // Scrolls the page, up first, until the text shows whole.
  void Reveal(const std::string &text) {
    auto tries = std::make_shared<int>(0);
    Then(
        [this, text, tries] {
          if (Visible(text)) return true;
          ScrollPage(((*tries)++ / 30) % 2 ? -2.0f : 2.0f);
          return false;
        },
        "reveal \"" + text + "\"");
    Frames(2);
  }
  // The rightmost run of `text` wholly inside the window and not under the footer.
  const DrawnText *Visible(const std::string &text) const {
    const DrawnText *best = nullptr;
    const float bottom = ImGui::GetIO().DisplaySize.y - 60;
    for (const DrawnText &r : texts)
      if (r.text == text && r.min.y > 40 && r.max.y < bottom && (!best || r.min.x > best->min.x)) best = &r;
    return best;
  }
  void ScrollPage(float lines) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(io.DisplaySize.x * 0.6f, io.DisplaySize.y * 0.5f);
    io.AddMouseWheelEvent(0, lines);
  }
  void ClickAt(ImVec2 p) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(p.x, p.y);
    io.AddMouseButtonEvent(0, true);
    io.AddMouseButtonEvent(0, false);
  }
  void Type(const std::string &utf8) {
    Do([utf8] { ImGui::GetIO().AddInputCharactersUTF8(utf8.c_str()); }, "type");
    Frames(2);
  }
  void Key(ImGuiKey key) {
    Do(
        [key] {
          ImGui::GetIO().AddKeyEvent(key, true);
          ImGui::GetIO().AddKeyEvent(key, false);
        },
        "key");
    Frames(3);
  }
  // Ctrl and a key, as one chord.
  void Chord(ImGuiKey key) {
    Do(
        [key] {
          ImGuiIO &io = ImGui::GetIO();
          io.AddKeyEvent(ImGuiMod_Ctrl, true);
          io.AddKeyEvent(key, true);
          io.AddKeyEvent(key, false);
          io.AddKeyEvent(ImGuiMod_Ctrl, false);
        },
        "key");
    Frames(5);
  }
  // The frame after this step is written as `name`.png.
  void Shot(const std::string &name) {
    Do([this, name] { shot_ = (shots_ / (name + ".png")).string(); }, "shot " + name);
    Frames(1);
  }
  void Wheel(float lines) {
    Do([this, lines] { ScrollPage(lines); }, "wheel");
    Frames(3);
  }

  const DrawnText *Rightmost(const std::string &text) const {
    const DrawnText *best = nullptr;
    for (const DrawnText &r : texts)
      if (r.text == text && (!best || r.min.x > best->min.x)) best = &r;
    return best;
  }

  // The run's hooks: the script before each frame, the screenshot after it.
  void Install(dvh::LauncherRunHooks &hooks, int frame_limit = 900) {
    hooks.each_frame = [this, frame_limit](dvh::LauncherApp &app, int frame) {
      this->app = &app;
      texts = DrawnTexts(ImGui::GetDrawData());
      frame_ = frame;
      if (frame > frame_limit && at_ < steps_.size()) {
        failure = "gave up at step " + std::to_string(at_) + ": " + steps_[at_].what + "; the frame drew:";
        for (const DrawnText &t : texts) failure += "\n  \"" + t.text + "\"";
        app.launcher->quit_requested = true;
        return;
      }
      // Steps that are done at once run on in the same frame, up to an input event.
      for (int n = 0; n < 16 && at_ < steps_.size(); ++n) {
        const std::size_t before = at_;
        if (!steps_[at_].run()) break;
        ++at_;
        if (steps_[before].what.rfind("click", 0) == 0 || steps_[before].what == "type" ||
            steps_[before].what == "key" || steps_[before].what == "wheel" ||
            steps_[before].what.rfind("shot", 0) == 0)
          break;
      }
      if (at_ >= steps_.size()) app.launcher->quit_requested = true;
    };
    hooks.capture_path = [this](int frame) {
      if (shot_.empty() || frame != frame_) return std::string();
      std::string path;
      path.swap(shot_);
      shots.push_back(path);
      return path;
    };
  }

  dvh::LauncherApp *app = nullptr;
  std::vector<DrawnText> texts;  // what the last frame drew
  std::vector<std::string> shots;
  std::string failure;

 private:
  struct Entry {
    Step run;
    std::string what;
  };
  std::filesystem::path shots_;
  std::vector<Entry> steps_;
  std::size_t at_ = 0;
  int frame_ = 0;
  std::string shot_;
};

}  // namespace reports_test
