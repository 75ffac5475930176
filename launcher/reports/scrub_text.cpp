#include "scrub_text.h"

#include <algorithm>
#include <array>
#include <deque>
#include <tuple>
#include <vector>

#include "scrub_looks.h"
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

// One look's passes over a line, in the order of the steps: the line dropped (false) when it
// holds the import marker, a chat line's text removed, a level's quoted text cut, then the
// folders, the path and value maskers (unless `values` is false) and the names.
bool PassLine(std::string_view line, const PrivateStrings &known, LineText &work, bool values = true) {
  // Every pass begins at a printable byte (a label, a slash, a digit, a private string's first
  // byte): a text of control bytes alone is left as it is, unless a private string begins so.
  if (!known.control_first &&
      std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    work.Start(line);
    return true;
  }
  // The import marker begins with "custom level": a line without that has neither.
  static const TextFinder level("custom level"), marker(kImportMarker);
  const bool level_line = level.Find(line) != std::string_view::npos;
  if (level_line && marker.Find(line) != std::string_view::npos) return false;
  if (line.substr(0, 5) == "Chat:") {
    work.Start(kChatRemoved);
    return true;
  }
  work.Start(line);
  if (level_line) work.Apply(CutLevelQuote);
  work.Apply([&](std::string_view text, std::string &out) { return ReplaceFolders(text, known, out); });
  work.Apply([](std::string_view text, std::string &out) { return ReplaceProfilePathsInto(text, out); });
  work.Apply([](std::string_view text, std::string &out) { return ReplaceLocalFoldersInto(text, out); });
  if (values) {
    work.Apply([](std::string_view text, std::string &out) { return MaskLabelledSecretsInto(text, out); });
    work.Apply([](std::string_view text, std::string &out) { return MaskEmailsInto(text, out); });
    work.Apply([](std::string_view text, std::string &out) { return MaskAccountsInto(text, "peer ", out); });
    work.Apply([](std::string_view text, std::string &out) { return MaskAccountsInto(text, "account ", out); });
    work.Apply([](std::string_view text, std::string &out) { return MaskRoomCodesInto(text, out); });
    work.Apply([](std::string_view text, std::string &out) { return MaskAddressesInto(text, out); });
  }
  if (!MayHoldName(work.text(), known)) return true;
  for (const KnownName &name : known.names)
    work.Apply([&](std::string_view text, std::string &out) { return ReplaceName(text, name, out); });
  return true;
}

// The values (labels, tokens, e-mail addresses, account ids, room codes, network addresses)
// that stand in the look, each masker reading it alone, by the bytes of the line they stand
// on (with no view, the look is the line itself); the texts written in their place are kept in
// `texts`, and where each masker's finds end in `runs`. Each masker first writes the text alone,
// which costs less than telling each byte's origin: most looks hold no value.
void FindValues(std::string_view text, const View *view, std::vector<Found> &found, std::deque<std::string> &texts,
                std::vector<std::size_t> &runs, std::string &scratch) {
  Rewrite rewrite(text);
  const auto look = [&](auto mask) {
    if (mask(text, scratch) && scratch != text) {
      rewrite.Reset(text);
      mask(text, rewrite);
      for (Rewrite::Edit &edit : rewrite.Edits()) {
        std::size_t begin = edit.begin, end = edit.end;
        if (view && edit.end > edit.begin) {
          std::tie(begin, end) = Span(*view, edit.begin, edit.end);
        } else if (view) {
          begin = end = edit.begin < text.size() ? view->from[edit.begin] : text.empty() ? 0 : view->to.back();
        }
        texts.push_back(std::move(edit.text));
        found.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), texts.back()});
      }
    }
    runs.push_back(found.size());
  };
  look([](std::string_view t, auto &out) { return MaskLabelledSecretsTo(t, out); });
  look([](std::string_view t, auto &out) { return MaskEmailsTo(t, out); });
  look([](std::string_view t, auto &out) { return MaskAccountsTo(t, "peer ", out); });
  look([](std::string_view t, auto &out) { return MaskAccountsTo(t, "account ", out); });
  look([](std::string_view t, auto &out) { return MaskRoomCodesTo(t, out); });
  look([](std::string_view t, auto &out) { return MaskAddressesTo(t, out); });
}

// Orders the finds, made of runs each in order (`runs` holds where each ends) but for a
// terminal's, by merging the runs two by two; no find is compared with each other one.
void MergeRuns(std::vector<Found> &found, std::vector<std::size_t> &runs) {
  const auto before = [](const Found &a, const Found &b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  };
  std::vector<std::size_t> bounds = {0};
  for (std::size_t end : runs)
    if (end > bounds.back()) bounds.push_back(end);
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const auto first = found.begin() + static_cast<std::ptrdiff_t>(bounds[k]);
    const auto last = found.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]);
    if (!std::is_sorted(first, last, before)) std::sort(first, last, before);
  }
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged = {0};
    for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) {
      const std::size_t end = k + 2 < bounds.size() ? bounds[k + 2] : bounds[k + 1];
      if (k + 2 < bounds.size())
        std::inplace_merge(found.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                           found.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]),
                           found.begin() + static_cast<std::ptrdiff_t>(end), before);
      merged.push_back(end);
    }
    bounds = std::move(merged);
  }
}

// Writes the line with each found range (in order) replaced, in one pass; where some overlap or
// begin at one byte, one mask covers them all with the longest one's replacement (a name inside
// the computer's name, found in one look, leaves the computer's name found in another; an empty
// value found by two looks is marked once).
void WriteMasked(std::string_view line, const std::vector<Found> &found, std::string &out) {
  out.clear();
  std::size_t done = 0;
  for (std::size_t k = 0; k < found.size();) {
    const Found *longest = &found[k];
    const std::size_t begin = found[k].begin;
    std::size_t end = found[k].end;
    for (++k; k < found.size() && (found[k].begin < end || found[k].begin == begin); ++k) {
      if (found[k].end - found[k].begin > longest->end - longest->begin) longest = &found[k];
      end = std::max<std::size_t>(end, found[k].end);
    }
    out.append(line.substr(done, begin - done));
    out += longest->replacement;
    done = end;
  }
  out.append(line.substr(done));
}

// What one call reuses from line to line.
struct LineWork {
  LineText first, second;
  std::vector<Token> tokens;
  std::vector<Found> found;
  std::vector<std::size_t> runs;
  View view, window;
  std::deque<std::string> texts;
  std::string masked, breaking, scratch;
};

// Scrubs one line (without its line feed) onto `out`; false when the line is never sent. The
// private strings the line holds in UTF-16, and, on a line the final pass would change, the
// private strings and values of every look at it (the line as it stands, as the final pass
// leaves it, as a terminal shows it, with breaks at its sequences' bounds) are found by the
// bytes of the line they stand on, and all of them are masked there at once: no look is left
// to find again what another found, as masking one may cut the line's sequences otherwise.
// Then the passes read the line as it stands, and a line the final pass would still change is
// read again as that pass leaves it, with breaks around its sequences.
bool AppendScrubbedLine(std::string_view line, const PrivateStrings &known, LineWork &work, std::string &out) {
  if (line.empty()) return true;
  // Printable ASCII and tabs, most of a log: the final pass leaves it and what the passes write
  // as it stands, and no private string's UTF-16 form, each of which holds a zero byte, is in it.
  if (known.wide_zero_pairs &&
      std::all_of(line.begin(), line.end(), [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; })) {
    if (!PassLine(line, known, work.first)) return false;
    out += work.first.text();
    return true;
  }
  Tokenize(line, work.tokens);
  work.found.clear();
  // Room for a find every few bytes in each look, reserved once: grown find by find, a crowded
  // line's finds would be copied again at each doubling.
  work.found.reserve(line.size());
  work.texts.clear();
  work.runs.clear();
  FindWide(line, work.tokens, known, work.found);
  work.runs.push_back(work.found.size());
  if (!LeftAsItStands(work.tokens)) {
    View &view = work.view;
    const auto look = [&](bool names) {
      work.runs.push_back(work.found.size());
      if (names) FindPrivate(view, known, work.found);
      work.runs.push_back(work.found.size());
      FindValues(view.text, &view, work.found, work.texts, work.runs, work.scratch);
    };
    FinalView(line, work.tokens, view);
    look(true);
    if (MayHide(work.tokens)) {
      // What a terminal shows for a moment, where a character printed over another makes a
      // private string that a later one prints over again.
      const Moment moment{known.reach,
                          [&](const View &window) { FindPrivate(window, known, work.found); },
                          work.window};
      TerminalView(line, work.tokens, view, &moment);
      look(true);
    }
    // The private strings of the line as it stands and with breaks around its sequences are
    // those of the final pass's look, which is free to end a word wherever they part one, and
    // more; their values may differ (a value masker reads no bound but the bytes beside it, and
    // a blank ends a value where an escape byte does not). While nothing is masked before the
    // passes, the first of them reads the line as it stands itself.
    BreakingView(line, work.tokens, view);
    look(false);
    if (!work.found.empty()) FindValues(line, nullptr, work.found, work.texts, work.runs, work.scratch);
  }
  if (!work.found.empty()) {
    MergeRuns(work.found, work.runs);
    WriteMasked(line, work.found, work.masked);
    line = work.masked;
    Tokenize(line, work.tokens);
  }
  if (!PassLine(line, known, work.first)) return false;
  const std::string_view first = work.first.text();
  // The tokens stand while no pass wrote the line.
  if (first.data() != line.data() || first.size() != line.size()) Tokenize(first, work.tokens);
  if (LeftAsItStands(work.tokens)) {
    out += first;
    return true;
  }
  // The values of this look were found with breaks of their own (blanks, which end a value) and
  // masked before the passes.
  BreakingText(first, work.tokens, work.breaking);
  if (!PassLine(work.breaking, known, work.second, false)) return false;
  Tokenize(work.second.text(), work.tokens);
  AppendFinal(work.second.text(), work.tokens, out);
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
