// The Bug Report page and My reports in the launcher window, driven as a player would: typed
// text, clicks and keys as input events, the transports held and released by the test, and
// screenshots of what the player sees.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "incident_page.h"
#include "report_history.h"
#include "report_window_fixture.h"

namespace {

using reports_test::DrawnText;
using reports_test::FindText;
using reports_test::HeldTransport;
using reports_test::PageScript;
using reports_test::Reply;
using reports_test::UseTransport;

dvh::IncidentPage &Page(PageScript &s) {
  return *s.app->incident_page;
}

// Every text the page drew lies across inside its clip rectangle (the shell's sidebar, left of
// the page, is not the page's).
void ExpectNothingClipped(PageScript &s, const std::string &where) {
  s.Then([&s, where] {
    for (const DrawnText &t : s.texts)
      if (t.min.x > 200) {
        EXPECT_FALSE(t.clipped) << where << ": \"" << t.text << "\" at " << t.min.x << ".." << t.max.x
                                << " is cut by " << t.clip.x << ".." << t.clip.z;
      }
    return true;
  }, "nothing clipped");
}

class BugReportWindow : public reports_test::ReportWindow {};

TEST_F(BugReportWindow, DescriptionNoticeFocusAndCap) {
  GameLog(1, 60, false);
  PageScript s(Shots("description"));
  OpenPage(s);
  FocusDescription(s);
  s.Type("123456789");
  s.Click("Open preview");
  s.WaitFor("Please describe the problem, minimum 10 characters");
  s.Frames(2);
  s.Then([&s] {
    dvh::IncidentPage &page = Page(s);
    EXPECT_EQ(page.verdict, dvh::DraftCheck::TooShort);
    EXPECT_EQ(page.preview_package, nullptr) << "nothing is built from a short description";
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field took the keyboard focus";
    EXPECT_FALSE(page.attention) << "the focus is taken once";
    return true;
  }, "flagged");
  s.Shot("short-flagged");
  ExpectNothingClipped(s, "the flagged form");
  // The notice goes by itself at the tenth character.
  s.Type("0");
  s.WaitGone("Please describe the problem, minimum 10 characters");
  s.Then([&s] { return std::string(Page(s).description) == "1234567890"; }, "ten characters kept");
  // Past the cap: 499 more characters and two two-byte ones leave exactly 500.
  s.Type(std::string(489, 'a') + "\xC3\xA9\xC3\xA9");
  s.WaitFor("500 / 500");
  s.Then([&s] {
    const std::string text = Page(s).description;
    EXPECT_EQ(text, "1234567890" + std::string(489, 'a') + "\xC3\xA9");
    EXPECT_EQ(dvh::CountCharacters(text), 500u);
    const DrawnText *counter = FindText(s.texts, "500 / 500");
    EXPECT_EQ(counter->colour, zel::Col(s.app->launcher->config.theme.warn_text)) << "the counter at the cap warns";
    return true;
  }, "capped");
  s.Shot("capped");
  EXPECT_EQ(Run(s), 1);
}

}  // namespace
