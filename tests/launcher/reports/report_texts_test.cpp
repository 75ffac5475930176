/*
 * Checks how a tracked report's status, the player's answer to a test request and the description
 * turn into what My reports shows. Report builds the sample records. The status line test switches
 * the launcher language, which other tests share, and leaves it at English.
 */
#include "report_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher_text.h"

namespace {

using dvh::PlayerTest;
using dvh::TrackedReport;

TrackedReport Report(const std::string &status, std::int64_t revision = 5,
                     const std::string &answer = "", std::int64_t answer_revision = 0) {
  TrackedReport r;
  r.status = status;
  r.status_updated_at = revision;
  r.test_feedback = answer;
  r.test_feedback_revision = answer_revision;
  return r;
}

TEST(ReportTexts, PlayerTest) {
  struct Case {
    TrackedReport report;
    PlayerTest test;
  } cases[] = {
      {Report("fixed", 5, "fixed", 5), PlayerTest::None},
      {Report("awaiting_player_test", 5), PlayerTest::Asked},
      {Report("awaiting_player_test", 5, "fixed", 4), PlayerTest::Asked},
      {Report("awaiting_player_test", 5, "fixed", 5), PlayerTest::ConfirmedFixed},
      {Report("awaiting_player_test", 5, "not_fixed", 5), PlayerTest::StillHappening},
      {Report("awaiting_player_test", 5, "maybe", 5), PlayerTest::Asked},
  };
  // An answer counts for the status revision it was given to: "fixed" at revision 4 against a
  // status at 5 asks again, and at 5 it confirms. An unknown answer such as "maybe" leaves the
  // question open.
  for (const Case &c : cases)
    EXPECT_EQ(dvh::PlayerTestOf(c.report), c.test)
        << c.report.status << " " << c.report.test_feedback << "@" << c.report.test_feedback_revision;
}

TEST(ReportTexts, StatusLineInBothLanguages) {
  TrackedReport fixed = Report("fixed");
  TrackedReport fixed_in = fixed;
  fixed_in.fixed_version = "1.2";
  struct Case {
    TrackedReport report;
    const char *english, *portuguese;
  } cases[] = {
      {fixed, "Fixed", "Corrigido"},
      {fixed_in, "Fixed in version 1.2", "Corrigido na vers\xC3\xA3o 1.2"},
      {Report("awaiting_player_test"), "Awaiting player test", "Aguardando teste do jogador"},
      {Report("reopened"), "reopened", "reopened"},
  };
  // The status "reopened" has no text of its own here and is shown as it came in both languages.
  for (const Case &c : cases) {
    dvh::SetLauncherLanguage("en");
    EXPECT_EQ(dvh::ReportStatusLine(c.report), c.english);
    dvh::SetLauncherLanguage("pt-BR");
    EXPECT_EQ(dvh::ReportStatusLine(c.report), c.portuguese);
  }
  dvh::SetLauncherLanguage("en");
}

TEST(ReportTexts, PreviewCutsWholeCharacters) {
  std::string twobyte;
  for (int i = 0; i < 70; ++i) twobyte += "\xC3\xA9";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {std::string(60, 'a'), std::string(60, 'a')},
      {std::string(61, 'a'), std::string(60, 'a') + "..."},
      {twobyte, twobyte.substr(0, 120) + "..."},
      {"one\r\ntwo\nthree", "one\r two three"},
  };
  // The limit is 60 characters, not bytes: seventy two-byte letters take 140 bytes and are cut at
  // 60 x 2 = 120 before the dots go on. A newline becomes a blank, while a carriage return stays.
  for (const Case &c : cases) EXPECT_EQ(dvh::ReportPreview(c.in), c.out) << c.in;
  EXPECT_EQ(dvh::BytesOfCharacters("\xC3\xA9x", 1), 2u);
  // Asking for more characters than the text has gives its whole length.
  EXPECT_EQ(dvh::BytesOfCharacters("ab", 5), 2u);
  EXPECT_EQ(dvh::BytesOfCharacters("ab", 0), 0u);
}

}  // namespace
