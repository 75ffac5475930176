#include <array>

#include "scrub_maskers.h"

namespace dvh::scrub {
namespace {

bool IsNameStop(unsigned char c) {
  return c == '"' || c == ')' || c == ',' || c == '/' || c == ':' || c == '<' || c == '>' ||
         c == '\\';
}
bool IsPathStop(unsigned char c) {
  return c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?';
}

constexpr std::array<std::string_view, 22> kPosixSystemRoots = {
    "app",  "app0", "bin",  "boot",      "dev",  "etc",    "lib",   "lib32",
    "lib64", "nix", "opt",  "proc",      "run",  "savedata0", "sbin", "snap",
    "sys",  "system", "temp0", "tmp",    "usr",  "var"};
constexpr std::array<std::string_view, 4> kWindowsSystemFolders = {
    "windows", "program files", "program files (x86)", "programdata"};
constexpr std::array<std::string_view, 5> kPosixProfilePrefixes = {
    "/var/home/", "/run/media/", "/home/", "/Users/", "/media/"};

constexpr std::string_view kHome = "<home>";
constexpr std::string_view kNetworkPath = "<network-path>";
constexpr std::string_view kFolder = "<folder>";

// Whether a path's or a server's name goes on at `i`, past the cuts there (a path runs across
// them).
bool WordAt(std::string_view text, std::size_t i) {
  i = SkipCuts(text, i);
  return i < text.size() && IsWord(At(text, i));
}

// Past a run of slashes, cuts between them read past.
std::size_t SkipSlashes(std::string_view text, std::size_t i) {
  while (i < text.size() && (IsSlash(At(text, i)) || (text[i] == kCut && i + 1 < text.size() && IsSlash(At(text, i + 1)))))
    ++i;
  return i;
}

std::size_t BackOverSlashes(std::string_view text, std::size_t end, std::size_t floor) {
  while (end > floor && IsSlash(At(text, end - 1))) --end;
  return end;
}

// The last slash in [from, to), or `to` when there is none.
std::size_t LastSlash(std::string_view text, std::size_t from, std::size_t to) {
  for (std::size_t i = to; i > from; --i)
    if (IsSlash(At(text, i - 1))) return i - 1;
  return to;
}

// The index of a drive's slash when a drive (a letter, ":" and a slash, cuts read past between
// them) begins at `p` at a word start, else 0.
std::size_t DriveSlash(std::string_view text, std::size_t p) {
  if (p >= text.size() || !IsLetter(At(text, p)) || !WordStart(text, p)) return 0;
  const std::size_t colon = SkipCuts(text, p + 1);
  if (colon >= text.size() || text[colon] != ':') return 0;
  const std::size_t slash = SkipCuts(text, colon + 1);
  return slash < text.size() && IsSlash(At(text, slash)) ? slash : 0;
}


// Where a Windows profile path at `p` ends, or 0 when there is none.
std::size_t WindowsProfileEnd(std::string_view text, std::size_t p) {
  const std::size_t slash = DriveSlash(text, p);
  if (slash == 0 || slash + 1 >= text.size()) return 0;
  std::size_t q = SkipSlashes(text, slash);
  const std::size_t users = FoldedEnd(text, q, "users");
  if (users == std::string_view::npos) return 0;
  const std::size_t after = SkipCuts(text, users);
  if (after >= text.size() || !IsSlash(At(text, after))) return 0;
  return NameEnd(text, SkipSlashes(text, after));
}

std::size_t PosixProfileEnd(std::string_view text, std::size_t p) {
  if (text[p] != '/') return 0;
  if (p > 0) {
    const unsigned char before = At(text, p - 1);
    if (IsLetter(before) || IsDigit(before) || before == '.' || before == '_' || (before >= 0x80 && WordBefore(text, p)))
      return 0;
  }
  // Every prefix has a letter after its "/": a slash or a space there (a run of them) ends
  // the test before the prefixes are compared.
  const std::size_t letter = SkipCuts(text, p + 1);
  if (letter >= text.size() || !IsLetter(At(text, letter))) return 0;
  for (std::string_view prefix : kPosixProfilePrefixes) {
    const std::size_t end = ExactEnd(text, p, prefix);
    if (end == std::string_view::npos) continue;
    if (end >= text.size()) return 0;
    return NameEnd(text, end);
  }
  return 0;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::size_t NetworkPathEnd(std::string_view text, std::size_t p) {
  const std::size_t second = SkipCuts(text, p + 1);
  if (text[p] != '\\' || second >= text.size() || text[second] != '\\') return 0;
  // The byte before first (past cuts): inside a run of backslashes it is one, and the run is
  // not walked again from every byte of it.
  std::size_t b = p;
  while (b > 0 && text[b - 1] == kCut) --b;
  if (b > 0) {
    const unsigned char before = At(text, b - 1);
    if (WordBefore(text, b) || before == '/' || before == ':' || before == '\\') return 0;
    const std::string_view head = text.substr(0, b);
    if (EndsWith(head, "<home>") || EndsWith(head, "<install>")) return 0;
  }
  const std::size_t server = SkipSlashes(text, p);
  if (!WordAt(text, server)) return 0;
  const std::size_t s = NameEnd(text, server);
  if (s == text.size() || !IsSlash(At(text, s))) return s;
  const std::size_t u = NameEnd(text, SkipSlashes(text, s));
  const std::size_t e = BackOverSlashes(text, PathEnd(text, u), u);
  const std::size_t slash = LastSlash(text, u, e);
  return slash == e ? e : BackOverSlashes(text, slash, u);
}

// Writes the replacement of the path from q to e: "<folder>" and the last component.
void ReplacePath(std::string_view text, std::size_t q, std::size_t e, std::string &out) {
  const std::size_t f = BackOverSlashes(text, e, q);
  const std::size_t slash = LastSlash(text, q, f);
  out += kFolder;
  if (slash != f) {
    out.append(text.substr(slash, f - slash));
  } else {
    out.push_back(text[q - 1]);
    out.append(text.substr(q, f - q));
  }
}

bool IsWindowsSystemFolder(std::string_view text, std::size_t q, std::size_t e) {
  for (std::string_view folder : kWindowsSystemFolders) {
    if (e - q < folder.size() || !StartsFolded(text.substr(q), folder)) continue;
    const std::size_t after = q + folder.size();
    if (after == e || IsSlash(At(text, after))) return true;
  }
  return false;
}

bool PosixPathMayStart(std::string_view text, std::size_t p) {
  if (text[p] != '/' || !WordAt(text, p + 1)) return false;
  if (p == 0) return true;
  const unsigned char before = At(text, p - 1);
  // A path begins a word after a cut too, where a colour code stood.
  return before == '\t' || before == ' ' || before == '"' || before == '\'' || before == '(' ||
         before == '=' || before == kCut;
}

// Where the POSIX path at `p` ends, or 0 when none starts there or its first component is one
// of the system's own folders (then only the "/" is read and the scan goes on after it).
std::size_t PosixPathEnd(std::string_view text, std::size_t p) {
  if (!PosixPathMayStart(text, p)) return 0;
  // The first component may end at either kind of slash, as everywhere in the scrubber.
  const std::size_t stop = NameEnd(text, p + 1);
  if (stop >= text.size() || !IsSlash(At(text, stop))) return 0;
  for (std::string_view root : kPosixSystemRoots)
    if (EqualsFolded(text.substr(p + 1, stop - p - 1), root)) return 0;
  return PathEnd(text, p + 1);
}

}  // namespace

bool StartsFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Fold(At(text, i)) != Fold(At(prefix, i))) return false;
  return true;
}

std::size_t FoldedEnd(std::string_view text, std::size_t p, std::string_view word) {
  std::size_t i = p;
  for (std::size_t k = 0; k < word.size(); ++k, ++i) {
    if (k > 0) i = SkipCuts(text, i);
    if (i >= text.size() || Fold(At(text, i)) != Fold(At(word, k))) return std::string_view::npos;
  }
  return i;
}

std::size_t ExactEnd(std::string_view text, std::size_t p, std::string_view word) {
  std::size_t i = p;
  for (std::size_t k = 0; k < word.size(); ++k, ++i) {
    if (k > 0) i = SkipCuts(text, i);
    if (i >= text.size() || text[i] != word[k]) return std::string_view::npos;
  }
  return i;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsFolded(a, b);
}

std::size_t NameEnd(std::string_view text, std::size_t pos) {
  for (; pos < text.size() && !IsNameStop(At(text, pos)); ++pos)
    if (text[pos] == kCut && LabelWordAt(text, SkipCuts(text, pos))) break;
  return pos;
}

std::size_t PathEnd(std::string_view text, std::size_t pos) {
  // The first slash or stop after the last candidate: every candidate before it finds the same
  // one, so a run of separators is not read ahead again from each of them.
  std::size_t j = pos;
  for (std::size_t i = pos; i < text.size(); ++i) {
    const unsigned char c = At(text, i);
    if (IsPathStop(c) || (c == kCut && LabelWordAt(text, SkipCuts(text, i)))) return i;
    const bool next_space = i + 1 < text.size() && text[i + 1] == ' ';
    const bool candidate = ((c == ':' || c == ';' || c == ',') && next_space) ||
                           (c == ' ' && i + 1 < text.size() && text[i + 1] == '(');
    if (!candidate) continue;
    // A separator ends the path when what follows holds no slash before a stop, or its first
    // slash starts another path (after a blank, or after a drive).
    if (j <= i) {
      j = i + 1;
      while (j < text.size() && !IsSlash(At(text, j)) && !IsPathStop(At(text, j))) ++j;
    }
    if (j == text.size() || IsPathStop(At(text, j))) return i;
    if (text[j - 1] == ' ' || text[j - 1] == '\t') return i;
    if (j >= 2 && IsLetter(At(text, j - 2)) && text[j - 1] == ':') return i;
  }
  return text.size();
}

namespace {

// The first position at or after `p` where a path masker may match: a "/" (or a backslash when
// `backslash`), or the byte before a ":" (a drive). Every form begins so; nothing before it
// can match.
constexpr ByteSet kPathStartBytes([](unsigned char c) { return c == '/' || c == '\\' || c == ':'; });

std::size_t NextPathStart(std::string_view text, std::size_t p, bool backslash) {
  for (std::size_t i = p; i < text.size(); ++i) {
    if (!kPathStartBytes[At(text, i)]) continue;
    const char c = text[i];
    // A "/" begins a POSIX path only before a word character, a drive only as a letter, ":" and
    // a slash; a network path is found at its own first byte.
    if (c == '/' && WordAt(text, i + 1)) return i;
    if (backslash && c == '\\') return i;
    // The byte before a colon at `p` was read before `p` (or is inside what ended there).
    if (c == ':' && i > p) {
      std::size_t letter = i;
      while (letter > p && text[letter - 1] == kCut) --letter;
      const std::size_t slash = SkipCuts(text, i + 1);
      if (letter > p && IsLetter(At(text, letter - 1)) && slash < text.size() && IsSlash(At(text, slash)))
        return letter - 1;
    }
  }
  return text.size();
}

}  // namespace

bool ReplaceProfilePathsInto(std::string_view text, std::string &out) {
  std::size_t p = NextPathStart(text, 0, true);
  if (p == text.size()) return false;
  out.assign(text.substr(0, p));
  while (p < text.size()) {
    if (std::size_t end = WindowsProfileEnd(text, p)) {
      out += kHome;
      p = end;
    } else if (std::size_t posix = PosixProfileEnd(text, p)) {
      out += kHome;
      p = posix;
    } else if (std::size_t network = NetworkPathEnd(text, p)) {
      out += kNetworkPath;
      p = network;
    } else {
      // Nothing begins at a backslash after another: a network path needs a byte before it
      // that is none.
      const std::size_t from = p++;
      if (text[from] == '\\')
        while (p < text.size() && text[p] == '\\') ++p;
      out.append(text.substr(from, p - from));
    }
    const std::size_t next = NextPathStart(text, p, true);
    out.append(text.substr(p, next - p));
    p = next;
  }
  return true;
}

std::string ReplaceProfilePaths(std::string_view text) {
  return Masked(text, ReplaceProfilePathsInto);
}

bool ReplaceLocalFoldersInto(std::string_view text, std::string &out) {
  std::size_t p = NextPathStart(text, 0, false);
  if (p == text.size()) return false;
  out.assign(text.substr(0, p));
  while (p < text.size()) {
    if (const std::size_t slash = DriveSlash(text, p)) {
      const std::size_t q = SkipSlashes(text, slash);
      const std::size_t e = PathEnd(text, q);
      if (IsWindowsSystemFolder(text, q, e))
        out.append(text.substr(p, e - p));
      else
        ReplacePath(text, q, e, out);
      p = e;
    } else if (std::size_t e = PosixPathEnd(text, p)) {
      ReplacePath(text, p + 1, e, out);
      p = e;
    } else {
      out.push_back(text[p++]);
    }
    const std::size_t next = NextPathStart(text, p, false);
    out.append(text.substr(p, next - p));
    p = next;
  }
  return true;
}

std::string ReplaceLocalFolders(std::string_view text) {
  return Masked(text, ReplaceLocalFoldersInto);
}

}  // namespace dvh::scrub
