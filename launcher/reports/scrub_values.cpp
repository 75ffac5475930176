#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scrub_maskers.h"

namespace dvh::scrub {
namespace {

constexpr std::array<std::string_view, 18> kSecretWords = {
    "secret",      "password",    "passwd",   "passphrase", "pwd",        "token",
    "api_key",     "apikey",      "api-key",  "access_key", "private_key", "session_key",
    "room_key",    "cookie",      "credential", "friend_code", "friend-code", "friend code"};
constexpr std::array<std::string_view, 12> kVersionWords = {
    "amd", "api", "build", "driver", "intel", "mesa", "nvidia", "radeon", "sdk", "ver",
    "version", "vulkan"};
constexpr std::string_view kRoomAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::string_view kSecret = "<secret>";

bool IsLabelChar(unsigned char c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || c >= 0x80;
}
bool IsTokenChar(unsigned char c) {
  return IsLetter(c) || IsDigit(c) || c == '.' || c == '-' || c == '_' || c >= 0x80;
}
bool IsTerminator(unsigned char c) {
  return c == '\t' || c == ' ' || c == '"' || c == '&' || c == '\'' || c == ')' || c == ',' ||
         c == ';' || c == ']' || c == '}';
}
bool IsLocalPartChar(unsigned char c) {
  return IsLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool IsDomainChar(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '.' || c == '-'; }
bool IsQuote(unsigned char c) { return c == '"' || c == '\''; }

// What the scans of one line found nothing in, so that a long run is read once rather than once
// from each word in it: a label scan from anywhere in [label_from, label_to] ends at label_to and
// finds no value there, and a token that starts before token_to ends at token_to too, with no
// more dots and fewer bytes than the one that fell short there.
struct Misses {
  std::size_t label_from = 1, label_to = 0;
  std::size_t token_to = 0;
  const PrivateStart *stop = nullptr;  // where a value that runs across a cut ends besides
};

std::optional<std::size_t> ValueAfterLabel(std::string_view text, std::size_t pos, Misses &misses) {
  if (pos >= misses.label_from && pos <= misses.label_to) return std::nullopt;
  const auto v = ValueAfterName(text, pos);
  if (!v) {
    std::size_t end = pos;
    while (end < text.size() && (IsLabelChar(At(text, end)) || text[end] == kCut)) ++end;
    misses.label_from = pos;
    misses.label_to = end;
  }
  return v;
}

struct Misses;
bool LabelAt(std::string_view text, std::size_t p, Misses &misses);

// Where the value that begins at `i` ends: at its first terminator, or at a cut that a label
// follows (the value of the label before it must not take the next one's along).
std::size_t ValueEnd(std::string_view text, std::size_t i, Misses &misses) {
  while (i < text.size() && !IsTerminator(At(text, i))) {
    if (text[i] == kCut) {
      const std::size_t next = SkipCuts(text, i);
      if (next < text.size() && (LabelAt(text, next, misses) || (misses.stop && (*misses.stop)(text, next)))) return i;
      i = next;
      continue;
    }
    ++i;
  }
  return i;
}

// Whether the value at `v` is a placeholder that masked one: it is masked again as itself, so
// that a value which ended at a cut before a label does not take the label along once the cut
// is gone.
bool PlaceholderAt(std::string_view text, std::size_t v) { return text.substr(v, kSecret.size()) == kSecret; }

// Where the secret that starts at `p` ends, with its replacement written; 0 when nothing
// starts there. `drop_rest` is set when the rest of the line goes.
template <typename Out>
std::size_t MaskSecretAt(std::string_view text, std::size_t p, Out &out, bool &drop_rest, Misses &misses) {
  const std::string_view rest = text.substr(p);
  if (rest.size() >= 13 && FoldedEnd(text, p, "authorization") != std::string_view::npos) {
    if (auto v = ValueAfterLabel(text, p, misses)) {
      out.append(text.substr(p, *v - p));
      out += kSecret;
      drop_rest = true;
      return text.size();
    }
  }
  // "bearer" and its blank, cuts between them read past.
  if (const std::size_t token = rest.size() >= 7 ? FoldedEnd(text, p, "bearer ") : std::string_view::npos;
      token != std::string_view::npos) {
    out.append(text.substr(p, token - p));
    out += kSecret;
    const std::size_t v = SkipCuts(text, token);
    return PlaceholderAt(text, v) ? v + kSecret.size() : ValueEnd(text, token, misses);
  }
  if (rest.size() >= 3 && rest.substr(0, 3) == "eyJ" && p >= misses.token_to) {
    // A token runs across cuts; its length is told without them.
    std::size_t end = p, dots = 0, cuts = 0;
    for (; end < text.size() && (IsTokenChar(At(text, end)) || text[end] == kCut); ++end) {
      if (text[end] == kCut && misses.stop && (*misses.stop)(text, SkipCuts(text, end))) break;
      dots += text[end] == '.';
      cuts += text[end] == kCut;
    }
    while (end > p && text[end - 1] == kCut) {
      --end;
      --cuts;
    }
    if (dots >= 2 && end - p - cuts >= 24) {
      out += kSecret;
      return end;
    }
    misses.token_to = end;
  }
  const unsigned char first = Fold(At(rest, 0));
  for (std::string_view word : kSecretWords) {
    if (At(word, 0) != first) continue;
    const std::size_t end = FoldedEnd(text, p, word);
    if (end == std::string_view::npos) continue;
    const auto v = ValueAfterLabel(text, end, misses);
    if (!v) return 0;
    out.append(text.substr(p, *v - p));
    out += kSecret;
    return PlaceholderAt(text, *v) ? *v + kSecret.size() : ValueEnd(text, *v, misses);
  }
  return 0;
}

bool LabelAt(std::string_view text, std::size_t p, Misses &misses) {
  if (text.substr(p, 5) == "peer " || text.substr(p, 8) == "account " || text.substr(p, 5) == "code ") return true;
  if (FoldedEnd(text, p, "authorization") != std::string_view::npos && ValueAfterLabel(text, p, misses)) return true;
  if (FoldedEnd(text, p, "bearer ") != std::string_view::npos) return true;
  for (std::string_view word : kSecretWords)
    if (const std::size_t end = FoldedEnd(text, p, word); end != std::string_view::npos)
      return ValueAfterLabel(text, end, misses).has_value();
  return false;
}

}  // namespace

bool LabelWordAt(std::string_view text, std::size_t p) {
  if (p >= text.size()) return false;
  const unsigned char first = Fold(At(text, p));
  if (first == 'a' && FoldedEnd(text, p, "authorization") != std::string_view::npos) return true;
  if (first == 'b' && FoldedEnd(text, p, "bearer ") != std::string_view::npos) return true;
  for (std::string_view word : {std::string_view("peer "), std::string_view("account "), std::string_view("code ")})
    if (At(text, p) == At(word, 0) && FoldedEnd(text, p, word) != std::string_view::npos) return true;
  for (std::string_view word : kSecretWords)
    if (At(word, 0) == first && FoldedEnd(text, p, word) != std::string_view::npos) return true;
  return false;
}

std::optional<std::size_t> ValueAfterName(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  // Cuts are read past wherever they stand: a colour code between a label and its value parts
  // neither.
  const auto blank = [&](std::size_t j) { return text[j] == ' ' || text[j] == '\t' || text[j] == kCut; };
  std::size_t i = pos;
  while (i < n && (IsLabelChar(At(text, i)) || text[i] == kCut)) ++i;
  if (i < n && IsQuote(At(text, i))) i = SkipCuts(text, i + 1);
  while (i < n && blank(i)) ++i;
  if (i >= n || (text[i] != ':' && text[i] != '=')) return std::nullopt;
  ++i;
  while (i < n && blank(i)) ++i;
  if (i < n && IsQuote(At(text, i))) i = SkipCuts(text, i + 1);
  if (i >= n || IsTerminator(At(text, i))) return std::nullopt;
  return i;
}

std::size_t Ipv4Size(std::string_view text) {
  // Cuts between the digits and dots are read past: the address is sent whole.
  std::size_t i = 0;
  for (int octet = 0; octet < 4; ++octet) {
    i = SkipCuts(text, i);
    int value = 0, digits = 0;
    for (;;) {
      const std::size_t j = digits > 0 ? SkipCuts(text, i) : i;
      if (j >= text.size() || !IsDigit(At(text, j))) break;
      if (digits == 3) return 0;  // a fourth digit in a row
      value = value * 10 + (text[j] - '0');
      ++digits;
      i = j + 1;
    }
    if (digits == 0 || value > 255) return 0;
    if (octet < 3) {
      const std::size_t j = SkipCuts(text, i);
      if (j >= text.size() || text[j] != '.') return 0;
      i = j + 1;
    }
  }
  if (i < text.size()) {
    if (WordAfter(text, i)) return 0;
    if (text[i] == '.' && i + 1 < text.size() && IsDigit(At(text, i + 1))) return 0;
  }
  return i;
}

bool IsIpv6(std::string_view text) {
  if (text.empty() || text == "::" || text == "::1") return false;
  const std::size_t gap = text.find("::");
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos)
    return false;
  bool digit = false;
  for (char c : text) digit = digit || IsDigit(static_cast<unsigned char>(c));
  if (!digit) return false;
  int groups = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ':') {
      ++i;
      continue;
    }
    std::size_t j = text.find(':', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string_view group = text.substr(i, j - i);
    if (group.find('.') != std::string_view::npos) {
      if (j != text.size() || Ipv4Size(group) != group.size()) return false;
      groups += 2;
      break;
    }
    if (group.size() > 4) return false;
    for (char c : group)
      if (!IsHex(static_cast<unsigned char>(c))) return false;
    ++groups;
    i = j;
  }
  return gap == std::string_view::npos ? groups == 8 : groups <= 7;
}

namespace {

// The first bytes of every label the secret masker knows, in both cases ("eyJ" in its own).
constexpr ByteSet kSecretStart([](unsigned char c) {
  const unsigned char f = Fold(c);
  return f == 'a' || f == 'b' || f == 's' || f == 'p' || f == 't' || f == 'c' || f == 'r' || f == 'f' ||
         c == 'e';
});

// The first position at or after `p` that begins a word with the first byte of a label. A
// labelled value needs a ":" or "=" after its label, so from `last_sign` on (the last of them, 0
// when there is none) only "bearer " and "eyJ" can begin.
std::size_t NextSecretStart(std::string_view text, std::size_t p, std::size_t last_sign) {
  for (; p < text.size(); ++p) {
    const unsigned char c = At(text, p);
    if (kSecretStart[c] && WordStart(text, p) && (p < last_sign || Fold(c) == 'b' || c == 'e')) return p;
  }
  return text.size();
}

}  // namespace

template <typename Out>
bool MaskLabelledSecretsTo(std::string_view text, Out &out, const PrivateStart *stop) {
  std::size_t last_sign = text.size();
  while (last_sign > 0 && text[last_sign - 1] != ':' && text[last_sign - 1] != '=') --last_sign;
  if (last_sign > 0) --last_sign;
  std::size_t p = NextSecretStart(text, 0, last_sign);
  if (p == text.size()) return false;
  // Nearly every line has a word that begins as a label does: the text is written out only from
  // the first value masked on, which is looked for without writing first.
  struct Unwritten {
    void append(std::string_view) {}
    void operator+=(std::string_view) {}
  } unwritten;
  bool writing = false;
  Misses misses;
  misses.stop = stop;
  while (p < text.size()) {
    bool drop_rest = false;
    std::size_t copy_from = p;
    if (const Misses before = misses; !writing && MaskSecretAt(text, p, unwritten, drop_rest, misses)) {
      misses = before;
      drop_rest = false;
      out.assign(text.substr(0, p));
      writing = true;
    }
    std::size_t end = 0;
    if (writing && (end = MaskSecretAt(text, p, out, drop_rest, misses)) != 0) {
      if (drop_rest) return true;
      copy_from = p = end;
    } else {
      ++p;
    }
    const std::size_t next = NextSecretStart(text, p, last_sign);
    if (writing) out.append(text.substr(copy_from, next - copy_from));
    p = next;
  }
  return writing;
}

template bool MaskLabelledSecretsTo(std::string_view, std::string &, const PrivateStart *);
bool MaskLabelledSecretsInto(std::string_view text, std::string &out, const PrivateStart *stop) {
  return MaskLabelledSecretsTo(text, out, stop);
}

std::string MaskLabelledSecrets(std::string_view text) {
  return Masked(text, [](std::string_view t, std::string &out) { return MaskLabelledSecretsInto(t, out); });
}

// Where the domain that begins at `begin` and may end at `end` ends once trailing dots, hyphens
// and cuts are dropped, when it is an address's (its last dot is not its first byte and is
// followed by two letters or more, cuts aside); npos otherwise. Reads at most a label's length
// back, so that a run read across many cuts is judged at each in little time.
std::size_t DomainEnd(std::string_view text, std::size_t begin, std::size_t end) {
  constexpr std::size_t kLongestLabel = 63;
  for (std::size_t trimmed = 0;
       end > begin && (text[end - 1] == '.' || text[end - 1] == '-' || text[end - 1] == kCut); --end)
    if (++trimmed > kLongestLabel) return std::string_view::npos;
  std::size_t i = end, letters = 0;
  for (; i > begin && text[i - 1] != '.'; --i) {
    if (end - i > kLongestLabel) return std::string_view::npos;
    if (text[i - 1] == kCut) continue;
    if (!IsLetter(At(text, i - 1))) return std::string_view::npos;
    ++letters;
  }
  if (i == begin || letters < 2 || SkipCuts(text, begin) == i - 1) return std::string_view::npos;
  return end;
}

template <typename Out>
bool MaskEmailsTo(std::string_view text, Out &out, const PrivateStart *stop) {
  std::size_t at = text.find('@');
  if (at == std::string_view::npos) return false;
  out.clear();
  std::size_t written = 0;
  while (at != std::string_view::npos) {
    // The local part begins after a cut (a colour code before an address parts it from the
    // word before, which may be a name), but runs across cuts right before the at sign.
    std::size_t local = at;
    while (local > written && text[local - 1] == kCut) --local;
    while (local > written && IsLocalPartChar(At(text, local - 1))) --local;
    local = SkipCuts(text.substr(0, at), local);
    // The domain ends at the first cut where the text up to it is one (what a control parts
    // from an address is mostly another word), else reads across the cut to the next.
    std::size_t domain_end = std::string_view::npos;
    if (local < at) {
      for (std::size_t end = at + 1;; ++end) {
        const std::size_t piece = end;
        while (end < text.size() && IsDomainChar(At(text, end))) ++end;
        // What a cut parts from the domain and an at sign ends is the next address's local part.
        if (piece > at + 1 && end < text.size() && text[end] == '@') break;
        if (const std::size_t valid = DomainEnd(text, at + 1, end); valid != std::string_view::npos) {
          domain_end = valid;
          break;
        }
        if (end >= text.size() || text[end] != kCut) break;
        const std::size_t next = SkipCuts(text, end);
        if (stop && next < text.size() && (*stop)(text, next)) break;
        end = next - 1;
      }
    }
    const bool address = domain_end != std::string_view::npos;
    if (address) {
      out.append(text.substr(written, local - written));
      out += "<email>";
      written = domain_end;
      at = text.find('@', written);
    } else {
      at = text.find('@', at + 1);
    }
  }
  out.append(text.substr(written));
  return true;
}

template bool MaskEmailsTo(std::string_view, std::string &, const PrivateStart *);
bool MaskEmailsInto(std::string_view text, std::string &out, const PrivateStart *stop) {
  return MaskEmailsTo(text, out, stop);
}

std::string MaskEmails(std::string_view text) {
  return Masked(text, [](std::string_view t, std::string &out) { return MaskEmailsInto(t, out); });
}

namespace {

// Copies the text from `p` up to the next occurrence of the finder's needle (or the end) and
// returns where that occurrence starts.
// A label of exact bytes, found across cuts when the text holds any (a line without a cut, most
// of a log, is searched with the finder's table).
struct Label {
  const TextFinder &finder;
  bool cuts;
  // Where the label that begins at `p` ends, or npos.
  std::size_t End(std::string_view text, std::size_t p) const {
    const std::string_view label = finder.needle();
    if (!cuts) return text.substr(p, label.size()) == label ? p + label.size() : std::string_view::npos;
    std::size_t i = p;
    for (std::size_t k = 0; k < label.size(); ++k, ++i) {
      if (k > 0) i = SkipCuts(text, i);
      if (i >= text.size() || text[i] != label[k]) return std::string_view::npos;
    }
    return i;
  }
  std::size_t Find(std::string_view text, std::size_t from = 0) const {
    if (!cuts) return finder.Find(text, from);
    for (std::size_t p = from; p < text.size(); ++p)
      if (text[p] == finder.needle()[0] && End(text, p) != std::string_view::npos) return p;
    return std::string_view::npos;
  }
};

template <typename Out>
std::size_t CopyUpTo(std::string_view text, std::size_t p, const Label &literal, Out &out) {
  const std::size_t next = std::min(literal.Find(text, p), text.size());
  out.append(text.substr(p, next - p));
  return next;
}

const TextFinder kPeerLabel("peer "), kAccountLabel("account "), kRoomLabel("code ");

}  // namespace

template <typename Out>
bool MaskAccountsTo(std::string_view text, std::string_view label, Out &out) {
  const std::optional<TextFinder> other =
      label == kPeerLabel.needle() || label == kAccountLabel.needle() ? std::nullopt : std::optional(TextFinder(label));
  const Label finder{other ? *other : label == kPeerLabel.needle() ? kPeerLabel : kAccountLabel,
                     text.find(kCut) != std::string_view::npos};
  std::size_t p = finder.Find(text);
  if (p == std::string_view::npos) return false;
  out.assign(text.substr(0, p));
  while (p < text.size()) {
    // The label and its digits may stand across cuts.
    std::size_t end = finder.End(text, p), digits = 0;
    if (WordStart(text, p)) {
      for (std::size_t i = SkipCuts(text, end); i < text.size() && IsDigit(At(text, i)); i = SkipCuts(text, i + 1)) {
        ++digits;
        end = i + 1;
      }
    }
    if (digits >= 6) {
      out.append(label);
      out += "<player>";
      p = end;
    } else {
      out.append(text.substr(p++, 1));
    }
    p = CopyUpTo(text, p, finder, out);
  }
  return true;
}

template bool MaskAccountsTo(std::string_view, std::string_view, std::string &);
bool MaskAccountsInto(std::string_view text, std::string_view label, std::string &out) {
  return MaskAccountsTo(text, label, out);
}

std::string MaskAccounts(std::string_view text, std::string_view label) {
  return Masked(text,
                [label](std::string_view t, std::string &out) { return MaskAccountsInto(t, label, out); });
}

template <typename Out>
bool MaskRoomCodesTo(std::string_view text, Out &out) {
  const Label room{kRoomLabel, text.find(kCut) != std::string_view::npos};
  std::size_t p = room.Find(text);
  if (p == std::string_view::npos) return false;
  out.assign(text.substr(0, p));
  while (p < text.size()) {
    if (WordStart(text, p)) {
      // The label and the six may stand across cuts.
      std::size_t i = room.End(text, p), k = 0;
      bool ok = false, all = true;
      for (; k < 6; ++k, ++i) {
        i = SkipCuts(text, i);
        if (i >= text.size()) break;
        all = all && kRoomAlphabet.find(text[i]) != std::string_view::npos;
        ok = ok || IsLetter(At(text, i));
      }
      if (k == 6 && all && ok && (i == text.size() || !WordAfter(text, i))) {
        out += "code <room>";
        p = CopyUpTo(text, i, room, out);
        continue;
      }
    }
    out.append(text.substr(p++, 1));
    p = CopyUpTo(text, p, room, out);
  }
  return true;
}

template bool MaskRoomCodesTo(std::string_view, std::string &);
bool MaskRoomCodesInto(std::string_view text, std::string &out) { return MaskRoomCodesTo(text, out); }

std::string MaskRoomCodes(std::string_view text) {
  return Masked(text, MaskRoomCodesInto);
}

namespace {

// The length of the IPv6 address in the run of hex digits, ":" and "." (port and trimmed ends
// left out), or 0.
std::size_t Ipv6Size(std::string_view run) {
  std::size_t n = run.size();
  for (;;) {
    if (n > 0 && run[n - 1] == '.') {
      --n;
    } else if (n > 0 && run[n - 1] == ':' && !(n >= 2 && run[n - 2] == ':')) {
      --n;
    } else {
      break;
    }
  }
  if (n <= 2) return 0;  // also a run trimmed to nothing or to one colon
  if (!IsIpv6(run.substr(0, n))) {
    // A port may follow the address.
    const std::size_t colon = run.substr(0, n).rfind(':');
    if (colon == std::string_view::npos || colon < 3) return 0;
    for (std::size_t i = colon + 1; i < n; ++i)
      if (!IsDigit(At(run, i))) return 0;
    n = colon;
    if (!IsIpv6(run.substr(0, n))) return 0;
  }
  return n;
}

// The length of the IPv6 address (with its zone) at `p`, or 0. Cuts inside the run are read
// past: the address is judged as it is sent.
std::size_t Ipv6At(std::string_view text, std::size_t p) {
  std::size_t run = 0;
  bool cuts = false;
  for (; p + run < text.size(); ++run) {
    const char c = text[p + run];
    if (!IsHex(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != kCut) break;
    cuts = cuts || c == kCut;
  }
  std::size_t n = 0;
  if (!cuts) {
    n = Ipv6Size(text.substr(p, run));
  } else {
    std::string sent;
    std::vector<std::size_t> at;
    for (std::size_t i = p; i < p + run; ++i)
      if (text[i] != kCut) {
        sent.push_back(text[i]);
        at.push_back(i);
      }
    const std::size_t m = Ipv6Size(sent);
    n = m == 0 ? 0 : at[m - 1] + 1 - p;
  }
  if (n == 0) return 0;
  if (p + n < text.size()) {
    if (text[p + n] == '%') {
      // The zone runs across cuts, as the address does.
      std::size_t zone = p + n + 1, end = zone;
      for (; zone < text.size() && (IsTokenChar(At(text, zone)) || text[zone] == kCut); ++zone)
        if (text[zone] != kCut) end = zone + 1;
      if (end == p + n + 1) return 0;
      n = end - p;
    } else if (WordAfter(text, p + n)) {
      return 0;
    }
  }
  return n;
}

bool AfterVersionWord(std::string_view text, std::size_t p) {
  std::size_t end = p;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '(' || text[end - 1] == kCut))
    --end;
  // The word's letters, read back across cuts; no version word is longer than seven.
  std::string word;
  for (std::size_t start = end; start > 0 && word.size() <= 7; --start) {
    if (text[start - 1] == kCut) continue;
    if (!IsLetter(At(text, start - 1))) break;
    word.insert(word.begin(), text[start - 1]);
  }
  for (std::string_view version : kVersionWords)
    if (EqualsFolded(word, version)) return true;
  return false;
}

// An address begins with a hex digit (IPv4 with a digit) or, for IPv6, a colon.
constexpr ByteSet kAddressStart([](unsigned char c) { return IsHex(c) || c == ':'; });

// The first position at or after `p` where an address may begin: a byte that can begin one,
// at a word start and not after a ".". Both kinds hold a digit, so none begins after `end`,
// the position after the text's last digit.
std::size_t NextAddressStart(std::string_view text, std::size_t p, std::size_t end) {
  for (; p < end; ++p)
    if (kAddressStart[At(text, p)] && (p == 0 || (text[p - 1] != '.' && WordStart(text, p)))) return p;
  return text.size();
}

}  // namespace

template <typename Out>
bool MaskAddressesTo(std::string_view text, Out &out) {
  std::size_t end = text.size();
  while (end > 0 && !IsDigit(At(text, end - 1))) --end;
  std::size_t p = NextAddressStart(text, 0, end);
  if (p == text.size()) return false;
  // Nearly every line has a word that begins with a hex letter and a digit somewhere: the text
  // is written out only from the first address masked on.
  bool writing = false;
  const auto mask = [&](std::string_view replacement) {
    if (!writing) out.assign(text.substr(0, p));
    writing = true;
    out += replacement;
  };
  while (p < text.size()) {
    const unsigned char before = p == 0 ? ' ' : At(text, p - 1);
    std::size_t n = 0, k = 0, copy_from = p;
    if (before != ':' && (n = Ipv6At(text, p)) != 0) {
      mask("<ipv6>");
      copy_from = p += n;
    } else if ((k = Ipv4Size(text.substr(p))) != 0) {
      const std::string_view rest = text.substr(p);
      if (rest.substr(0, 2) == "0." || rest.substr(0, 4) == "127." || AfterVersionWord(text, p)) {
        p += k;  // kept as it stands, copied below
      } else {
        mask("<ipv4>");
        copy_from = p += k;
      }
    } else {
      ++p;
    }
    const std::size_t next = NextAddressStart(text, p, end);
    if (writing) out.append(text.substr(copy_from, next - copy_from));
    p = next;
  }
  return writing;
}

template bool MaskAddressesTo(std::string_view, std::string &);
bool MaskAddressesInto(std::string_view text, std::string &out) { return MaskAddressesTo(text, out); }

std::string MaskAddresses(std::string_view text) {
  return Masked(text, MaskAddressesInto);
}

}  // namespace dvh::scrub
