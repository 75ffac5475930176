// Game-version table and folders, meta check, strings file and restored-audio catalog.
#include "dvh_game_version.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "dvh_file_open.h"

// Rows are filled by position, so they must follow the struct's field order. Raising
// DVH_GAME_VERSION_COUNT without adding a row would leave a null id, which dvh_game_version_by_id
// hands to strcasecmp. The space after \xB7 also ends the hex escape: a "B" directly behind it
// would be read as another digit.
extern "C" const dvh_game_version_t dvh_game_versions[DVH_GAME_VERSION_COUNT] = {
    {"en-116", "English \xC2\xB7 Build 116", "English", "en",
     "Lumenwick Interactive retail (UK and US discs)", 116, "lift116", nullptr, 1252, nullptr, nullptr,
     nullptr, 0},
    {"ru-116", "Russian \xC2\xB7 Build 116", "Russian", "ru",
     "Russian localisation of the Lumenwick Interactive retail release", 116, "lift116", "text\\strings.dat",
     1251, "text\\dravn.ttf", "Dravn", "versions\\ru-116\\saves", 0},
    {"es-117", "Spanish \xC2\xB7 Build 117", "Spanish", "es", "official Spanish release", 117, "lift_es117",
     nullptr, 1252, nullptr, nullptr, "versions\\es-117\\saves", 0},
    {"ptbr-117", "Brazilian Portuguese \xC2\xB7 Build 117", "Brazilian Portuguese", "pt-BR",
     "official Brazilian Portuguese release", 117, "lift_ptbr117", nullptr, 1252, nullptr, nullptr,
     "versions\\ptbr-117\\saves", 0},
};

// Gives a pointer into the static table, so it needs no freeing and callers may compare rows by
// address, as dvh_game_version_resolve does. "EN-116" finds the en-116 row.
extern "C" const dvh_game_version_t *dvh_game_version_by_id(const char *id) {
  if (!id) return nullptr;
  for (const auto &row : dvh_game_versions)
    if (strcasecmp(row.id, id) == 0) return &row;
  return nullptr;
}

// A null row counts as not playable, so a failed lookup can be passed straight in.
extern "C" int dvh_game_version_playable(const dvh_game_version_t *row) {
  return row && row->not_playable == 0;
}

extern "C" int dvh_game_version_folder(const char *game_dir, const dvh_game_version_t *row, char *out,
                                       size_t size) {
  if (!game_dir || !row || !out || size == 0) return 0;
  int n = snprintf(out, size, "%s/versions/%s", game_dir, row->id);
  // snprintf returns the full length without the NUL, so n equal to size already means a cut text:
  // "/g/versions/en-116" has 18 characters and needs a size of 19.
  return n >= 0 && (size_t)n < size;
}

extern "C" int dvh_game_version_installed(const char *game_dir, const dvh_game_version_t *row, char *out,
                                          size_t size) {
  // The folder goes into out before the image is looked for, so out is changed even when the
  // result is 0.
  if (!dvh_game_version_folder(game_dir, row, out, size)) return 0;
  // This buffer sets its own limit: "/guest.img" takes 10 characters, so a folder path longer than
  // 509 counts as not installed however large out is.
  char path[520];
  int n = snprintf(path, sizeof path, "%s/guest.img", out);
  if (n < 0 || (size_t)n >= sizeof path) return 0;
  // What is there and is no regular file (a named pipe, a folder) counts: the boot refuses it
  // with a line naming it, where a version left out would leave the player guessing.
  const int fd = dvh_open_file(path, O_RDONLY, 0, nullptr, 0);
  // Only -1 means absent. Any other negative result counts as installed but leaves no descriptor
  // to close.
  if (fd == -1) return 0;
  if (fd >= 0) close(fd);
  return 1;
}

// With ru-116 wanted but absent, and en-116 and es-117 installed, the result is en-116, the
// earlier row. An unknown or null id goes straight to that search.
extern "C" int dvh_game_version_resolve(const char *game_dir, const char *wanted_id, int require_playable,
                                        char *out, size_t size, const dvh_game_version_t **row_out) {
  const dvh_game_version_t *wanted = dvh_game_version_by_id(wanted_id);
  if (wanted && (!require_playable || dvh_game_version_playable(wanted)) &&
      dvh_game_version_installed(game_dir, wanted, out, size)) {
    if (row_out) *row_out = wanted;
    return 1;
  }
  for (const auto &row : dvh_game_versions) {
    // The wanted row has already failed above; without this skip, one refused as not playable
    // would be picked here after all.
    if (&row == wanted) continue;
    if (dvh_game_version_installed(game_dir, &row, out, size)) {
      if (row_out) *row_out = &row;
      return 1;
    }
  }
  // row_out is untouched here, while out may hold the last folder tried, so only the return value
  // tells whether out is usable.
  return 0;
}

extern "C" int dvh_game_version_saves_dir(const char *user_data_dir, const char *default_saves,
                                          const dvh_game_version_t *row, char *out, size_t size) {
  if (!out || size == 0) return 0;
  int n;
  // A null row or a row without a saves folder, such as en-116, uses the default.
  if (row && row->saves_folder) {
    if (!user_data_dir) return 0;
    n = snprintf(out, size, "%s/%s", user_data_dir, row->saves_folder);
    if (n < 0 || (size_t)n >= size) return 0;
    // Turns the table's Windows form into slashes: "/u" with "versions\\ru-116\\saves" becomes
    // "/u/versions/ru-116/saves".
    for (char *p = out; *p; p++)
      if (*p == '\\') *p = '/';
  } else {
    if (!default_saves) return 0;
    n = snprintf(out, size, "%s", default_saves);
    if (n < 0 || (size_t)n >= size) return 0;
  }
  // Only an empty default can fail here, since the other branch writes at least a slash.
  return out[0] != 0;
}

// ---- Meta check ----

namespace {
// A null on either side, or on both, counts as a difference, so a record with a missing text
// cannot pass and strcmp gets no null.
int text_differs(const char *a, const char *b) {
  return !a || !b || strcmp(a, b) != 0;
}
}  // namespace

// The order of the tests decides the code when several things differ: another lift name is
// reported before the executable or layout mismatch that comes with it.
extern "C" int dvh_lift_meta_check(const lx_lift_meta_t *expected, const lx_lift_meta_t *linked) {
  if (!expected || !linked) return DVH_LIFT_META_MISSING;
  if (text_differs(expected->lift_name, linked->lift_name)) return DVH_LIFT_META_OTHER_LIFT;
  if (text_differs(expected->game_version, linked->game_version)) return DVH_LIFT_META_OTHER_PROFILE;
  if (text_differs(expected->exe_sha256, linked->exe_sha256)) return DVH_LIFT_META_OTHER_EXE;
  if (expected->generator_format != linked->generator_format) return DVH_LIFT_META_OTHER_GENERATOR;
  if (linked->image_base != 0x400000 || expected->entry_point != linked->entry_point ||
      expected->image_base != linked->image_base || expected->smc_start != linked->smc_start)
    return DVH_LIFT_META_OTHER_LAYOUT;
  // The row count is tested for zero only and is not compared with the expected record.
  if (linked->dispatch_rows == 0) return DVH_LIFT_META_NO_FUNCTIONS;
  return DVH_LIFT_META_OK;
}

// The numbers mirror the DVH_LIFT_META_ values. Code 7 and any unknown value share the default
// text, so a new code needs a case of its own.
extern "C" const char *dvh_lift_meta_result_text(int code) {
  switch (code) {
    case 0:
      return "ok";
    case 1:
      return "no lift metadata";
    case 2:
      return "another lift";
    case 3:
      return "generated from another profile";
    case 4:
      return "generated from another executable";
    case 5:
      return "generated by another version of the lift tool";
    case 6:
      return "another guest image layout";
    default:
      return "no lifted functions";
  }
}

// ---- Strings file ----

namespace {
// Writes byte by byte, low byte first, so the file is the same on every host and p needs no
// alignment.
void put32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
// The casts come before the shifts: a uint8_t would be promoted to int, and 0x80 shifted by 24
// does not fit a signed int.
uint32_t get32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
}  // namespace

// 12 bytes of header (tag, format 1, count), then id and length, 8 bytes, per entry. Two entries
// with texts of 3 and 0 bytes take 12 + 16 + 3 = 31. The 8ull makes the product 64-bit; in 32 bits
// it would wrap from 0x20000000 entries.
extern "C" uint64_t dvh_string_table_size(uint32_t count, uint64_t total_text) {
  return 12 + 8ull * count + total_text;
}

extern "C" uint64_t dvh_string_table_write(uint8_t *out, uint64_t size, const uint32_t *ids,
                                           const char *const *texts, const uint32_t *lengths,
                                           uint32_t count) {
  if (count && (!ids || !texts || !lengths)) return 0;
  uint64_t total = 0;
  // The first pass only checks and adds up, so a refusal leaves out untouched. A result of 0 is
  // unambiguous, as even an empty table takes 12 bytes.
  for (uint32_t i = 0; i < count; i++) {
    if (lengths[i] && !texts[i]) return 0;
    total += lengths[i];
  }
  uint64_t need = dvh_string_table_size(count, total);
  if (!out || size < need) return 0;
  memcpy(out, "DVHS", 4);
  put32(out + 4, 1);
  put32(out + 8, count);
  uint8_t *p = out + 12;
  for (uint32_t i = 0; i < count; i++) {
    put32(p, ids[i]);
    put32(p + 4, lengths[i]);
    // A zero length may come with a null text, which memcpy must not be given.
    if (lengths[i]) memcpy(p + 8, texts[i], lengths[i]);
    p += 8 + lengths[i];
  }
  return need;
}

// A null callback makes this a pure check, so a caller that wants all entries or none can run it
// once that way before delivering.
extern "C" int64_t dvh_string_table_read(const uint8_t *data, uint64_t size, dvh_string_fn callback,
                                         void *user) {
  if (!data || size < 12 || memcmp(data, "DVHS", 4) != 0 || get32(data + 4) != 1) return -1;
  uint32_t count = get32(data + 8);
  uint64_t pos = 12;
  for (uint32_t i = 0; i < count; i++) {
    // pos stays at or below size throughout, so these unsigned subtractions cannot wrap.
    if (size - pos < 8) return -1;
    uint32_t id = get32(data + pos);
    uint32_t length = get32(data + pos + 4);
    if (length > size - pos - 8) return -1;
    // The text points into data and has no NUL after it; the callback must go by length.
    if (callback) callback(user, id, (const char *)data + pos + 8, length);
    pos += 8 + (uint64_t)length;
  }
  return count;
}

// ---- Restored-audio catalog ----

namespace {

// limit is the longest value accepted, without its NUL. It must stay below the size of the field
// it is copied to, and at most 64 for the value buffer in parse_line.
struct key_t {
  const char *key;
  size_t limit;
};
const key_t k_keys[] = {{"name", 31},   {"file", 31},   {"record", 31},      {"payload", 31},
                        {"sha256", 64}, {"format", 31}, {"codec", 7},        {"channels", 31},
                        {"bits", 31},   {"rate", 31},   {"duration_ms", 31}, {"replaces", 64}};

// Parses one "sample" line into s; 0 when malformed.
int parse_line(const char *line, size_t length, dvh_restored_sample_t *s) {
  // Fields the line does not give stay zero or empty, which is how the last test notices a missing
  // one.
  memset(s, 0, sizeof *s);
  if (length < 7 || memcmp(line, "sample\t", 7) != 0) return 0;
  const char *p = line + 7, *end = line + length;
  const char *tab = (const char *)memchr(p, '\t', (size_t)(end - p));
  // The id must be exactly eight characters, the width dvh_restored_format writes.
  if (!tab || tab - p != 8) return 0;
  char id[9];
  memcpy(id, p, 8);
  id[8] = 0;
  s->id = (uint32_t)strtoul(id, nullptr, 16);
  p = tab + 1;
  if (p >= end) return 0;  // a sample needs at least one field
  // p equals end after a trailing tab; the loop then runs once more, finds no "=" and refuses the
  // line.
  while (p <= end) {
    const char *field_end = (const char *)memchr(p, '\t', (size_t)(end - p));
    if (!field_end) field_end = end;
    const char *eq = (const char *)memchr(p, '=', (size_t)(field_end - p));
    if (!eq) return 0;
    size_t key_len = (size_t)(eq - p), value_len = (size_t)(field_end - eq - 1);
    const key_t *key = nullptr;
    // The key in the line has no NUL, so its length is compared before its bytes.
    for (const auto &k : k_keys)
      if (strlen(k.key) == key_len && memcmp(k.key, p, key_len) == 0) key = &k;
    // An unknown key is refused, not skipped. The limit is tested before the copy below, which
    // relies on it.
    if (!key || value_len > key->limit) return 0;
    char value[65];
    memcpy(value, eq + 1, value_len);
    value[value_len] = 0;
    const char *k = key->key;
    // A key given twice keeps its last value. The format number is read with base 0, so "0x11"
    // gives 17.
    if (!strcmp(k, "name"))
      memcpy(s->name, value, value_len + 1);
    else if (!strcmp(k, "file"))
      memcpy(s->file, value, value_len + 1);
    else if (!strcmp(k, "record"))
      s->record = strtoull(value, nullptr, 10);
    else if (!strcmp(k, "payload"))
      s->payload = strtoull(value, nullptr, 10);
    else if (!strcmp(k, "sha256"))
      memcpy(s->sha256, value, value_len + 1);
    else if (!strcmp(k, "format"))
      s->format = (uint32_t)strtoul(value, nullptr, 0);
    else if (!strcmp(k, "codec"))
      memcpy(s->codec, value, value_len + 1);
    else if (!strcmp(k, "channels"))
      s->channels = (int32_t)strtol(value, nullptr, 10);
    else if (!strcmp(k, "bits"))
      s->bits = (int32_t)strtol(value, nullptr, 10);
    else if (!strcmp(k, "rate"))
      s->rate = (uint32_t)strtoul(value, nullptr, 10);
    else if (!strcmp(k, "duration_ms"))
      s->duration_ms = (uint32_t)strtoul(value, nullptr, 10);
    else if (!strcmp(k, "replaces"))
      memcpy(s->replaces, value, value_len + 1);
    if (field_end == end) break;
    p = field_end + 1;
  }
  // Format, codec, channels, bits, rate and duration may be absent. A record or payload of 0
  // counts as missing.
  return s->name[0] && s->file[0] && s->record && s->payload && strlen(s->sha256) == 64 && s->replaces[0];
}

}  // namespace

extern "C" int dvh_restored_parse(const char *text, size_t size, dvh_restored_sample_t *out,
                                  size_t capacity) {
  const size_t header = sizeof(DVH_RESTORED_HEADER) - 1;
  if (!text || size < header || memcmp(text, DVH_RESTORED_HEADER, header) != 0) return -1;
  size_t pos = header;
  // The header's line ends right after it.
  if (pos < size && text[pos] == '\r') pos++;
  // Text directly behind the header is refused, so a first line ending in "audio 10" does not pass
  // for format 1.
  if (pos < size) {
    if (text[pos] != '\n') return -1;
    pos++;
  }
  size_t n = 0;
  while (pos < size) {
    const char *nl = (const char *)memchr(text + pos, '\n', size - pos);
    // The last line may lack its line end.
    size_t end = nl ? (size_t)(nl - text) : size;
    size_t length = end - pos;
    if (length && text[pos + length - 1] == '\r') length--;
    if (length) {
      // Blank lines take no slot and skip this test, so a catalog with a header alone gives 0 even
      // with a null out.
      if (n >= capacity || !out) return -1;
      if (!parse_line(text + pos, length, &out[n])) return -1;
      n++;
    }
    pos = nl ? end + 1 : size;
  }
  return (int)n;
}

extern "C" size_t dvh_restored_format(const dvh_restored_sample_t *s, char *out, size_t size) {
  if (!s || !out || size == 0) return 0;
  // The same required fields as in parse_line, so an incomplete sample is not written as a line
  // the parser would refuse.
  if (!s->name[0] || !s->file[0] || !s->record || !s->payload || strlen(s->sha256) != 64 || !s->replaces[0])
    return 0;
  int n =
      snprintf(out, size,
               "sample\t%08X\tname=%s\tfile=%s\trecord=%llu\tpayload=%llu\tsha256=%s\t"
               "format=0x%X\tcodec=%s\tchannels=%d\tbits=%d\trate=%u\tduration_ms=%u\t"
               "replaces=%s",
               s->id, s->name, s->file, (unsigned long long)s->record, (unsigned long long)s->payload,
               s->sha256, s->format, s->codec, s->channels, s->bits, s->rate, s->duration_ms, s->replaces);
  // A cut line gives 0, though out then holds its beginning.
  if (n < 0 || (size_t)n >= size) return 0;
  return (size_t)n;
}
