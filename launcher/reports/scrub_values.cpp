#include <algorithm>
#include <array>
#include <cstdint>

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

std::size_t TerminatorFrom(std::string_view text, std::size_t i) {
  while (i < text.size() && !IsTerminator(At(text, i))) ++i;
  return i;
}

// What the scans of one line found nothing in, so that a long run is read once rather than once
// from each word in it: a label scan from anywhere in [label_from, label_to] ends at label_to and
// finds no value there, and a token that starts before token_to ends at token_to too, with no
// more dots and fewer bytes than the one that fell short there.
struct Misses {
  std::size_t label_from = 1, label_to = 0;
  std::size_t token_to = 0;
};

std::optional<std::size_t> ValueAfterLabel(std::string_view text, std::size_t pos, Misses &misses) {
  if (pos >= misses.label_from && pos <= misses.label_to) return std::nullopt;
  const auto v = ValueAfterName(text, pos);
  if (!v) {
    std::size_t end = pos;
    while (end < text.size() && IsLabelChar(At(text, end))) ++end;
    misses.label_from = pos;
    misses.label_to = end;
  }
  return v;
}

// Where the secret that starts at `p` ends, with its replacement written; 0 when nothing
// starts there. `drop_rest` is set when the rest of the line goes.
template <typename Out>
std::size_t MaskSecretAt(std::string_view text, std::size_t p, Out &out, bool &drop_rest, Misses &misses) {
  const std::string_view rest = text.substr(p);
  if (rest.size() >= 13 && StartsFolded(rest, "authorization")) {
    if (auto v = ValueAfterLabel(text, p, misses)) {
      out.append(text.substr(p, *v - p));
      out += kSecret;
      drop_rest = true;
      return text.size();
    }
  }
  if (rest.size() >= 7 && StartsFolded(rest, "bearer") && rest[6] == ' ') {
    out.append(rest.substr(0, 7));
    out += kSecret;
    return TerminatorFrom(text, p + 7);
  }
  if (rest.size() >= 3 && rest.substr(0, 3) == "eyJ" && p >= misses.token_to) {
    std::size_t end = p, dots = 0;
    while (end < text.size() && IsTokenChar(At(text, end))) dots += text[end++] == '.';
    if (dots >= 2 && end - p >= 24) {
      out += kSecret;
      return end;
    }
    misses.token_to = end;
  }
  const unsigned char first = Fold(At(rest, 0));
  for (std::string_view word : kSecretWords) {
    if (At(word, 0) != first || word.size() > rest.size() || !StartsFolded(rest, word)) continue;
    const auto v = ValueAfterLabel(text, p + word.size(), misses);
    if (!v) return 0;
    out.append(text.substr(p, *v - p));
    out += kSecret;
    return TerminatorFrom(text, *v);
  }
  return 0;
}

}  // namespace

std::optional<std::size_t> ValueAfterName(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  std::size_t i = pos;
  while (i < n && IsLabelChar(At(text, i))) ++i;
  if (i < n && IsQuote(At(text, i))) ++i;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= n || (text[i] != ':' && text[i] != '=')) return std::nullopt;
  ++i;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < n && IsQuote(At(text, i))) ++i;
  if (i >= n || IsTerminator(At(text, i))) return std::nullopt;
  return i;
}

std::size_t Ipv4Size(std::string_view text) {
  std::size_t i = 0;
  for (int octet = 0; octet < 4; ++octet) {
    const std::size_t start = i;
    int value = 0;
    while (i < text.size() && IsDigit(At(text, i)) && i - start < 3) value = value * 10 + (text[i++] - '0');
    if (i == start || value > 255) return 0;
    if (i < text.size() && IsDigit(At(text, i))) return 0;  // a fourth digit in a row
    if (octet < 3) {
      if (i >= text.size() || text[i] != '.') return 0;
      ++i;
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
bool MaskLabelledSecretsTo(std::string_view text, Out &out) {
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

template bool MaskLabelledSecretsTo(std::string_view, std::string &);
template bool MaskLabelledSecretsTo(std::string_view, Rewrite &);
bool MaskLabelledSecretsInto(std::string_view text, std::string &out) { return MaskLabelledSecretsTo(text, out); }

std::string MaskLabelledSecrets(std::string_view text) {
  return Masked(text, MaskLabelledSecretsInto);
}

template <typename Out>
bool MaskEmailsTo(std::string_view text, Out &out) {
  std::size_t at = text.find('@');
  if (at == std::string_view::npos) return false;
  out.clear();
  std::size_t written = 0;
  while (at != std::string_view::npos) {
    std::size_t local = at;
    while (local > written && IsLocalPartChar(At(text, local - 1))) --local;
    std::size_t domain_end = at + 1;
    while (domain_end < text.size() && IsDomainChar(At(text, domain_end))) ++domain_end;
    while (domain_end > at + 1 && (text[domain_end - 1] == '.' || text[domain_end - 1] == '-'))
      --domain_end;
    const std::string_view domain = text.substr(at + 1, domain_end - at - 1);
    const std::size_t dot = domain.rfind('.');
    bool address = local < at && dot != std::string_view::npos && dot != 0 &&
                   domain.size() - dot - 1 >= 2;
    for (std::size_t i = dot + 1; address && i < domain.size(); ++i)
      address = IsLetter(At(domain, i));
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

template bool MaskEmailsTo(std::string_view, std::string &);
template bool MaskEmailsTo(std::string_view, Rewrite &);
bool MaskEmailsInto(std::string_view text, std::string &out) { return MaskEmailsTo(text, out); }

std::string MaskEmails(std::string_view text) {
  return Masked(text, MaskEmailsInto);
}

namespace {

// Copies the text from `p` up to the next occurrence of the finder's needle (or the end) and
// returns where that occurrence starts.
template <typename Out>
std::size_t CopyUpTo(std::string_view text, std::size_t p, const TextFinder &literal, Out &out) {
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
  const TextFinder &finder = other ? *other : label == kPeerLabel.needle() ? kPeerLabel : kAccountLabel;
  std::size_t p = finder.Find(text);
  if (p == std::string_view::npos) return false;
  out.assign(text.substr(0, p));
  while (p < text.size()) {
    std::size_t end = p + label.size();
    if (WordStart(text, p)) {
      while (end < text.size() && IsDigit(At(text, end))) ++end;
    }
    if (end - p - label.size() >= 6) {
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
template bool MaskAccountsTo(std::string_view, std::string_view, Rewrite &);
bool MaskAccountsInto(std::string_view text, std::string_view label, std::string &out) {
  return MaskAccountsTo(text, label, out);
}

std::string MaskAccounts(std::string_view text, std::string_view label) {
  return Masked(text,
                [label](std::string_view t, std::string &out) { return MaskAccountsInto(t, label, out); });
}

template <typename Out>
bool MaskRoomCodesTo(std::string_view text, Out &out) {
  std::size_t p = kRoomLabel.Find(text);
  if (p == std::string_view::npos) return false;
  out.assign(text.substr(0, p));
  while (p < text.size()) {
    if (text.size() - p >= 11 && WordStart(text, p) && !WordAfter(text, p + 11)) {
      const std::string_view code = text.substr(p + 5, 6);
      bool ok = false, all = true;
      for (char c : code) {
        all = all && kRoomAlphabet.find(c) != std::string_view::npos;
        ok = ok || IsLetter(static_cast<unsigned char>(c));
      }
      if (all && ok) {
        out += "code <room>";
        p = CopyUpTo(text, p + 11, kRoomLabel, out);
        continue;
      }
    }
    out.append(text.substr(p++, 1));
    p = CopyUpTo(text, p, kRoomLabel, out);
  }
  return true;
}

template bool MaskRoomCodesTo(std::string_view, std::string &);
template bool MaskRoomCodesTo(std::string_view, Rewrite &);
bool MaskRoomCodesInto(std::string_view text, std::string &out) { return MaskRoomCodesTo(text, out); }

std::string MaskRoomCodes(std::string_view text) {
  return Masked(text, MaskRoomCodesInto);
}

namespace {

// The length of the IPv6 address (with its zone) at `p`, or 0.
std::size_t Ipv6At(std::string_view text, std::size_t p) {
  std::size_t n = 0;
  while (p + n < text.size() &&
         (IsHex(At(text, p + n)) || text[p + n] == ':' || text[p + n] == '.'))
    ++n;
  for (;;) {
    if (n > 0 && text[p + n - 1] == '.') {
      --n;
    } else if (n > 0 && text[p + n - 1] == ':' && !(n >= 2 && text[p + n - 2] == ':')) {
      --n;
    } else {
      break;
    }
  }
  if (n <= 2) return 0;  // also a run trimmed to nothing or to one colon
  if (!IsIpv6(text.substr(p, n))) {
    // A port may follow the address.
    const std::size_t colon = text.substr(p, n).rfind(':');
    if (colon == std::string_view::npos || colon < 3) return 0;
    for (std::size_t i = colon + 1; i < n; ++i)
      if (!IsDigit(At(text, p + i))) return 0;
    n = colon;
    if (!IsIpv6(text.substr(p, n))) return 0;
  }
  if (p + n < text.size()) {
    if (text[p + n] == '%') {
      std::size_t zone = p + n + 1;
      while (zone < text.size() && IsTokenChar(At(text, zone))) ++zone;
      if (zone == p + n + 1) return 0;
      n = zone - p;
    } else if (WordAfter(text, p + n)) {
      return 0;
    }
  }
  return n;
}

bool AfterVersionWord(std::string_view text, std::size_t p) {
  std::size_t end = p;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '('))
    --end;
  std::size_t start = end;
  while (start > 0 && IsLetter(At(text, start - 1))) --start;
  const std::string_view word = text.substr(start, end - start);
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
template bool MaskAddressesTo(std::string_view, Rewrite &);
bool MaskAddressesInto(std::string_view text, std::string &out) { return MaskAddressesTo(text, out); }

std::string MaskAddresses(std::string_view text) {
  return Masked(text, MaskAddressesInto);
}

void Rewrite::append(std::string_view s) {
  const auto at = reinterpret_cast<std::uintptr_t>(s.data()), begin = reinterpret_cast<std::uintptr_t>(input_.data());
  const bool copy = !s.empty() && at >= begin && at + s.size() <= begin + input_.size();
  const std::size_t size = from_.size();
  from_.resize(size + s.size(), std::string_view::npos);
  if (copy)
    for (std::size_t k = 0; k < s.size(); ++k) from_[size + k] = at - begin + k;
  text_.append(s);
}

std::vector<Rewrite::Edit> Rewrite::Edits() const {
  std::vector<Edit> edits;
  std::size_t next = 0;  // the input byte a copy would take next
  for (std::size_t k = 0; k <= text_.size();) {
    if (k < text_.size() && from_[k] == next) {
      ++next;
      ++k;
      continue;
    }
    // What the masker wrote here, and the input bytes up to the next copy, make one edit.
    Edit edit{next, input_.size(), {}};
    while (k < text_.size() && from_[k] == std::string_view::npos) edit.text.push_back(text_[k++]);
    if (k < text_.size()) edit.end = from_[k];
    if (edit.end < edit.begin) edit.end = edit.begin;  // a copy out of order: written again
    if (edit.end > edit.begin || !edit.text.empty()) {
      if (input_.substr(edit.begin, edit.end - edit.begin) != edit.text) edits.push_back(std::move(edit));
    }
    if (k == text_.size()) break;
    next = from_[k];
  }
  return edits;
}

}  // namespace dvh::scrub
