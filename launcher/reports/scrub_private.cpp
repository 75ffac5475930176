#include "scrub_private.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <unicode/uchar.h>

#include "scrub_maskers.h"

namespace dvh::scrub {
namespace {

constexpr std::string_view kHome = "<home>";
constexpr std::string_view kInstall = "<install>";
constexpr std::string_view kLogs = "<logs>";

// Names too common to be anybody's own: replacing them would wreck ordinary log text.
constexpr std::array<std::string_view, 14> kGenericNames = {
    "admin", "administrator", "deck", "default", "game", "guest", "localhost",
    "owner", "player", "public", "root", "steam", "steamdeck", "user"};

char32_t FirstChar(std::string_view text) {
  const long c = CharAfter(text, 0);
  return c < 0 ? 0 : static_cast<char32_t>(c);
}
char32_t LastChar(std::string_view text) {
  const long c = CharBefore(text, text.size());
  return c < 0 ? 0 : static_cast<char32_t>(c);
}

// Marks in `first` every byte equal to `c` under ASCII case folding.
void MarkFolded(unsigned char c, bool (&first)[256]) {
  for (int b = 0; b < 256; ++b) first[b] = first[b] || Fold(static_cast<unsigned char>(b)) == Fold(c);
}

// Whether a private string whose first character is `edge` may begin at `p`: the text's start,
// a bound of the look (`parts`), an edge of a script written without spaces, or a neighbour
// that continues no word.
bool StartBound(std::string_view text, std::size_t p, char32_t edge, const std::vector<bool> *parts) {
  return p == 0 || (parts && (*parts)[p]) || !EdgeNeedsBound(edge) || !WordBefore(text, p);
}
// The same for one whose last character is `edge` and that ends at `i`.
bool EndBound(std::string_view text, std::size_t i, char32_t edge, const std::vector<bool> *parts) {
  return i == text.size() || (parts && (*parts)[i]) || !EdgeNeedsBound(edge) || !WordAfter(text, i);
}

// The length of the text's match of the folder at `p` (a slash matches a run of slashes) that
// ends at a word bound, or 0.
std::size_t FolderMatch(std::string_view text, std::size_t p, const KnownFolder &known,
                        const std::vector<bool> *parts) {
  const std::string_view folder = known.folder;
  std::size_t i = p, f = 0;
  while (f < folder.size()) {
    if (i >= text.size()) return 0;
    const auto fc = static_cast<unsigned char>(folder[f]);
    if (IsSlash(fc)) {
      if (!IsSlash(At(text, i))) return 0;
      while (f < folder.size() && IsSlash(static_cast<unsigned char>(folder[f]))) ++f;
      while (i < text.size() && IsSlash(At(text, i))) ++i;
      continue;
    }
    if (Fold(fc) != Fold(At(text, i))) return 0;
    ++f;
    ++i;
  }
  return EndBound(text, i, known.last, parts) ? i - p : 0;
}

// The first known folder that matches at `p`, with the length it matches; none inside a run of
// slashes past its second byte: the byte before was tried with the same result, as a folder's
// slash takes the whole run, and trying each again would read the run again.
const KnownFolder *FolderAt(std::string_view text, std::size_t p, const PrivateStrings &known, std::size_t &matched,
                            const std::vector<bool> *parts) {
  matched = 0;
  if (p >= 2 && IsSlash(At(text, p - 1)) && IsSlash(At(text, p - 2))) return nullptr;
  const bool word_start = p == 0 || (parts && (*parts)[p]) || !WordBefore(text, p);
  // The byte a folder's own text begins with, past the slash run it may begin with: folders
  // that cannot match are passed over without reading the run again for each.
  const bool slash = IsSlash(At(text, p));
  std::size_t lead_at = p;
  if (slash)
    while (lead_at < text.size() && IsSlash(At(text, lead_at))) ++lead_at;
  const int lead = lead_at < text.size() ? Fold(At(text, lead_at)) : -1;
  const int first = Fold(At(text, p));
  for (const KnownFolder &folder : known.folders) {
    if (folder.slash_first ? !slash || lead != folder.lead : first != folder.lead) continue;
    if (!word_start && EdgeNeedsBound(folder.first)) continue;
    if ((matched = FolderMatch(text, p, folder, parts)) != 0) return &folder;
  }
  return nullptr;
}

// Whether the name stands at `p` between word bounds, and not between "<" and ">" as a
// placeholder is.
bool NameAt(std::string_view text, std::size_t p, const KnownName &known, const std::vector<bool> *parts) {
  const std::size_t size = known.name.size();
  // A name is at least two bytes: its second byte is told before the call that reads it all.
  if (text.size() - p < size || Fold(At(text, p + 1)) != Fold(At(known.name, 1))) return false;
  return StartsFolded(text.substr(p), known.name) && StartBound(text, p, known.first, parts) &&
         EndBound(text, p + size, known.last, parts) &&
         !(p > 0 && text[p - 1] == '<' && p + size < text.size() && text[p + size] == '>');
}

// The first position at or after `p` where `first` holds the byte and a private string may
// begin: an ASCII byte only at a word start (a character of 0x80 or above may be of a script
// that needs no bound).
std::size_t NextStart(std::string_view text, std::size_t p, const bool (&first)[256]) {
  for (; p < text.size(); ++p) {
    const unsigned char c = At(text, p);
    if (first[c] && (c >= 0x80 || !WordBefore(text, p))) return p;
  }
  return text.size();
}

// The name's UTF-16 code units.
std::vector<char16_t> Utf16Units(std::string_view text) {
  std::vector<char16_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const Token t = CharAt(text, i);
    i = t.end;
    if (t.kind == TokenKind::kFailed) continue;  // not a character; the rest is still looked for
    if (t.cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((t.cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((t.cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(t.cp));
    }
  }
  return units;
}

// The code unit at `i` in the byte order, or -1 when the line ends before it.
int UnitAt(std::string_view text, std::size_t i, bool big) {
  if (i + 1 >= text.size()) return -1;
  return big ? At(text, i) << 8 | At(text, i + 1) : At(text, i + 1) << 8 | At(text, i);
}
bool SlashUnit(int u) { return u == '/' || u == '\\'; }
int FoldUnit(int u) { return u < 0x80 ? Fold(static_cast<unsigned char>(u)) : u; }
bool LatinUnit(int u) { return u >= 1 && u <= 0xFF; }
// A control byte that may stand between two units of a UTF-16 string (not a zero byte, which
// belongs to a unit, nor a tab or a line feed, which part words).
bool StrayControl(unsigned char c) { return (c >= 1 && c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

// The character of the UTF-16 text that ends right before `p`, or -1.
long WideBefore(std::string_view text, std::size_t p, bool big) {
  if (p < 2) return -1;
  const int u = UnitAt(text, p - 2, big);
  if (u >= 0xDC00 && u <= 0xDFFF && p >= 4) {
    const int high = UnitAt(text, p - 4, big);
    if (high >= 0xD800 && high <= 0xDBFF) return 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00);
  }
  return u;
}
// The character of the UTF-16 text that begins at `i`, or -1.
long WideAfter(std::string_view text, std::size_t i, bool big) {
  const int u = UnitAt(text, i, big);
  if (u >= 0xD800 && u <= 0xDBFF) {
    const int low = UnitAt(text, i + 2, big);
    if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
  }
  return u;
}

// The token that holds the byte at `i`.
const Token &TokenAt(const std::vector<Token> &tokens, std::size_t i) {
  const auto it = std::upper_bound(tokens.begin(), tokens.end(), i,
                                   [](std::size_t at, const Token &t) { return at < t.begin; });
  return *(it - 1);
}

// Whether a word goes on in 8-bit text across the bound before `p` (`before`) or at `p`: the
// byte beside is a word character of its token. A zero byte is half of a UTF-16 unit and tells
// nothing of itself; a bound inside a character or a sequence parts words, as the sequence does.
bool Word8(std::string_view line, const std::vector<Token> &tokens, std::size_t p, bool before) {
  const std::size_t i = before ? p - 1 : p;
  const unsigned char c = At(line, i);
  if (c == 0) {
    // Half of the unit beside: its other byte parts words if it begins a sequence or is a
    // control of its own.
    const std::size_t other = before ? p - 2 : p + 1;
    if ((before && p < 2) || other >= line.size() || At(line, other) == 0) return true;
    const Token &t = TokenAt(tokens, other);
    return !(IsSequence(t.kind) || t.kind == TokenKind::kC1 || t.kind == TokenKind::kC0);
  }
  const Token &t = TokenAt(tokens, i);
  if (t.kind == TokenKind::kText) return IsWordChar(c);
  if (t.kind != TokenKind::kChar || (before ? t.end != p : t.begin != p)) return false;
  return ContinuesWord(t.cp);
}

bool WideStartBound(std::string_view line, const std::vector<Token> &tokens, std::size_t p, const WideForm &form,
                    bool big) {
  if (p == 0 || !EdgeNeedsBound(form.first)) return true;
  // A mark belongs to the character before it, as in 8-bit text.
  long before = WideBefore(line, p, big);
  for (std::size_t at = p; before >= 0 && (U_GET_GC_MASK(static_cast<UChar32>(before)) & U_GC_M_MASK) != 0;) {
    at -= before >= 0x10000 ? 4 : 2;
    before = WideBefore(line, at, big);
  }
  return before < 0 || !ContinuesWord(static_cast<char32_t>(before)) || !Word8(line, tokens, p, true);
}

bool WideEndBound(std::string_view line, const std::vector<Token> &tokens, std::size_t i, const WideForm &form,
                  bool big) {
  if (i >= line.size() || !EdgeNeedsBound(form.last)) return true;
  const long after = WideAfter(line, i, big);
  return after < 0 || !ContinuesWord(static_cast<char32_t>(after)) || !Word8(line, tokens, i, false);
}

bool UnitMatches(int u, int want, bool folder) {
  return folder && SlashUnit(want) ? SlashUnit(u) : u >= 0 && FoldUnit(want) == FoldUnit(u);
}

// The bytes the form takes at `p` between word bounds, 0 when it does not stand there.
std::size_t WideAt(std::string_view line, const std::vector<Token> &tokens, std::size_t p, const WideForm &form,
                   bool big) {
  std::size_t i = p, k = 0;
  while (k < form.units.size()) {
    const int want = form.units[k];
    // Control bytes and controls written as units (zero bytes among them) between two units
    // are read past, as the final pass drops them: the unit may stand at any byte of the run.
    if (k > 0 && !UnitMatches(UnitAt(line, i, big), want, form.folder)) {
      std::size_t run = i;
      while (run < line.size() && (StrayControl(At(line, run)) || At(line, run) == 0)) ++run;
      std::size_t at = i + 1;
      while (at <= run && !UnitMatches(UnitAt(line, at, big), want, form.folder)) ++at;
      if (at > run) return 0;
      i = at;
    }
    const int u = UnitAt(line, i, big);
    if (!UnitMatches(u, want, form.folder)) return 0;
    if (form.folder && SlashUnit(want)) {
      while (k < form.units.size() && SlashUnit(form.units[k])) ++k;
      while (SlashUnit(UnitAt(line, i, big))) i += 2;
      continue;
    }
    ++k;
    i += 2;
  }
  // A string of one unit is two bytes that any text may hold: only beside UTF-16 text of Latin
  // letters is it read as UTF-16.
  if (form.units.size() == 1 && !(p >= 2 && LatinUnit(UnitAt(line, p - 2, big))) && !LatinUnit(UnitAt(line, i, big)))
    return 0;
  if (!WideStartBound(line, tokens, p, form, big) || !WideEndBound(line, tokens, i, form, big)) return 0;
  return i - p;
}

}  // namespace

std::vector<KnownFolder> KnownFolders(const PrivateFacts &facts) {
  std::vector<KnownFolder> folders;
  const auto add = [&](const std::vector<std::string> &list, std::string_view replacement) {
    for (const std::string &entry : list) {
      std::string folder = entry;
      while (!folder.empty() && IsSlash(static_cast<unsigned char>(folder.back()))) folder.pop_back();
      if (folder.size() < 3) continue;
      const char32_t first = FirstChar(folder), last = LastChar(folder);
      const bool slash_first = IsSlash(static_cast<unsigned char>(folder[0]));
      std::size_t lead = 0;
      while (lead < folder.size() && IsSlash(static_cast<unsigned char>(folder[lead]))) ++lead;
      const unsigned char lead_byte = Fold(static_cast<unsigned char>(folder[lead]));
      folders.push_back({std::move(folder), replacement, first, last, slash_first, lead_byte});
    }
  };
  add(facts.home_folders, kHome);
  add(facts.install_folders, kInstall);
  add(facts.log_folders, kLogs);
  std::stable_sort(folders.begin(), folders.end(),
                   [](const KnownFolder &a, const KnownFolder &b) { return a.folder.size() > b.folder.size(); });
  return folders;
}

std::vector<KnownName> KnownNames(const PrivateFacts &facts) {
  std::vector<KnownName> names;
  const auto add = [&](const std::vector<std::string> &list, std::string_view replacement) {
    for (const std::string &entry : list) {
      if (entry.size() < 2) continue;
      bool generic = false;
      for (std::string_view name : kGenericNames) generic = generic || EqualsFolded(entry, name);
      if (!generic) names.push_back({entry, replacement, FirstChar(entry), LastChar(entry)});
    }
  };
  add(facts.user_names, "<user>");
  add(facts.computer_names, "<computer>");
  std::stable_sort(names.begin(), names.end(),
                   [](const KnownName &a, const KnownName &b) { return a.name.size() > b.name.size(); });
  return names;
}

PrivateStrings PrivateStringsOf(const PrivateFacts &facts) {
  PrivateStrings known;
  known.folders = KnownFolders(facts);
  known.names = KnownNames(facts);

  for (const KnownFolder &folder : known.folders) {
    // A slash in a folder matches either kind.
    const auto c = static_cast<unsigned char>(folder.folder[0]);
    MarkFolded(IsSlash(c) ? '/' : c, known.folder_first);
    if (IsSlash(c)) MarkFolded('\\', known.folder_first);
  }
  for (const KnownName &name : known.names) MarkFolded(static_cast<unsigned char>(name.name[0]), known.name_first);
  for (const KnownFolder &folder : known.folders) known.reach = std::max(known.reach, folder.folder.size());
  for (const KnownName &name : known.names) known.reach = std::max(known.reach, name.name.size());
  for (int b = 0; b < 0x80; b = b == 0x1F ? 0x7F : b + 1)
    known.control_first = known.control_first || known.folder_first[b] || known.name_first[b];

  const auto add_wide = [&](std::string_view text, std::string_view replacement, char32_t first, char32_t last,
                            bool folder) {
    WideForm form{Utf16Units(text), replacement, first, last, folder};
    if (form.units.empty()) return;
    form.slash_first = folder && SlashUnit(form.units[0]);
    form.first_folded = FoldUnit(form.units[0]);
    if (!form.units.empty()) known.wide.push_back(std::move(form));
  };
  for (const KnownFolder &folder : known.folders)
    add_wide(folder.folder, folder.replacement, folder.first, folder.last, true);
  for (const KnownName &name : known.names) add_wide(name.name, name.replacement, name.first, name.last, false);
  if (known.wide.size() <= 64) {
    for (std::size_t f = 0; f < known.wide.size(); ++f) {
      const WideForm &form = known.wide[f];
      if (form.slash_first) {
        known.wide_slash_forms |= std::uint64_t{1} << f;
        continue;
      }
      auto at = std::find_if(known.wide_lead_forms.begin(), known.wide_lead_forms.end(),
                             [&](const auto &entry) { return entry.first == form.first_folded; });
      if (at == known.wide_lead_forms.end()) at = known.wide_lead_forms.insert(at, {form.first_folded, 0});
      at->second |= std::uint64_t{1} << f;
    }
  }
  known.wide_pairs.resize(1 << 16);
  for (const WideForm &form : known.wide) {
    const int first = form.units[0];
    std::vector<int> units = {first, FoldUnit(first)};
    if (first < 0x80 && IsLetter(static_cast<unsigned char>(first))) units.push_back(first & ~0x20);
    if (form.folder && SlashUnit(first)) units = {'/', '\\'};
    for (int u : units) {
      known.wide_zero_pairs = known.wide_zero_pairs && u < 0x100;
      known.wide_pairs[u] = true;                         // big-endian: high byte first
      known.wide_pairs[(u & 0xFF) << 8 | u >> 8] = true;  // little-endian
      known.wide_first[u >> 8] = known.wide_first[u & 0xFF] = true;
    }
  }
  return known;
}

bool ReplaceFolders(std::string_view text, const PrivateStrings &known, std::string &out) {
  if (known.folders.empty()) return false;
  // Up to the first match nothing is written: a line without a folder is left as it is.
  std::size_t p = NextStart(text, 0, known.folder_first), first_size = 0;
  while (p < text.size() && !FolderAt(text, p, known, first_size, nullptr)) {
    std::size_t next = p + 1;
    if (IsSlash(At(text, p)))
      while (next < text.size() && IsSlash(At(text, next))) ++next;
    p = NextStart(text, next, known.folder_first);
  }
  if (p == text.size()) return false;
  out.assign(text.substr(0, p));
  while (p < text.size()) {
    std::size_t matched = 0;
    if (const KnownFolder *folder = FolderAt(text, p, known, matched, nullptr)) {
      out += folder->replacement;
      p += matched;
    } else {
      // No folder matches inside a run of slashes either, as its slash takes the whole run.
      const std::size_t from = p++;
      if (IsSlash(At(text, from)))
        while (p < text.size() && IsSlash(At(text, p))) ++p;
      out.append(text.substr(from, p - from));
    }
    const std::size_t next = NextStart(text, p, known.folder_first);
    out.append(text.substr(p, next - p));
    p = next;
  }
  return true;
}

bool ReplaceName(std::string_view text, const KnownName &name, std::string &out) {
  bool first[256] = {};
  const auto lead = static_cast<unsigned char>(name.name[0]);
  first[lead] = true;
  if (IsLetter(lead)) first[lead ^ 0x20] = true;  // the same letter in the other case
  // Up to the first match nothing is written: a line without the name is left as it is.
  std::size_t p = NextStart(text, 0, first);
  while (p < text.size() && !NameAt(text, p, name, nullptr)) p = NextStart(text, p + 1, first);
  if (p == text.size()) return false;
  out.assign(text.substr(0, p));
  while (p < text.size()) {
    if (NameAt(text, p, name, nullptr)) {
      out += name.replacement;
      p += name.name.size();
    } else {
      out.push_back(text[p++]);
    }
    const std::size_t next = NextStart(text, p, first);
    out.append(text.substr(p, next - p));
    p = next;
  }
  return true;
}

bool MayHoldName(std::string_view text, const PrivateStrings &known) {
  return NextStart(text, 0, known.name_first) < text.size();
}

void FindPrivate(const View &view, const PrivateStrings &known, std::vector<Found> &found) {
  const std::string_view text = view.text;
  const std::vector<bool> *parts = &view.parts;
  for (std::size_t p = 0; p < text.size(); ++p) {
    const unsigned char c = At(text, p);
    if (!known.folder_first[c] && !known.name_first[c]) continue;
    std::size_t matched = 0;
    std::string_view replacement;
    if (known.folder_first[c]) {
      if (const KnownFolder *folder = FolderAt(text, p, known, matched, parts)) replacement = folder->replacement;
    }
    if (!matched && known.name_first[c]) {
      for (const KnownName &name : known.names) {
        if (Fold(At(name.name, 0)) == Fold(c) && NameAt(text, p, name, parts)) {
          matched = name.name.size();
          replacement = name.replacement;
          break;
        }
      }
    }
    if (!matched) continue;
    const auto [begin, end] = Span(view, p, p + matched);
    found.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), replacement});
    p += matched - 1;
  }
}

void FindWide(std::string_view line, const std::vector<Token> &tokens, const PrivateStrings &known,
              std::vector<Found> &found) {
  if (known.wide.empty() || line.size() < 2) return;
  std::vector<Found> wide;
  std::vector<std::size_t> next;  // where each form may be looked for again, made at the first unit
  const auto try_at = [&](std::size_t p) {
    if (!known.wide_first[At(line, p)] || !known.wide_pairs[At(line, p) << 8 | At(line, p + 1)]) return;
    if (next.empty()) next.assign(known.wide.size() * 2, 0);
    // The unit at `p` in either order, folded, once for every form.
    const int units[2] = {UnitAt(line, p, false), UnitAt(line, p, true)};
    const int folded[2] = {FoldUnit(units[0]), FoldUnit(units[1])};
    // The forms that may begin here in each order, tried in the order of the forms.
    std::uint64_t may[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
    const bool masks = known.wide.size() <= 64;
    if (masks) {
      for (int order = 0; order < 2; ++order) {
        // Inside a run of slashes the unit before was tried with the same result.
        const bool big = order == 1;
        const bool in_run = p >= 4 && SlashUnit(UnitAt(line, p - 2, big)) && SlashUnit(UnitAt(line, p - 4, big));
        may[order] = SlashUnit(units[order]) && !in_run ? known.wide_slash_forms : 0;
        for (const auto &[lead, forms] : known.wide_lead_forms)
          if (lead == folded[order]) may[order] |= forms;
      }
      if ((may[0] | may[1]) == 0) return;
    }
    // With the masks, only the forms of their bits, lowest first; else every form.
    std::uint64_t left = masks ? may[0] | may[1] : 0;
    for (std::size_t f = masks ? static_cast<std::size_t>(std::countr_zero(left)) : 0; f < known.wide.size();
         f = masks ? static_cast<std::size_t>(std::countr_zero(left)) : f + 1) {
      if (masks) left &= left - 1;
      const WideForm &form = known.wide[f];
      const bool slash = form.slash_first;
      for (int order = 0; order < 2; ++order) {
        if (masks ? !((may[order] >> f) & 1)
                  : slash ? !SlashUnit(units[order]) : folded[order] != form.first_folded)
          continue;
        const bool big = order == 1;
        std::size_t &from = next[f * 2 + order];
        if (p < from) continue;
        // Inside a run of slashes the unit before was tried with the same result.
        if (slash && p >= 4 && SlashUnit(UnitAt(line, p - 2, big)) &&
            SlashUnit(UnitAt(line, p - 4, big)))
          continue;
        if (const std::size_t size = WideAt(line, tokens, p, form, big)) {
          wide.push_back({static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(p + size), form.replacement});
          from = p + size;
        }
      }
    }
  };
  if (known.wide_zero_pairs) {
    // Every pair a form begins with holds a zero byte: only the bytes beside one are tried.
    for (std::size_t p = 0; p + 1 < line.size();) {
      const void *zero = std::memchr(line.data() + p, 0, line.size() - p);
      if (!zero) break;
      const auto at = static_cast<std::size_t>(static_cast<const char *>(zero) - line.data());
      if (at >= p + 1) try_at(at - 1);
      if (at + 1 < line.size()) try_at(at);
      p = at + 1;
    }
  } else {
    for (std::size_t p = 0; p + 1 < line.size(); ++p) try_at(p);
  }
  // The longest first where two begin together, none inside another.
  std::sort(wide.begin(), wide.end(), [](const Found &a, const Found &b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::size_t kept_end = 0;
  for (const Found &w : wide)
    if (w.begin >= kept_end) {
      found.push_back(w);
      kept_end = w.end;
    }
}

}  // namespace dvh::scrub
