// Game text and subtitle tables, caption blocks and the related text operations.
#include "dvh_l10n_tables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dvh_l10n.h"
#include "text_internal.h"

namespace {

// The first line must equal the header completely, so a subtitle table passed to the strings
// reader is refused, and the other way round.
constexpr char kStringsHeader[] = "# Dravenholt Zuduriraza game text 1";
constexpr char kSubtitlesHeader[] = "# Dravenholt Zuduriraza subtitles 1";
// The entry limit caps the table that dvh_kva_captions allocates from a count in the file: 8192 *
// 56 = 458,752 bytes.
constexpr uint32_t kPackVersion = 336, kPackHeader = 24, kEntrySize = 56, kMaxEntries = 8192;
// An entry's last 36 bytes, from offset 20 to 56, are a copy of the header that opens its record.
constexpr uint32_t kRecordHeader = 36, kMaxCaptionedData = 65536;

// Assembles the value byte by byte, so p may have any alignment and the host's byte order does not
// matter.
uint32_t get32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A whole field of decimal digits (at least one) at most limit; -1 otherwise.
int64_t decimal(const std::string &field, int64_t limit) {
  // Ten digits keep v below 10,000,000,000, far inside int64_t, so one limit check after the loop
  // is enough. Leading zeros count towards the ten.
  if (field.empty() || field.size() > 10) return -1;
  int64_t v = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v <= limit ? v : -1;
}

// The header line and the lines after it; false when the first line is not the header.
bool open_table(const void *bytes, size_t size, const char *header, dvh_text::Lines &lines) {
  if (!bytes) return false;
  const char *b = static_cast<const char *>(bytes);
  lines = dvh_text::Lines{b, b + size};
  std::string first;
  return lines.next(first) && first == header;
}

// Splits a line at its first two tabs; false without two.
bool three_fields(const std::string &line, std::string &a, std::string &b, std::string &c) {
  // Further tabs stay in c, so the last field may contain them.
  const size_t t1 = line.find('\t');
  if (t1 == std::string::npos) return false;
  const size_t t2 = line.find('\t', t1 + 1);
  if (t2 == std::string::npos) return false;
  a = line.substr(0, t1), b = line.substr(t1 + 1, t2 - t1 - 1), c = line.substr(t2 + 1);
  return true;
}

// The sample being collected by dvh_l10n_read_subtitles. Entry i of values belongs to entry i of
// texts, so both must grow together.
struct Sample {
  bool valid = false;
  std::string pack;
  uint32_t id = 0;
  std::vector<uint32_t> values;
  std::vector<std::string> texts;
};

// The callback gets pointers into s and into a local array, valid only during the call. A sample
// without lines is not delivered; a null callback still counts as a delivery.
bool deliver(Sample &s, dvh_subtitles_fn callback, void *context) {
  if (!s.valid || s.values.empty()) return false;
  std::vector<const char *> texts;
  for (const std::string &t : s.texts) texts.push_back(t.c_str());
  if (callback)
    callback(context, s.pack.c_str(), s.id, uint32_t(s.values.size()), s.values.data(), texts.data());
  return true;
}

// Covers the ASCII, Latin-1 and basic Cyrillic letters. The excluded 0xF7 here and 0xD7 below are
// the division and multiplication signs, which lie among the accented letters.
bool is_lower(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) || (c >= 0x430 && c <= 0x45F);
}
bool is_upper(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x400 && c <= 0x42F);
}

// Inserts a space after ". ! ?" between a lower-case and an upper-case letter; the count.
uint32_t space_sentences(std::string &text) {
  std::vector<std::pair<uint32_t, size_t>> cps;  // code point, byte offset
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    const int n = dvh_utf8_decode(reinterpret_cast<const uint8_t *>(text.data()) + i, text.size() - i, &c);
    // Bad UTF-8 leaves the text untouched, as nothing is written back before the end.
    if (n == 0) return 0;
    cps.emplace_back(c, i);
    i += size_t(n);
  }
  std::string out;
  uint32_t inserted = 0;
  size_t copied = 0;
  for (size_t k = 1; k + 1 < cps.size(); ++k) {
    const uint32_t c = cps[k].first;
    // Both neighbours must be letters of the right case: "Go.Now" becomes "Go. Now", while "U.S.A"
    // and "end...Then" stay as they are.
    if ((c == '.' || c == '!' || c == '?') && is_lower(cps[k - 1].first) && is_upper(cps[k + 1].first)) {
      out.append(text, copied, cps[k + 1].second - copied);
      out.push_back(' ');
      copied = cps[k + 1].second;
      ++inserted;
    }
  }
  if (inserted) text = out + text.substr(copied);
  return inserted;
}

// One line of the game-strings format: 1 with id and raw text, 0 for a comment, -1 malformed.
int gs_line(const std::string &line, uint32_t &id, std::string &text) {
  size_t i = 0;
  const auto blanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  blanks();
  if (i == line.size() || line[i] == ';') return 0;
  uint32_t v = 0;
  size_t digits = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 7)
    v = v * 10 + uint32_t(line[i++] - '0'), ++digits;
  // The loop above takes up to seven digits so that a seventh is noticed here; v stays below
  // 10,000,000 and cannot overflow.
  if (digits == 0 || digits > 6 || v > 65535) return -1;
  blanks();
  if (i == line.size() || line[i++] != '=') return -1;
  blanks();
  if (i == line.size() || line[i++] != '"') return -1;
  text.clear();
  for (;;) {
    if (i >= line.size()) return -1;
    const char c = line[i++];
    if (c == '"') {
      // A doubled quote stands for one quote character; a single one ends the text.
      if (i < line.size() && line[i] == '"') {
        text.push_back('"'), ++i;
        continue;
      }
      break;
    }
    if (c == '\\' && i < line.size()) {
      const char e = line[i];
      const char *from = "\"\\nrt", *to = "\"\\\n\r\t";
      const char *hit = std::strchr(from, e);
      // strchr also finds the terminator of from, so e is tested to keep a zero byte from counting
      // as an escape. An unknown escape such as \q keeps its backslash.
      if (hit && e) {
        text.push_back(to[hit - from]), ++i;
        continue;
      }
    }
    text.push_back(c);
  }
  blanks();
  // After the closing quote only blanks or a comment starting with ';' may follow.
  if (i < line.size() && line[i] != ';') return -1;
  id = v;
  return 1;
}

// The conversion letters of a printf format, at most 63.
std::string conversions(const char *text) {
  std::string letters;
  for (const char *p = text; p && *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    ++p;
    while (*p && std::strchr("-+ #0123456789.*hlLIw", *p)) ++p;
    if (!*p) break;
    // Flags, width, precision and length modifiers were skipped, and i is stored as d because
    // printf treats them alike: "%-5s %02i" gives "sd".
    if (letters.size() < 63) letters.push_back(*p == 'i' ? 'd' : *p);
  }
  return letters;
}

}  // namespace

extern "C" {

int32_t dvh_l10n_read_strings(const void *bytes, size_t size, dvh_strings_fn callback, void *context) {
  dvh_text::Lines lines{};
  if (!open_table(bytes, size, kStringsHeader, lines)) return -1;
  std::string line;
  int32_t count = 0;
  while (lines.next(line)) {
    const size_t tab = line.find('\t');
    // A line with an id but no text is skipped, so that string gets no translation.
    if (tab == std::string::npos || tab + 1 >= line.size()) continue;
    const int64_t id = decimal(line.substr(0, tab), 65535);
    if (id < 0) continue;
    std::string text = line.substr(tab + 1);
    text.resize(dvh_text::unescape(text.data(), text.size()));
    // Validation follows unescaping so that it covers the exact bytes the callback receives.
    if (!dvh_utf8_valid(text.data(), text.size())) continue;
    if (callback) callback(context, uint32_t(id), text.c_str());
    ++count;
  }
  return count;
}

int32_t dvh_l10n_read_subtitles(const void *bytes, size_t size, dvh_subtitles_fn callback, void *context) {
  dvh_text::Lines lines{};
  if (!open_table(bytes, size, kSubtitlesHeader, lines)) return -1;
  std::string line, a, b, c;
  Sample sample;
  int32_t count = 0;
  while (lines.next(line)) {
    if (!three_fields(line, a, b, c)) continue;
    if (a == "S") {
      if (b.empty() || b.size() > 15) continue;
      // An accepted S line ends the sample before it, so that one must be delivered before it is
      // replaced.
      if (deliver(sample, callback, context)) ++count;
      sample = Sample{};
      sample.pack = b;
      char *end = nullptr;
      const unsigned long long id = std::strtoull(c.c_str(), &end, 16);
      // strtoull alone would accept blanks, a sign or a 0x prefix, hence the digit check; eight
      // hex digits always fit the 32-bit id. With a bad id the sample stays invalid and its C
      // lines are dropped.
      sample.valid = !c.empty() && c.size() <= 8 && *end == 0 &&
                     c.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
      sample.id = uint32_t(id);
    } else if (a == "C") {
      if (!sample.valid || sample.values.size() >= DVH_CAPTION_MAX_LINES) continue;
      const int64_t value = decimal(b, 999);
      if (value < 0) continue;
      c.resize(dvh_text::unescape(c.data(), c.size()));
      if (!dvh_utf8_valid(c.data(), c.size())) continue;
      sample.values.push_back(uint32_t(value));
      sample.texts.push_back(c);
    }
  }
  // No S line follows the last sample, so it is delivered here.
  if (deliver(sample, callback, context)) ++count;
  return count;
}

uint32_t dvh_caption_build(uint32_t line_count, const uint32_t *values, const char *const *texts, void *out,
                           size_t capacity) {
  if (line_count < 1 || line_count > DVH_CAPTION_MAX_LINES || capacity < 8 || !values || !texts || !out)
    return 0;
  uint8_t *block = static_cast<uint8_t *>(out);
  size_t at = 8;
  for (uint32_t i = 0; i < line_count; ++i) {
    const size_t length = texts[i] ? std::strlen(texts[i]) : 0;
    // Each line takes four bytes of value, the text and a zero byte. One line "Hi" makes a block
    // of 8 + 4 + 2 + 1 = 15 bytes.
    if (at + 4 + length + 1 > capacity || at + 4 + length + 1 > 0xFFFFFFFFu) return 0;
    put32(block + at, values[i]);
    if (length) std::memcpy(block + at + 4, texts[i], length);
    block[at + 4 + length] = 0;
    at += 4 + length + 1;
  }
  // The total is known only now, so the header is written last. After a return of 0 the buffer may
  // hold lines without a valid header.
  put32(block, uint32_t(at));
  put32(block + 4, line_count);
  return uint32_t(at);
}

int32_t dvh_caption_lines(const void *data, size_t size, dvh_caption_line_fn callback, void *context) {
  const uint8_t *block = static_cast<const uint8_t *>(data);
  if (!block || size < 8 || get32(block) != size) return -1;
  const uint32_t count = get32(block + 4);
  // The smallest block is 13 bytes: the 8-byte header, one value and the zero byte of an empty
  // text.
  if (count < 1 || count > DVH_CAPTION_MAX_LINES || size <= 12) return -1;
  size_t at = 8;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 4 > size) return -1;
    const uint8_t *text = block + at + 4;
    const void *nul = std::memchr(text, 0, size - at - 4);
    if (!nul) return -1;
    const size_t length = size_t(static_cast<const uint8_t *>(nul) - text);
    // Lines are reported as they are checked, so a callback may have seen some before a later one
    // fails with -1. Callers that need all or nothing check first with a null callback, as
    // dvh_kva_captions does.
    if (callback) callback(context, get32(block + at), reinterpret_cast<const char *>(text), length);
    at += 4 + length + 1;
  }
  return int32_t(count);
}

// A 64-bit FNV-1a hash that starts after the length field. A null block, or one of four bytes or
// fewer, gives the initial value.
uint64_t dvh_caption_fingerprint(const void *block, size_t length) {
  uint64_t h = 0xCBF29CE484222325ull;
  const uint8_t *p = static_cast<const uint8_t *>(block);
  for (size_t i = 4; p && i < length; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

int dvh_kva_captions(dvh_pack_read_fn read, void *read_context, uint64_t pack_size,
                     dvh_pack_caption_fn callback, void *context, uint32_t counts[4]) {
  uint32_t local[4] = {};
  uint32_t *c = counts ? counts : local;
  std::memset(c, 0, 4 * sizeof *c);
  uint8_t header[kPackHeader];
  if (!read || pack_size < kPackHeader || !read(read_context, 0, header, kPackHeader)) return 0;
  const uint32_t n = get32(header + 4);
  if (get32(header) != kPackVersion || get32(header + 8) != kPackHeader || n < 1 || n > kMaxEntries ||
      pack_size < kPackHeader + uint64_t(kEntrySize) * n)
    return 0;
  std::vector<uint8_t> table(size_t(kEntrySize) * n);
  if (!read(read_context, kPackHeader, table.data(), table.size())) return 0;
  std::vector<std::pair<uint32_t, uint32_t>> order(n);
  // Sorting pairs of id and index puts equal ids together with the earliest entry first, and that
  // one is kept. Ids 7, 5, 7 sort to (5,1), (7,0), (7,2), so entry 2 is the duplicate and c[0] is
  // 2.
  for (uint32_t i = 0; i < n; ++i) order[i] = {get32(&table[size_t(i) * kEntrySize]), i};
  std::sort(order.begin(), order.end());
  std::vector<bool> duplicate(n, false);
  for (uint32_t k = 1; k < n; ++k)
    if (order[k].first == order[k - 1].first) duplicate[order[k].second] = true, ++c[2];
  c[0] = n - c[2];
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < n; ++i) {
    if (duplicate[i]) continue;
    const uint8_t *entry = &table[size_t(i) * kEntrySize];
    const uint32_t data_size = get32(entry + 28), data_offset = get32(entry + 4);
    // A record no longer than its header has no caption; it is passed over and not counted as a
    // failure in c[3].
    if (data_size <= kRecordHeader) continue;
    // The sum is formed in 64 bits, since two large 32-bit values from the file would wrap and
    // pass the test.
    if (data_size > kMaxCaptionedData || uint64_t(data_offset) + data_size > pack_size) {
      ++c[3];
      continue;
    }
    data.resize(data_size);
    if (!read(read_context, data_offset, data.data(), data_size) ||
        std::memcmp(data.data(), entry + 20, kRecordHeader) != 0) {
      ++c[3];
      continue;
    }
    const uint32_t block_length = get32(&data[kRecordHeader]);
    if (block_length > data_size - kRecordHeader ||
        dvh_caption_lines(&data[kRecordHeader], block_length, nullptr, nullptr) < 0) {
      ++c[3];
      continue;
    }
    // The block lies in a buffer that the next entry reuses, so the callback must copy what it
    // wants to keep.
    if (callback) callback(context, get32(entry), &data[kRecordHeader], block_length);
    ++c[1];
  }
  return 1;
}

int dvh_gs_parse(const void *bytes, size_t size, uint32_t codepage, int spacing_fix, dvh_strings_fn callback,
                 void *context, uint32_t counts[5]) {
  uint32_t local[5] = {};
  uint32_t *c = counts ? counts : local;
  std::memset(c, 0, 5 * sizeof *c);
  if (!bytes) return 0;
  const char *b = static_cast<const char *>(bytes);
  // A UTF-8 byte order mark decides the encoding and overrides codepage.
  const bool utf8 = size >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0;
  if (utf8) b += 3, size -= 3;
  dvh_text::Lines lines{b, b + size};
  std::string line, raw;
  std::vector<bool> seen(65536, false);
  uint32_t number = 0;
  const auto malformed = [&] {
    // Keeps the number of the first malformed line, counted from 1 with comments and blank lines
    // included.
    if (c[2]++ == 0) c[3] = number;
  };
  while (lines.next(line)) {
    ++number;
    uint32_t id = 0;
    const int kind = gs_line(line, id, raw);
    if (kind == 0) continue;
    if (kind < 0) {
      malformed();
      continue;
    }
    std::string text;
    if (utf8) {
      if (!dvh_utf8_valid(raw.data(), raw.size())) {
        malformed();
        continue;
      }
      text = raw;
    } else {
      // A code-page byte becomes at most three UTF-8 bytes, so with the terminator the result
      // always fits.
      std::string out(raw.size() * 3 + 1, '\0');
      const int64_t n = dvh_cp_to_utf8(codepage, raw.data(), raw.size(), out.data(), out.size());
      if (n < 0) {
        malformed();
        continue;
      }
      text.assign(out.data(), size_t(n));
    }
    // The first non-empty text of an id wins. An empty one does not mark the id as seen, so a
    // later line can still supply it.
    if (seen[id]) {
      ++c[1];
      continue;
    }
    if (text.empty()) continue;
    seen[id] = true;
    // Runs after the conversion because space_sentences decodes UTF-8. Ids 16000 to 16999 keep
    // their spacing.
    if (spacing_fix && (id < 16000 || id > 16999)) c[4] += space_sentences(text);
    if (callback) callback(context, id, text.c_str());
    ++c[0];
  }
  return c[0] > 0;
}

// The order counts as well as the letters, because printf takes its arguments by position: "%s %d"
// and "%d %s" do not match.
int dvh_format_compatible(const char *english, const char *translated) {
  return conversions(english) == conversions(translated);
}

int64_t dvh_l10n_escape(const char *text, char *out, size_t size) {
  if (!out || size == 0) return -1;
  size_t at = 0;
  for (const char *p = text; p && *p; ++p) {
    const char *e = *p == '\t'   ? "\\t"
                    : *p == '\n' ? "\\n"
                    : *p == '\r' ? "\\r"
                    : *p == '\\' ? "\\\\"
                                 : nullptr;
    const size_t n = e ? 2 : 1;
    // Keeps room for the terminator: a letter, a tab and a letter become four characters and need
    // a buffer of five. Null text gives an empty string and 0.
    if (at + n >= size) return -1;
    if (e)
      out[at] = e[0], out[at + 1] = e[1];
    else
      out[at] = *p;
    at += n;
  }
  out[at] = 0;
  return int64_t(at);
}

}  // extern "C"
