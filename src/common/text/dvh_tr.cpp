// The interface text table and the built-in files.
#include "dvh_tr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvh_l10n.h"
#include "text_internal.h"

// The built-in files, linked in as data; absent in a binary that links none.
extern "C" const dvh_asset_file_t lx_translation_files[] __attribute__((weak));
// A weak array that no linked file defines has a null address, which find_asset takes as an empty
// table.
extern "C" const dvh_asset_file_t lx_restored_audio_files[] __attribute__((weak));

namespace dvh_text {

// Works in place because the write position never passes the read position. The closing zero may
// land at text[length], so the buffer needs one byte beyond length; a std::string has it.
size_t unescape(char *text, size_t length) {
  size_t out = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < length) {
      c = text[++i];
      c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    text[out++] = c;
  }
  text[out] = 0;
  return out;
}

// A last line without LF is still delivered, and a final LF adds no empty line after it: "a\r\nb"
// and "a\r\nb\n" both give "a", then "b".
bool Lines::next(std::string &line) {
  if (at >= end) return false;
  const char *lf = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
  const char *stop = lf ? lf : end;
  size_t n = size_t(stop - at);
  if (n > 0 && at[n - 1] == '\r') --n;
  line.assign(at, n);
  at = lf ? lf + 1 : end;
  return true;
}

}  // namespace dvh_text

namespace {

constexpr char kHeader[] = "# Dravenholt Zuduriraza interface text 1";
constexpr size_t kHeaderLength = sizeof kHeader - 1;

// has_cp tells a failed or skipped conversion from a text that converted to nothing.
struct Entry {
  std::string key, text, cp_text;
  bool has_cp;
};

struct Table {
  std::vector<Entry> entries;
  uint32_t codepage = 0;
} s_table;

// Binary search, valid only on the sorted table that dvh_tr_load leaves. The stored keys come from
// C strings and hold no zero byte, so strcmp orders them as std::string does there.
const Entry *find(const char *key) {
  if (!key) return nullptr;
  auto it = std::lower_bound(s_table.entries.begin(), s_table.entries.end(), key,
                             [](const Entry &e, const char *k) { return std::strcmp(e.key.c_str(), k) < 0; });
  return it != s_table.entries.end() && it->key == key ? &*it : nullptr;
}

void add_entry(void *, const char *key, const char *text, const char *) {
  Entry e{key, text, {}, false};
  if (s_table.codepage) {
    std::string out(e.text.size() + 1, '\0');
    const int64_t n = dvh_utf8_to_cp(s_table.codepage, text, out.data(), out.size());
    // A negative result leaves has_cp false, and dvh_tr_cp then falls back to the English part.
    if (n >= 0) e.cp_text.assign(out.data(), size_t(n)), e.has_cp = true;
  }
  s_table.entries.push_back(std::move(e));
}

const dvh_asset_file_t *find_asset(const dvh_asset_file_t *table, const char *name) {
  for (const dvh_asset_file_t *row = table; row && row->name; ++row)
    if (std::strcmp(row->name, name) == 0) return row;
  return nullptr;
}

}  // namespace

extern "C" {

int32_t dvh_tr_parse(const void *data, size_t size, dvh_tr_entry_fn callback, void *context) {
  const char *bytes = static_cast<const char *>(data);
  if (!bytes) return -1;
  if (size > 2 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) bytes += 3, size -= 3;
  if (size < kHeaderLength || std::memcmp(bytes, kHeader, kHeaderLength) != 0) return -1;
  // The header has to be the whole first line, so one that goes on with another digit is refused.
  if (size > kHeaderLength && bytes[kHeaderLength] != '\r' && bytes[kHeaderLength] != '\n') return -1;
  const char *lf = static_cast<const char *>(std::memchr(bytes, '\n', size));
  if (!lf) return 0;
  dvh_text::Lines lines{lf + 1, bytes + size};
  std::string line;
  int32_t count = 0;
  while (lines.next(line)) {
    if (line.empty() || line[0] == '#' || line[0] == '\t') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const size_t tab2 = line.find('\t', tab + 1);
    std::string key = line.substr(0, tab);
    // For "Menu::LOAD", tab, "Laden", tab, "x" the tabs are at 10 and 16, so the text is the 5
    // characters from 11.
    std::string text = line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1);
    std::string options = tab2 == std::string::npos ? std::string() : line.substr(tab2 + 1);
    // Unescaping comes after the split, so an escaped tab inside a field is not taken for a
    // separator.
    key.resize(dvh_text::unescape(key.data(), key.size()));
    text.resize(dvh_text::unescape(text.data(), text.size()));
    options.resize(dvh_text::unescape(options.data(), options.size()));
    // An entry with an empty text is dropped, so its key counts as untranslated and shows its
    // English part.
    if (text.empty() || !dvh_utf8_valid(key.data(), key.size()) || !dvh_utf8_valid(text.data(), text.size()))
      continue;
    // The strings live only for this call; a callback that keeps them has to copy them, as
    // add_entry does.
    if (callback) callback(context, key.c_str(), text.c_str(), options.c_str());
    ++count;
  }
  return count;
}

int32_t dvh_tr_load(const void *bytes, size_t size, uint32_t codepage) {
  dvh_tr_reset();
  // Set before parsing, since add_entry reads it to decide on the conversion.
  s_table.codepage = codepage;
  s_table.entries.reserve(256);
  if (dvh_tr_parse(bytes, size, add_entry, nullptr) < 0) {
    dvh_tr_reset();
    return -1;
  }
  auto &v = s_table.entries;
  // The stable sort keeps equal keys in file order and unique keeps the first of each run, so the
  // first entry in the file wins. The count returned below can therefore be lower than that of
  // dvh_tr_parse.
  std::stable_sort(v.begin(), v.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
  v.erase(std::unique(v.begin(), v.end(), [](const Entry &a, const Entry &b) { return a.key == b.key; }),
          v.end());
  return int32_t(v.size());
}

void dvh_tr_reset(void) {
  s_table.entries.clear();
  s_table.entries.shrink_to_fit();
  s_table.codepage = 0;
}

const char *dvh_tr_english(const char *key) {
  if (!key) return "";
  const char *sep = std::strstr(key, "::");
  // The result points into the caller's key, not the table, so it lives as long as that key.
  return sep ? sep + 2 : key;
}

const char *dvh_tr(const char *key) {
  const Entry *e = find(key);
  return e ? e->text.c_str() : dvh_tr_english(key);
}

const char *dvh_tr_cp(const char *key) {
  const Entry *e = find(key);
  return e && e->has_cp ? e->cp_text.c_str() : dvh_tr_english(key);
}

int dvh_tr_has(const char *key) {
  return find(key) ? 1 : 0;
}

void dvh_tr_tokens(const char *text, char *out, size_t size) {
  if (!out || size == 0) return;
  size_t at = 0;
  out[0] = 0;
  for (const char *p = text; p && *p; ++p) {
    if (*p != '<') continue;
    const char *q = p + 1;
    while ((*q >= '0' && *q <= '9') || (*q >= 'A' && *q <= 'Z') || *q == '_') ++q;
    // p stays on this '<', so the scan goes on with the next character and "<<RUN>" still yields
    // "<RUN>".
    if (*q != '>' || q == p + 1) continue;
    const size_t length = size_t(q - p) + 1, separator = at ? 1 : 0;
    // A token that does not fit with its space and the closing zero is left out whole; a later,
    // shorter one may still go in.
    if (at + separator + length + 1 <= size) {
      if (separator) out[at++] = ' ';
      std::memcpy(out + at, p, length);
      at += length;
      out[at] = 0;
    }
    p = q;
  }
}

int l10n_asset(const char *code, const char *kind, const uint8_t **bytes, size_t *size) {
  if (!code || !kind) return 0;
  char name[96];
  // The 6 are the two dots, "txt" and the closing zero. Refusing longer names keeps a cut-off name
  // from being looked up.
  const size_t need = std::strlen(code) + std::strlen(kind) + 6;
  if (need > sizeof name) return 0;
  std::snprintf(name, sizeof name, "%s.%s.txt", code, kind);
  const dvh_asset_file_t *row = find_asset(lx_translation_files, name);
  if (!row) return 0;
  if (bytes) *bytes = row->bytes;
  if (size) *size = row->size;
  return 1;
}

int restored_audio_asset(const char *name, const uint8_t **bytes, size_t *size) {
  const dvh_asset_file_t *row = name ? find_asset(lx_restored_audio_files, name) : nullptr;
  if (!row) return 0;
  if (bytes) *bytes = row->bytes;
  if (size) *size = row->size;
  return 1;
}

}  // extern "C"
