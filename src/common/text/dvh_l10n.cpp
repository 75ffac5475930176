// Languages, UTF-8 and the two code pages. The conversions go through byte tables built once:
// each code-page byte's UTF-8 form, and each code point below U+2200 back to its byte.
#include "dvh_l10n.h"

#include <atomic>
#include <cstring>

namespace {

// Windows-1252 0x80..0x9F; the five bytes it leaves unassigned keep their own value.
constexpr uint16_t k_1252_high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
// Windows-1251 0x80..0xBF; 0x98 is unassigned.
constexpr uint16_t k_1251_high[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Accented Latin letters U+00C0..U+00FF without their accents.
constexpr char k_plain_latin[65] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUY?saaaaaaaceeeeiiiidnooooo?ouuuuy?y";

// Values are row indexes into dvh_l10n_languages, so choosers list en, pt-BR, fr, de, it, ru, es:
// position 4 holds 6, the Italian row. Each row must appear exactly once, and moving a row in that
// table means changing this one too.
constexpr int kLanguageOrder[DVH_L10N_LANGUAGE_COUNT] = {0, 1, 2, 3, 6, 5, 4};
// The constructor of Tables uses page values as indexes without a check. The highest value in the
// two arrays above is 0x2122, so it fits; a larger one would need a larger span.
constexpr uint32_t kReverseSpan = 0x2200;  // every assigned character of both pages lies below

// Only the irregular ranges need arrays. Page 1251 places its last 64 bytes in one run from
// U+0410, so 0xE0 gives 0x410 + 0x20 = U+0430, and in page 1252 the bytes from 0xA0 up equal their
// code points.
uint32_t codepoint_of(bool cyrillic, uint8_t b) {
  if (b < 0x80) return b;
  if (cyrillic) return b >= 0xC0 ? 0x410u + (b - 0xC0u) : k_1251_high[b - 0x80];
  return b < 0xA0 ? k_1252_high[b - 0x80] : b;
}

char fallback(uint32_t code) {
  if (code >= 0xC0 && code <= 0xFF) return k_plain_latin[code - 0xC0];
  switch (code) {
    case 0xAB:
    case 0xBB:
    case 0x201C:
    case 0x201D:
      return '"';
    case 0x152:
      return 'O';
    case 0x153:
      return 'o';
    case 0x160:
      return 'S';
    case 0x161:
      return 's';
    case 0x178:
      return 'Y';
    case 0x17D:
      return 'Z';
    case 0x17E:
      return 'z';
    case 0x2013:
    case 0x2014:
      return '-';
    case 0x2018:
    case 0x2019:
      return '\'';
    default:
      return '?';
  }
}

struct Tables {
  // UTF-8 of each byte: up to three bytes, then the length in the top byte.
  uint32_t utf8[2][256];
  uint8_t reverse[2][kReverseSpan];  // code point -> byte, or the fallback
  Tables() {
    for (int page = 0; page < 2; ++page) {
      // The fallbacks go in first and the page's real characters then replace them. In the other
      // order U+00AB would become a plain quote even though both pages have a byte for it.
      for (uint32_t code = 0; code < kReverseSpan; ++code) reverse[page][code] = uint8_t(fallback(code));
      for (int b = 0; b < 256; ++b) {
        const uint32_t c = codepoint_of(page == 1, uint8_t(b));
        uint32_t packed;
        // The first UTF-8 byte sits in the lowest bits, so U+00E9 packs to 0x0200A9C3: bytes C3
        // A9, length 2. The four-byte copy in dvh_cp_to_utf8 relies on this layout and on a
        // little-endian machine.
        if (c < 0x80)
          packed = c | 1u << 24;
        else if (c < 0x800)
          packed = (0xC0 | c >> 6) | (0x80 | (c & 0x3F)) << 8 | 2u << 24;
        else
          packed = (0xE0 | c >> 12) | (0x80 | ((c >> 6) & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16 | 3u << 24;
        utf8[page][b] = packed;
        reverse[page][c] = uint8_t(b);
      }
    }
  }
};
// Filled during static initialisation and only read afterwards, so threads can share it without a
// lock. Static initialisers in other source files must not use the conversions, as their order
// against this one is not fixed.
const Tables k_tables;

int page_of(uint32_t codepage) {
  return codepage == 1251 ? 1 : 0;
}

// Relaxed order is enough because the number stands alone: no other data is published through it.
std::atomic<uint32_t> s_display{0};

// Needs eight readable bytes at p. The copy permits any alignment, and the mask tests the top bit
// of each byte, so byte order does not matter.
bool ascii8(const uint8_t *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

}  // namespace

extern "C" {

// Row 0 must stay English: dvh_l10n_infer_language recognises it by address and returns its code
// as the default.
const dvh_l10n_language_t dvh_l10n_languages[DVH_L10N_LANGUAGE_COUNT] = {
    {"en", "English", 1252}, {"pt-BR", "Brazilian Portuguese", 1252},
    {"fr", "French", 1252},  {"de", "German", 1252},
    {"es", "Spanish", 1252}, {"ru", "Russian", 1251},
    {"it", "Italian", 1252}};

const dvh_l10n_language_t *dvh_l10n_language(const char *code) {
  if (!code) return nullptr;
  for (const dvh_l10n_language_t &l : dvh_l10n_languages)
    if (std::strcmp(l.code, code) == 0) return &l;
  return nullptr;
}

const dvh_l10n_language_t *dvh_l10n_language_listed(int i) {
  return i >= 0 && i < DVH_L10N_LANGUAGE_COUNT ? &dvh_l10n_languages[kLanguageOrder[i]] : nullptr;
}

// Null and unknown codes are passed over, since their lookup gives null. "en" with "ru" gives
// "ru", "fr" with "ru" gives "fr", and two unknown codes give "en". The result points into the
// static table, so it is not to be freed.
const char *dvh_l10n_infer_language(const char *game_text, const char *subtitles) {
  for (const char *code : {game_text, subtitles}) {
    const dvh_l10n_language_t *l = dvh_l10n_language(code);
    if (l && l != &dvh_l10n_languages[0]) return l->code;
  }
  return dvh_l10n_languages[0].code;
}

// Writes *code only on success, so a caller must test the count before using it.
int dvh_utf8_decode(const uint8_t *s, size_t length, uint32_t *code) {
  if (length == 0) return 0;
  const uint8_t lead = s[0];
  if (lead < 0x80) return *code = lead, 1;
  int n;
  uint32_t c, least;
  if (lead >= 0xC0 && lead <= 0xDF)
    n = 2, c = lead & 0x1Fu, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF)
    n = 3, c = lead & 0x0Fu, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF7)
    n = 4, c = lead & 0x07u, least = 0x10000;
  else
    return 0;
  if (size_t(n) > length) return 0;
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = c << 6 | (s[i] & 0x3Fu);
  }
  // The limit least rejects overlong forms: C1 81 yields 0x41, which is below 0x80 and belongs in
  // one byte. Surrogates and values past U+10FFFF fail here too.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code = c;
  return n;
}

int dvh_utf8_valid(const void *bytes, size_t length) {
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  if (!p) return length == 0;
  size_t at = 0;
  while (at < length) {
    // The index stands at a character boundary on every round, so skipping eight ASCII bytes
    // cannot hide a sequence that was cut short.
    if (at + 8 <= length && ascii8(p + at)) {
      at += 8;
      continue;
    }
    uint32_t code;
    const int n = dvh_utf8_decode(p + at, length - at, &code);
    if (n == 0) return 0;
    at += size_t(n);
  }
  return 1;
}

uint32_t dvh_cp_codepoint(uint32_t codepage, uint8_t byte) {
  return codepoint_of(codepage == 1251, byte);
}

int dvh_cp_assigned(uint32_t codepage, uint8_t b) {
  if (codepage == 1251) return b != 0x98;
  return !(b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D);
}

uint8_t dvh_cp_from_codepoint(uint32_t codepage, uint32_t code) {
  if (code < 0x80) return uint8_t(code);
  return code < kReverseSpan ? k_tables.reverse[page_of(codepage)][code] : '?';
}

int64_t dvh_cp_to_utf8(uint32_t codepage, const void *bytes, size_t length, char *out, size_t size) {
  if (!out || size == 0 || (!bytes && length)) return -1;
  const uint8_t *in = static_cast<const uint8_t *>(bytes);
  const uint32_t *table = k_tables.utf8[page_of(codepage)];
  size_t at = 0, i = 0;
  // Where every character may take three bytes and a store of four, no check per character.
  while (i + 8 <= length && size - at > 8 * 3 + 4) {
    if (ascii8(in + i)) {
      std::memcpy(out + at, in + i, 8);
      at += 8, i += 8;
      continue;
    }
    for (int k = 0; k < 8; ++k) {
      const uint32_t packed = table[in[i++]];
      // Stores four bytes but advances by the character's length; the next character or the
      // terminator overwrites the surplus. Eight characters reach at most 25 bytes past the
      // starting position, within the room the loop condition demands.
      std::memcpy(out + at, &packed, 4);
      at += packed >> 24;
    }
  }
  for (; i < length; ++i) {
    const uint32_t packed = table[in[i]];
    const size_t n = packed >> 24;
    // The >= keeps one byte for the terminator. After -1 the buffer holds an unterminated part of
    // the text.
    if (at + n >= size) return -1;
    for (size_t k = 0; k < n; ++k) out[at + k] = char(packed >> (8 * k));
    at += n;
  }
  out[at] = 0;
  return int64_t(at);
}

int64_t dvh_utf8_to_cp(uint32_t codepage, const char *text, char *out, size_t size) {
  if (!out || size == 0 || !text) return -1;
  const uint8_t *in = reinterpret_cast<const uint8_t *>(text);
  const size_t length = std::strlen(text);
  const uint8_t *reverse = k_tables.reverse[page_of(codepage)];
  size_t at = 0, i = 0;
  while (i < length) {
    if (i + 8 <= length && size - at > 8 && ascii8(in + i)) {
      std::memcpy(out + at, in + i, 8);
      at += 8, i += 8;
      continue;
    }
    if (at + 1 >= size) return -1;
    const uint8_t lead = in[i];
    if (lead < 0x80) {
      out[at++] = char(lead);
      ++i;
      continue;
    }
    uint32_t code;
    // Two-byte sequences (all of Cyrillic and accented Latin) decode here; others in full.
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < length && (in[i + 1] & 0xC0) == 0x80) {
      // Two-byte sequences end at U+07FF, inside the table, so the index needs no range check. D0
      // 96 gives 0x416, which page 1251 turns into byte 0xC6 and page 1252 into '?'.
      out[at++] = char(reverse[(lead & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu)]);
      i += 2;
      continue;
    }
    const int n = dvh_utf8_decode(in + i, length - i, &code);
    if (n == 0) return -1;
    i += size_t(n);
    out[at++] = char(code < kReverseSpan ? reverse[code] : '?');
  }
  out[at] = 0;
  return int64_t(at);
}

int32_t dvh_cp_charset(uint32_t codepage) {
  return codepage == 1251 ? 204 : 0;
}

void dvh_l10n_set_display_codepage(uint32_t codepage) {
  s_display.store(codepage, std::memory_order_relaxed);
}
uint32_t dvh_l10n_display_codepage(void) {
  return s_display.load(std::memory_order_relaxed);
}
int32_t dvh_l10n_display_charset(int32_t fallback) {
  const uint32_t cp = dvh_l10n_display_codepage();
  return cp == 0 ? fallback : dvh_cp_charset(cp);
}

namespace {
// A plain pointer without synchronisation: set it while no other thread can be in
// dvh_l10n_text_or.
dvh_l10n_lookup_fn s_lookup = nullptr;
}

void dvh_l10n_set_lookup(dvh_l10n_lookup_fn lookup) {
  s_lookup = lookup;
}

// Only null selects english; an empty string from the lookup is returned as it is.
const char *dvh_l10n_text_or(uint32_t id, const char *english) {
  const char *text = s_lookup ? s_lookup(id) : nullptr;
  return text ? text : english;
}

int dvh_l10n_id_fixed(uint32_t id) {
  return id == 10;
}

}  // extern "C"

// The rows are not in the order of dvh_l10n_languages, so match them by code and not by index.
extern "C" const dvh_l10n_credit_t dvh_l10n_credits[DVH_L10N_CREDIT_COUNT] = {
    {"pt-BR", "game text", "Lumenwick Interactive", "", "official"},
    {"fr", "game text", "Lumenwick Interactive", "", "official"},
    {"de", "game text", "Lumenwick Interactive", "", "official"},
    {"es", "game text", "Lumenwick Interactive", "", "official"},
    {"ru", "game text and subtitles", "", "", "community"},
    {"it", "subtitles", "", "", "community"},
    {"en", "caption timings, restored dialogue and its audio", "", "", "community"},
};
