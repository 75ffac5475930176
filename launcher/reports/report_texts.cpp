/*
 * Derives the state and the texts shown for a sent report from its stored fields, with small
 * helpers that trim and cut UTF-8 text.
 */
#include "report_texts.h"

#include "launcher_text.h"

namespace dvh {

PlayerTest PlayerTestOf(const TrackedReport &report) {
  if (report.status != "awaiting_player_test") return PlayerTest::None;
  // An answer counts only for the status revision it was given for.
  if (report.test_feedback_revision != report.status_updated_at) return PlayerTest::Asked;
  if (report.test_feedback == kTestFixed) return PlayerTest::ConfirmedFixed;
  if (report.test_feedback == kTestNotFixed) return PlayerTest::StillHappening;
  // An empty answer, or a word other than the two known ones, leaves the question open.
  return PlayerTest::Asked;
}

std::string ReportStatusLine(const TrackedReport &report) {
  // A fixed report without a version falls through to the plain status text.
  if (report.status == "fixed" && !report.fixed_version.empty())
    return std::string(Tr("Fixed in version")) + " " + report.fixed_version;
  if (const char *text = ReportStatusText(report.status)) return Tr(text);
  return report.status;
}

// The result points into the caller's text and must not outlive it.
std::string_view TrimBlanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::size_t BytesOfCharacters(std::string_view text, std::size_t count) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are not counted, so a cut never splits a character: two
    // characters of "aéb" take 3 bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == count) return i;
  }
  return text.size();
}

std::string ReportPreview(const std::string &text) {
  constexpr std::size_t kPreviewCharacters = 60;
  const std::size_t n = BytesOfCharacters(text, kPreviewCharacters);
  std::string copy = text.substr(0, n);
  for (char &c : copy)
    if (c == '\n') c = ' ';
  // Exactly 60 characters reach the text's end and get no dots; a 61st brings them.
  if (n < text.size()) copy += "...";
  return copy;
}

}  // namespace dvh
