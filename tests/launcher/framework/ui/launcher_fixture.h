// A launcher over a headless ImGui context and a settings store in memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "headless_imgui.h"
#include "launcher.h"
#include "settings_store.h"

namespace zel_test {

// A store whose saves fail, counting them.
class FailingSettings : public zel::MemorySettings {
 public:
  bool Save() override {
    ++saves;
    return false;
  }
  int saves = 0;
};

// A store whose saves succeed, counting them.
class CountingSettings : public zel::MemorySettings {
 public:
  bool Save() override {
    ++saves;
    return true;
  }
  int saves = 0;
};

class LauncherFixture : public ::testing::Test {
 protected:
  // A configuration with `pages` empty pages named "Page 0", "Page 1", ...
  zel::LauncherConfig Config(int pages = 3) {
    zel::LauncherConfig c;
    c.fonts = im.fonts;
    c.settings = &store;
    for (int i = 0; i < pages; ++i) {
      zel::Page p;
      p.name = "Page " + std::to_string(i);
      c.pages.push_back(std::move(p));
    }
    return c;
  }
  void Make(zel::LauncherConfig c) { launcher = std::make_unique<zel::Launcher>(std::move(c)); }
  // One frame; the launcher's answer.
  int Step() {
    int code = -1;
    im.Frame([&] { code = launcher->Frame(); });
    return code;
  }
  // Frames until one answers something other than stay, at most `limit`; the last answer.
  int StepUntilAnswer(int limit) {
    int code = 0;
    for (int i = 0; i < limit && code == 0; ++i) code = Step();
    return code;
  }
  void TearDown() override { launcher.reset(); }

  HeadlessImGui im;
  CountingSettings store;
  std::unique_ptr<zel::Launcher> launcher;
};

}  // namespace zel_test
