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
  // Whether the pass changed the text.
  template <typename Pass>
  bool Apply(Pass pass) {
    std::string &out = buffers_[current_ == 0 ? 1 : 0];
    if (!pass(text_, out) || out == text_) return false;
    text_ = out;
    current_ = &out == &buffers_[0] ? 0 : 1;
    return true;
  }
  std::string_view text() const { return text_; }

 private:
  std::string buffers_[2];
  int current_ = -1;
  std::string_view text_;
};

// The passes in the order of the steps: the folders, the path and value maskers and the names
// (all names one pass), each on the result of the one before; with what each writes.
constexpr int kPasses = 10;
constexpr std::array<std::array<std::string_view, 3>, kPasses> kWritten = {{
    {"<home>", "<install>", "<logs>"},
    {"<home>", "<network-path>", {}},
    {"<folder>", {}, {}},
    {"<secret>", {}, {}},
    {"<email>", {}, {}},
    {"<player>", {}, {}},
    {"<player>", {}, {}},
    {"<room>", {}, {}},
    {"<ipv4>", "<ipv6>", {}},
    {"<user>", "<computer>", {}},
}};

// Whether pass `k` changed the text.
bool RunPass(int k, const PrivateStrings &known, const PrivateStart &stop, LineText &work) {
  switch (k) {
    case 0: return work.Apply([&](std::string_view text, std::string &out) { return ReplaceFolders(text, known, out); });
    case 1: return work.Apply([](std::string_view text, std::string &out) { return ReplaceProfilePathsInto(text, out); });
    case 2: return work.Apply([](std::string_view text, std::string &out) { return ReplaceLocalFoldersInto(text, out); });
    case 3:
      return work.Apply([&](std::string_view text, std::string &out) { return MaskLabelledSecretsInto(text, out, &stop); });
    case 4: return work.Apply([&](std::string_view text, std::string &out) { return MaskEmailsInto(text, out, &stop); });
    case 5: return work.Apply([](std::string_view text, std::string &out) { return MaskAccountsInto(text, "peer ", out); });
    case 6:
      return work.Apply([](std::string_view text, std::string &out) { return MaskAccountsInto(text, "account ", out); });
    case 7: return work.Apply([](std::string_view text, std::string &out) { return MaskRoomCodesInto(text, out); });
    case 8: return work.Apply([](std::string_view text, std::string &out) { return MaskAddressesInto(text, out); });
    default: {
      if (!MayHoldName(work.text(), known)) return false;
      bool changed = false;
      for (const KnownName &name : known.names)
        changed = work.Apply([&](std::string_view text, std::string &out) { return ReplaceName(text, name, out); }) || changed;
      return changed;
    }
  }
}

// Whether a byte beside a replacement lets it give no other pass a find that it did not have:
// a blank or a punctuation mark that begins and ends no private string and no value, and past
// blanks no digit (an address looks back over them for a version word).
bool Neutral(std::string_view text, std::size_t i, bool after, const PrivateStrings &known) {
  if (i >= text.size()) return true;
  const unsigned char c = static_cast<unsigned char>(text[i]);
  // A slash after a replacement begins a path that no other pass masks there (a local path
  // needs a blank or a sign before it), unless a known folder, a profile folder or a network
  // path begins there.
  if (after && (c == '/' || c == '\\')) {
    static constexpr std::string_view kProfiles[] = {"/var/home/", "/run/media/", "/home/", "/Users/", "/media/"};
    if (i + 1 < text.size() && IsSlash(static_cast<unsigned char>(text[i + 1]))) return false;
    for (std::string_view profile : kProfiles)
      if (ExactEnd(text, i, profile) != std::string_view::npos) return false;
    return !PrivateAt(text, i, known);
  }
  static constexpr std::string_view kNeutral = " \t,;()\"'[]{}";
  if (kNeutral.find(static_cast<char>(c)) == std::string_view::npos || known.edge[c]) return false;
  if (!after) return true;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '(')) ++i;
  return i >= text.size() || !IsDigit(static_cast<unsigned char>(text[i]));
}

// Whether a replacement of pass `k` stands beside a byte that is not neutral: what it replaced
// may have been all that kept an earlier pass from a find there.
bool GluedReplacement(int k, std::string_view text, const PrivateStrings &known) {
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    for (std::string_view written : kWritten[static_cast<std::size_t>(k)]) {
      if (written.empty() || text.substr(at, written.size()) != written) continue;
      if (!(at == 0 || Neutral(text, at - 1, false, known)) || !Neutral(text, at + written.size(), true, known))
        return true;
    }
  }
  return false;
}

// The most rounds of the passes over one line.
constexpr int kRounds = 16;

// What one call reuses from line to line.
struct LineWork {
  LineText text;
  std::vector<Token> tokens;
  std::string sent, whole;
};

// Scrubs one line (without its line feed) onto `out`; false when the line is never sent. The
// line becomes the text that is sent first; every pass reads that text alone. A replacement
// bounds the words beside it, so what a later pass masked may let an earlier one find what
// it could not: the rounds go on until one changes nothing.
bool AppendScrubbedLine(std::string_view line, const PrivateStrings &known, LineWork &work, std::string &out) {
  if (line.empty()) return true;
  // Printable ASCII and tabs, most of a log, is sent as it stands.
  bool cuts = false;
  if (!std::all_of(line.begin(), line.end(), [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; })) {
    work.sent.clear();
    AppendSent(line, work.tokens, work.sent);
    line = work.sent;
    cuts = line.find(kCut) != std::string_view::npos;
  }
  // The line's own markers are read as they are sent, cuts and all left out: a line that has
  // some reads on without them.
  if (cuts) {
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
  // The passes go round until each has read the text as the others left it and none changed
  // it; a change whose replacements stand among neutral bytes gives no pass anything new. A
  // fact that its own replacement holds (a name "<user") would grow in every round: the rounds
  // are bounded.
  const PrivateStart stop = [&](std::string_view text, std::size_t at) { return PrivateAt(text, at, known); };
  for (int k = 0, quiet = 0, run = 0; quiet < kPasses && run < kRounds * kPasses; k = (k + 1) % kPasses, ++run) {
    const bool glued = RunPass(k, known, stop, work_text) && GluedReplacement(k, work_text.text(), known);
    quiet = glued ? 0 : quiet + 1;
  }
  const std::string_view done = work_text.text();
  if (!cuts) {
    out += done;
    return true;
  }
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
