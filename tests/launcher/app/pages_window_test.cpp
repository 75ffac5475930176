// Every page of the launcher window, scrolled from top to bottom, in English and Brazilian
// Portuguese at the four window sizes a player meets, then the Bug Report page's preview and the
// update banner over it in every state a real controller reaches: no text that a clip rectangle
// cut (the chrome included), no two lines of the preview under one label, and in Portuguese no
// text left in English: none drawn that the translation tables translate, and none that the
// launcher handed its translator and got back unchanged while it fills a format of the table or
// reads as English (a text without a row). Written as PNGs into the build folder. Open lists and
// prompts are looked at by the Play states test.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "edition_fixture.h"
#include "gate.h"
#include "imgui_internal.h"
#include "launcher_app.h"
#include "launcher_app_fixture.h"
#include "launcher_text.h"
#include "page_script.h"
#include "temp_files.h"
#include "translate.h"
#include "update/release_service.h"
#include "update_controller.h"

namespace {

namespace fs = std::filesystem;
using reports_test::DrawnText;
using reports_test::PageScript;

// Whether `text` is a filled-in form of the format `format` (each printf mark stands for any run
// of characters): a composed line whose row of the interface table was never looked up.
bool FillsFormat(const std::string &text, std::string_view format) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      pieces.back().push_back(format[i]);
    } else if (i + 1 < format.size() && format[i + 1] == '%') {
      pieces.back().push_back('%');
      ++i;
    } else {
      while (i + 1 < format.size() && !std::isalpha(static_cast<unsigned char>(format[i + 1]))) ++i;
      while (i + 1 < format.size() && std::strchr("hlzjt", format[i + 1])) ++i;
      ++i;  // the conversion letter
      pieces.emplace_back();
    }
  }
  if (pieces.size() < 2) return false;  // no mark: a whole text, compared as such
  std::size_t literal = 0;
  for (const std::string &p : pieces) literal += p.size();
  if (literal < 8) return false;  // too little of the format's own text to tell
  if (text.rfind(pieces.front(), 0) != 0 || text.size() < literal) return false;
  std::size_t at = pieces.front().size();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    at = text.find(pieces[i], at);
    if (at == std::string::npos) return false;
    at += pieces[i].size();
  }
  return text.size() - at >= pieces.back().size() &&
         text.compare(text.size() - pieces.back().size(), pieces.back().size(), pieces.back()) == 0;
}

// Whether a text reads as English: among three words or more, one of the small words that
// English sentences cannot do without and Portuguese never writes (words are runs of letters,
// accented ones included, so no piece of a Portuguese word counts).
bool ReadsEnglish(const std::string &text) {
  static const std::set<std::string> kSmallWords = {"the", "and", "of", "from", "with", "or", "to",   "is",
                                                    "are", "this", "your", "you", "it", "its", "in", "on",
                                                    "by",  "at",   "an",   "be",  "not", "when", "that"};
  std::vector<std::string> words(1);
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u) || u >= 0x80)
      words.back().push_back(static_cast<char>(std::tolower(u)));
    else if (!words.back().empty())
      words.emplace_back();
  }
  if (words.back().empty()) words.pop_back();
  if (words.size() < 3) return false;
  return std::any_of(words.begin(), words.end(), [](const std::string &w) { return kSmallWords.count(w) > 0; });
}

// Drawn texts that the tables translate, found in English: a whole run that the interface table
// holds, a run that fills one of its formats, or a run holding one of the phrases (a phrase of
// two words or more, so a single word inside a name does not count).
std::vector<std::string> EnglishLeft(const std::vector<DrawnText> &texts) {
  std::vector<std::string> left;
  for (const DrawnText &t : texts) {
    for (std::size_t i = 0; i < dvh::kPtBrUiTextCount; ++i) {
      const dvh::TextPair &p = dvh::kPtBrUiText[i];
      if (std::strcmp(p.english, p.portuguese) == 0) continue;
      if (t.text == p.english || FillsFormat(t.text, p.english)) left.push_back(t.text);
    }
    for (std::size_t i = 0; i < dvh::kPtBrPhraseCount; ++i) {
      const dvh::TextPair &p = dvh::kPtBrPhrases[i];
      if (!std::strchr(p.english, ' ') || std::strcmp(p.english, p.portuguese) == 0) continue;
      if (std::string_view(p.english).size() >= 8 && t.text.find(p.english) != std::string::npos)
        left.push_back(t.text);
    }
  }
  return left;
}

// Every text the launcher hands the framework's translator while Portuguese is on and that comes
// back unchanged: the whole texts, before any wrapping cuts them into lines. The launcher's own
// translator stays in charge; this only listens.
struct Untranslated {
  std::mutex mutex;
  std::set<std::string> texts;
};
Untranslated &Unchanged() {
  static Untranslated seen;
  return seen;
}
const char *ListeningTranslator(const char *text) {
  const char *shown = dvh::TranslateLauncherText(text);
  if (text && shown == text && dvh::LauncherIsPortuguese()) {
    std::lock_guard<std::mutex> lock(Unchanged().mutex);
    Unchanged().texts.insert(text);
  }
  return shown;
}

// Of the texts the translator gave back unchanged, those still in English: a text that fills a
// format of the interface table, or one that reads as English (a text with no row at all).
std::set<std::string> EnglishUnchanged() {
  std::set<std::string> english;
  std::lock_guard<std::mutex> lock(Unchanged().mutex);
  for (const std::string &t : Unchanged().texts) {
    bool fills = false;
    for (std::size_t i = 0; i < dvh::kPtBrUiTextCount && !fills; ++i)
      fills = std::strcmp(dvh::kPtBrUiText[i].english, dvh::kPtBrUiText[i].portuguese) != 0 &&
              FillsFormat(t, dvh::kPtBrUiText[i].english);
    if (fills || ReadsEnglish(t)) english.insert("\"" + t + "\"");
  }
  return english;
}

// Scrolls the page's body itself until `text` shows whole, a step at a time: a wheel over the
// page may land on a text box, which scrolls its own text instead.
void RevealInPage(PageScript &s, const std::string &text) {
  auto tries = std::make_shared<int>(0);
  s.Then(
      [&s, text, tries] {
        if (s.Visible(text)) return true;
        for (ImGuiWindow *w : GImGui->Windows) {
          const char *body = std::strstr(w->Name, "##page_body");
          if (w->Active && body && !std::strchr(body, '/')) ImGui::SetScrollY(w, w->Scroll.y + 40);
        }
        if (++*tries > 200) {
          ADD_FAILURE() << "\"" << text << "\" never showed";
          return true;
        }
        return false;
      },
      "reveal \"" + text + "\"");
  s.Frames(2);
}

struct Case {
  const char *language;
  int width, height;
};
void PrintTo(const Case &c, std::ostream *out) {
  *out << c.language << " " << c.width << "x" << c.height;
}

class PagesWindow : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (xvfb-run)";
  }
  launcher_test::OffscreenWindow offscreen;
  dvh::test::Editions editions;
};

TEST_P(PagesWindow, EveryPageIsWholeAndTranslated) {
  const Case c = GetParam();
  const std::string language = c.language;
  const std::string name = language + "-" + std::to_string(c.width);
  launcher_test::Folders folders;
  launcher_test::MakeReadyEdition(folders.game, "en-116");
  WriteFile(folders.settings, "settings_version = 3\nlanguage = " + language +
                                  "\nlauncher_x = 20\nlauncher_y = 20\nlauncher_width = " +
                                  std::to_string(c.width) + "\nlauncher_height = " + std::to_string(c.height) +
                                  "\n");
  // A game log, so that the Bug Report page can show its preview.
  WriteFile(fs::path(folders.logs) / "dravenholt_vozeva_001.log", "[boot] Linux x86_64 host\n");
  dvh::SetLauncherLanguage(language);
  PageScript s(fs::path(DVH_TEST_BINARY_DIR) / "launcher_pages" / name);
  std::set<std::string> cut, english;
  const bool portuguese = language == "pt-BR";
  auto look = [&](const std::string &where) {
    s.Do([&, where] {
      for (const DrawnText &t : s.texts)
        if (t.clipped) cut.insert(where + ": " + reports_test::CutAt(t));
      if (portuguese)
        for (const std::string &t : EnglishLeft(s.texts)) english.insert(where + ": \"" + t + "\"");
    }, "look");
  };
  int pages = 0;
  s.Do([&] {
    {
      std::lock_guard<std::mutex> lock(Unchanged().mutex);
      Unchanged().texts.clear();
    }
    zel::SetTranslator(ListeningTranslator);  // after the run has installed the launcher's own
    pages = static_cast<int>(s.app->launcher->config.pages.size());
  }, "count the pages");
  for (int page = 0; page < 10; ++page) {
    s.Do([&, page] {
      if (page < pages) s.app->launcher->GoToPage(page);
    }, "page");
    s.Frames(4);
    const std::string where = "page " + std::to_string(page);
    look(where + " top");
    s.Shot("page" + std::to_string(page));
    // Down the page in steps, each step's texts looked at.
    for (int step = 0; step < 6; ++step) {
      s.Wheel(-4);
      look(where + " scrolled");
    }
  }
  // An install's failure in the footer, the longest status a player meets: cut before Quit,
  // never drawn under it.
  std::string under_quit;
  s.Do([&] {
    const std::string failed =
        std::string(dvh::Tr("Install failed: ")) + dvh::Tr("No Dravenholt game files in this folder");
    s.app->launcher->SetStatus(failed, 600);
  }, "an install's failure in the footer");
  s.Frames(3);
  s.Do([&] {
    const DrawnText *status = nullptr, *quit = nullptr;
    for (const DrawnText &t : s.texts) {
      // Perhaps after the key hints, in one run with them.
      if (t.text.find(dvh::Tr("Install failed: ")) != std::string::npos) status = &t;
      if (t.text == dvh::Tr("Quit")) quit = &t;
    }
    // The button is 108 units wide around its centred label.
    if (!status || !quit)
      under_quit = "the status or Quit not drawn";
    else if (status->max.x >= quit->Centre().x - 54 * s.app->launcher->scale)
      under_quit = status->text;
  }, "the status left of Quit");
  look("footer status");
  s.Shot("footer-status");
  s.Do([&] { s.app->launcher->status.clear(); }, "the status gone");
  // The Bug Report page's preview: every line of it has a label of its own.
  std::set<std::string> labels_shared;
  s.Do([&] {
    s.app->launcher->GoToPage(s.app->launcher->FindPage(dvh::PageName(dvh::PageId::BugReport)));
    std::snprintf(s.app->incident_page->description, sizeof s.app->incident_page->description,
                  "%s", "The bridge froze at the gate.");
  }, "the Bug Report page with a description");
  RevealInPage(s, dvh::Tr("Open preview"));
  s.Click(dvh::Tr("Open preview"));
  s.WaitFor(dvh::Tr("Close preview"));
  RevealInPage(s, dvh::Tr("Launcher version") + std::string(": 0.1.4"));
  s.Do([&] {
    std::map<std::string, int> seen;
    std::istringstream lines(s.app->incident_page->preview_text);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos && line.rfind("[", 0) != 0) ++seen[line.substr(0, colon)];
    }
    for (const auto &[label, count] : seen)
      if (count > 1) labels_shared.insert(label);
  }, "the preview's labels");
  look("bug report preview");
  s.Shot("bug-report-preview");
  // The update banner over the launcher in its states, from a real controller: with no service,
  // an update that installs, one that cannot install here, a failed check and a failed download;
  // then from the loopback release service, a download held half done, a verification held
  // until the test lets it go, and the update ready.
  const fs::path release = folders.dir / "release.json";
  WriteFile(release, R"({"tag_name":"v0.2.0","html_url":"https://127.0.0.1:1/notes","assets":[)"
                     R"({"name":"pkg-v0.2.0","browser_download_url":"https://127.0.0.1:1/pkg-v0.2.0",)"
                     R"("size":1000,"digest":"sha256:)" + std::string(64, 'a') + R"("}]})");
  const std::string package_name = "pkg-v0.2.0.AppImage";
  // Past the download client's first buffer, so that half of it streams to the file.
  WriteFile(folders.dir / "served.AppImage", std::string(1 << 20, 's'));
  const fs::path let_go = folders.dir / "let the download end";
  zel_test::ReleaseService service("good", "", false,
                                   {"--package", (folders.dir / "served.AppImage").string(), "--package-name",
                                    package_name, "--package-hold", let_go.string()});
  zel_test::ScopedEnv temp("TMPDIR", folders.dir.path().string());  // the update's workspace
  zel_test::Gate hold;  // the verification, held until the walk lets it go
  auto config_for = [&](bool installs, const std::optional<fs::path> &json) {
    zel::update::UpdateConfig config;
    config.current_version = "0.1.4";
    config.user_agent = "Dravenholt-Updater-Test/0.1.4";
    if (json)
      config.test_release_json = *json;
    else
      config.release_url = service.Url("/appimage/latest");
    config.url_allowed = [](const std::string &a) {
      return a.rfind("https://127.0.0.1:", 0) == 0 || a.rfind("https://127.0.0.2:", 0) == 0;
    };
    config.stall_timeout_ms = 600000;  // the held download waits for the test, not for a clock
    config.package_kind = zel::update::PackageKind::AppImage;
    config.asset_name = [json, package_name](const zel::update::SemanticVersion &v) {
      return json ? "pkg-v" + v.CoreString() : package_name;
    };
    config.checksum_asset_name = [json, package_name](const zel::update::SemanticVersion &v) {
      return (json ? "pkg-v" + v.CoreString() : package_name) + ".sha256";
    };
    config.can_install = installs;
    if (!installs)
      config.install_unavailable_message = "Automatic installation is available in the AppImage build.";
    // Bounded, so that a walk that gave up never hangs.
    if (!json) config.test_verified_hold = [&hold] { hold.WaitFor(std::chrono::minutes(10)); };
    return config;
  };
  // The banner's state, then its title drawn (in the walk's language), then a look and a shot.
  auto look_at = [&](const std::string &state, zel::update::UpdateState shown, const char *title) {
    s.Then([&, shown] { return s.app->updater->snapshot().state == shown; }, "the banner's state: " + state);
    s.WaitFor(dvh::Tr(title));
    s.Frames(4);
    look("banner " + state);
    s.Shot("banner-" + state);
  };
  auto banner = [&](const std::string &state, bool installs, const std::optional<fs::path> &json,
                    bool download, zel::update::UpdateState shown, const char *title) {
    s.Do([&, installs, json] {
      s.app->updater = std::make_unique<zel::update::UpdateController>(config_for(installs, json));
      s.app->updater->StartCheck(true);
    }, "the banner: " + state);
    if (download) {
      s.Then([&] { return s.app->updater->snapshot().state == zel::update::UpdateState::Available; },
             "an update available");
      s.Do([&] { s.app->updater->StartDownload(); }, "download");
    }
    look_at(state, shown, title);
  };
  using zel::update::UpdateState;
  banner("available", true, release, false, UpdateState::Available, "Update available");
  banner("available-here", false, release, false, UpdateState::Available, "Update available");
  const fs::path missing = folders.dir / "missing.json";
  banner("check-failed", true, missing, false, UpdateState::Failed, "Update check failed");
  banner("download-failed", true, release, true, UpdateState::Failed, "Update failed");
  banner("downloading", true, std::nullopt, true, UpdateState::Downloading, "Downloading update");
  s.Then([&] {
    const zel::update::UpdateSnapshot &u = s.app->updater->snapshot();
    return u.state == UpdateState::Downloading && u.progress >= 0.4f && u.progress <= 0.6f;
  }, "the download half done");
  look_at("downloading-half", UpdateState::Downloading, "Downloading update");
  s.Do([&] { WriteFile(let_go, "go"); }, "let the download end");
  look_at("verifying", UpdateState::Verifying, "Verifying update");
  s.Do([&] { hold.Open(); }, "let the verification end");
  look_at("ready", UpdateState::Ready, "Update ready");
  s.Do([&] { s.app->updater.reset(); }, "no banner");
  dvh::LauncherRunHooks hooks;
  hooks.show_error = [](const char *, const char *message) { ADD_FAILURE() << message; };
  s.Install(hooks, 6000);
  // However the walk ends, nothing it held stays held: the controller's job must end for the
  // launcher to close.
  hooks.each_frame = [&, script = hooks.each_frame](dvh::LauncherApp &app, int frame) {
    script(app, frame);
    if (app.launcher->quit_requested) {
      hold.Open();
      if (!fs::exists(let_go)) WriteFile(let_go, "go");
    }
  };
  dvh_launcher_config_t config = folders.Config();
  dvh::RunLauncher(config, hooks);
  EXPECT_EQ(s.failure, "");
  EXPECT_EQ(cut, std::set<std::string>{}) << "text cut by its clip rectangle";
  zel::SetTranslator(dvh::TranslateLauncherText);
  EXPECT_EQ(english, std::set<std::string>{}) << "text the tables translate, drawn in English";
  if (portuguese) {
    EXPECT_EQ(EnglishUnchanged(), std::set<std::string>{}) << "text shown in English, whole";
  }
  EXPECT_EQ(labels_shared, std::set<std::string>{}) << "one label on two lines of the report preview";
  EXPECT_EQ(under_quit, "") << "the footer's status runs under Quit";
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, PagesWindow,
                         ::testing::Values(Case{"en", 900, 560}, Case{"en", 1152, 720}, Case{"en", 1280, 720},
                                           Case{"en", 1920, 1080}, Case{"pt-BR", 900, 560}, Case{"pt-BR", 1152, 720},
                                           Case{"pt-BR", 1280, 720}, Case{"pt-BR", 1920, 1080}),
                         [](const ::testing::TestParamInfo<Case> &param) {
                           return std::string(param.param.language[0] == 'p' ? "ptBR" : "en") +
                                  std::to_string(param.param.width);
                         });

}  // namespace
