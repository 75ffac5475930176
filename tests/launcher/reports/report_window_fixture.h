// The launcher run in this process on SDL's offscreen video driver, for the Bug Report page's
// tests: folders with game logs, a held fake transport, and the page's screenshots.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "launcher_rules.h"
#include "launcher_text.h"
#include "page_script.h"

namespace reports_test {

// A POST that the test holds: every call waits until the test releases it, then answers.
class HeldTransport {
 public:
  using Answer = std::function<dvh::HttpReply(const std::string &url, const std::string &body)>;
  explicit HeldTransport(Answer answer) : answer_(std::move(answer)) {}

  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    held_ = false;
    cv_.notify_all();
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(m_);
    held_ = true;
  }
  int calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }
  dvh::HttpReply Post(const std::string &url, const std::string &body) {
    std::unique_lock<std::mutex> lock(m_);
    ++calls_;
    cv_.wait(lock, [this] { return !held_; });
    return answer_(url, body);
  }

 private:
  Answer answer_;
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = true;
  int calls_ = 0;
};

// The page's transports over a held fake (JSON and pieces alike).
inline void UseTransport(dvh::ServiceConfig &config, const std::shared_ptr<HeldTransport> &fake) {
  config.endpoint = "https://reports.test";
  config.post_json = [fake](const std::string &url, const std::string &json, const dvh::HttpLimits &) {
    return fake->Post(url, json);
  };
  config.post_binary = [fake](const std::string &url, const unsigned char *, std::size_t size,
                              const dvh::HttpHeaders &, const dvh::HttpLimits &) {
    return fake->Post(url, "<" + std::to_string(size) + " bytes>");
  };
}

inline dvh::HttpReply Reply(int status, const std::string &body) {
  dvh::HttpReply r;
  r.status = status;
  r.body = body;
  return r;
}

class ReportWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
    // The offscreen driver: the window's input is only what the test queues. A hint, as SDL
    // reads the environment once into a copy of its own.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ::unsetenv("ZEL_LAUNCHER_AUTOPLAY");
    ::unsetenv("DVH_BUG_REPORT_URL");
  }
  void TearDown() override {
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    ::unsetenv("DVH_BUG_REPORT_URL");
    dvh::SetLauncherLanguage("en");
  }

  // A game log of a run that played, `age` seconds old, and its crash dump when asked.
  std::filesystem::path GameLog(int number, int age, bool dump) {
    char name[64];
    std::snprintf(name, sizeof name, "dravenholt_vozeva_%03d", number);
    const std::filesystem::path log = std::filesystem::path(folders.logs) / (std::string(name) + ".log");
    WriteFile(log, "[boot] Linux x86_64 host\n[Linux presentation] first frame\n[gate] the bridge froze\n");
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age);
    std::filesystem::last_write_time(log, when);
    if (dump) {
      const std::filesystem::path dmp = std::filesystem::path(folders.logs) / (std::string(name) + ".dmp");
      WriteFile(dmp, std::string("MDMP\x93\xA7", 6) + std::string(200000, 'd'));
      std::filesystem::last_write_time(dmp, when);
    }
    return log;
  }

  // Runs the launcher with the script; the run's answer.
  int Run(PageScript &script) {
    dvh::LauncherRunHooks hooks;
    hooks.show_error = [](const char *, const char *message) { ADD_FAILURE() << message; };
    script.Install(hooks);
    dvh_launcher_config_t config = folders.Config();
    const int code = dvh::RunLauncher(config, hooks);
    EXPECT_EQ(script.failure, "");
    return code;
  }

  // The folder the screenshots go to, in the build folder.
  static std::filesystem::path Shots(const std::string &test) {
    return std::filesystem::current_path() / "report_shots" / test;
  }

  // Steps that bring the Bug Report page up with its form.
  static void OpenPage(PageScript &s) {
    s.Do(
        [&s] { s.app->launcher->GoToPage(s.app->launcher->FindPage(dvh::PageName(dvh::PageId::BugReport))); },
        "go to the Bug Report page");
    s.Reveal(dvh::Tr("1. Report the problem"));
  }
  // Clicks into the description box, just above its counter (scrolling up to it).
  static void FocusDescription(PageScript &s) {
    s.Then(
        [&s] {
          for (const DrawnText &t : s.texts)
            if (t.text.find(" / 500") != std::string::npos && t.min.y > 200) {
              s.ClickAt(ImVec2(t.min.x + 60, t.min.y - 50));
              return true;
            }
          s.ScrollPage(2.0f);
          return false;
        },
        "click the description");
    s.Frames(4);
  }

  launcher_test::Folders folders;
};

}  // namespace reports_test
