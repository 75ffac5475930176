#include "scrub_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "scrub_maskers.h"
#include "scrub_private.h"
#include "scrub_tokens.h"

namespace dvh {
namespace {

using namespace scrub;

// Labels after which a log line quotes a custom level's own text, in the order they are tried.
constexpr std::array<std::string_view, 13> kLevelQuoteAfter = {
    "readme_not_followed: ",      "README_NOT_FOLLOWED package: ", "depends on: ",
    "Dravenholt CE mentioned: ",  "Dravenholt CE optional: ",      "Dravenholt CE recommended: ",
    "Dravenholt CE required: ",   "KRV mentioned: ",               "KRV optional: ",
    "KRV recommended: ",          "KRV required: ",                "Dravenholt CE: required (",
    "KRV: required ("};

constexpr std::string_view kImportMarker = "custom level import: |";
constexpr std::string_view kChatRemoved = "Chat: <message removed>";

// Cuts a custom level's quoted text after the first label of the table that the line holds.
bool CutLevelQuote(std::string_view line, std::string &out) {
  for (std::string_view label : kLevelQuoteAfter) {
    const std::size_t at = FindText(line, label);
    if (at == std::string_view::npos) continue;
    out.assign(line.substr(0, at + label.size()));
    out += "<level text removed>";
    if (label.back() == '(') out.push_back(')');
    return true;
  }
  return false;
}

// A line's text as the passes change it, in two buffers that every line reuses: each pass
// reads the current text and writes into the other buffer, or leaves the text as it is.
class LineText {
 public:
  void Start(std::string_view line) {
    text_ = line;
    current_ = -1;
  }
  template <typename Pass>
  void Apply(Pass pass) {
    std::string &out = buffers_[current_ == 0 ? 1 : 0];
    if (pass(text_, out)) {
      text_ = out;
      current_ = &out == &buffers_[0] ? 0 : 1;
    }
  }
  std::string_view text() const { return text_; }

 private:
  std::string buffers_[2];
  int current_ = -1;
  std::string_view text_;
};

// The most rounds of the passes over one line.
constexpr int kRounds = 16;

// What one call reuses from line to line.
struct LineWork {
  LineText text;
  std::vector<Token> tokens;
  std::string sent, whole, before;
};

// One round of the passes over the line's text, in the order of the steps: the folders, the
// path and value maskers and the names, each on the result of the one before.
void PassRound(const PrivateStrings &known, LineText &work) {
  const PrivateStart stop = [&](std::string_view text, std::size_t at) { return PrivateAt(text, at, known); };
  work.Apply([&](std::string_view text, std::string &out) { return ReplaceFolders(text, known, out); });
  work.Apply([](std::string_view text, std::string &out) { return ReplaceProfilePathsInto(text, out); });
  work.Apply([](std::string_view text, std::string &out) { return ReplaceLocalFoldersInto(text, out); });
  work.Apply([&](std::string_view text, std::string &out) { return MaskLabelledSecretsInto(text, out, &stop); });
  work.Apply([&](std::string_view text, std::string &out) { return MaskEmailsInto(text, out, &stop); });
  work.Apply([](std::string_view text, std::string &out) { return MaskAccountsInto(text, "peer ", out); });
  work.Apply([](std::string_view text, std::string &out) { return MaskAccountsInto(text, "account ", out); });
  work.Apply([](std::string_view text, std::string &out) { return MaskRoomCodesInto(text, out); });
  work.Apply([](std::string_view text, std::string &out) { return MaskAddressesInto(text, out); });
  if (!MayHoldName(work.text(), known)) return;
  for (const KnownName &name : known.names)
    work.Apply([&](std::string_view text, std::string &out) { return ReplaceName(text, name, out); });
}

// Scrubs one line (without its line feed) onto `out`; false when the line is never sent. The
// line becomes the text that is sent first; every pass reads that text alone. A replacement
// bounds the words beside it, so what a later pass masked may let an earlier one find what
// it could not: the rounds go on until one changes nothing.
bool AppendScrubbedLine(std::string_view line, const PrivateStrings &known, LineWork &work, std::string &out) {
  if (line.empty()) return true;
  // Printable ASCII and tabs, most of a log, is sent as it stands.
  if (!std::all_of(line.begin(), line.end(), [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; })) {
    work.sent.clear();
    AppendSent(line, work.tokens, work.sent);
    line = work.sent;
  }
  // The line's own markers are read as they are sent, cuts and all left out: a line that has
  // some reads on without them.
  if (line.find(kCut) != std::string_view::npos) {
    std::string &whole = work.whole;
    whole.clear();
    for (char c : line)
      if (c != kCut) whole.push_back(c);
    if (whole.find("custom level") != std::string::npos || whole.substr(0, 5) == "Chat:") line = whole;
  }
  // The import marker begins with "custom level": a line without that has neither.
  static const TextFinder level("custom level"), marker(kImportMarker);
  const bool level_line = level.Find(line) != std::string_view::npos;
  if (level_line && marker.Find(line) != std::string_view::npos) return false;
  if (line.substr(0, 5) == "Chat:") {
    out += kChatRemoved;
    return true;
  }
  LineText &work_text = work.text;
  work_text.Start(line);
  if (level_line) work_text.Apply(CutLevelQuote);
  // A fact that its own replacement holds (a name "<user") would grow in every round: the
  // rounds are bounded.
  for (int round = 0; round < kRounds; ++round) {
    work.before.assign(work_text.text());
    PassRound(known, work_text);
    if (work_text.text() == work.before) break;
  }
  const std::string_view done = work_text.text();
  for (std::size_t from = 0; from < done.size();) {
    const std::size_t cut = done.find(kCut, from);
    out.append(done.substr(from, (cut == std::string_view::npos ? done.size() : cut) - from));
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  return true;
}

}  // namespace

std::string ScrubText(std::string_view text, const PrivateFacts &facts) {
  const PrivateStrings known = PrivateStringsOf(facts);
  std::string out;
  out.reserve(text.size());
  LineWork work;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    std::string_view line = text.substr(start, (has_feed ? end : text.size()) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (AppendScrubbedLine(line, known, work, out)) {
      if (has_feed) out.push_back('\n');
    } else if (!has_feed) {
      // A dropped last line takes the line feed before it along.
      if (!out.empty() && out.back() == '\n') out.pop_back();
      break;
    }
    if (!has_feed) break;
    start = end + 1;
  }
  return out;
}

}  // namespace dvh
