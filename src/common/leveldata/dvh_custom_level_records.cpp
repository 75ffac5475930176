// The package records read in play: the link record "external.link" and the runtime map
// "runtime.map", both written by the launcher. An unusable line has no effect and is never
// reported.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dvh_alloc.h"
#include "dvh_custom_level_internal.h"
#include "dvh_file_open.h"
#include "dvh_level_vocab.h"

namespace dvh_custom_level_internal {
namespace {

constexpr size_t kPathSize = 1024;
constexpr uint64_t kRecordLimit = 4194304;  // 4 MiB

bool is_symlink(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_regular(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Cuts the next line out of *cursor in place (at "\n", then at its first "\r"); null at the end.
char *next_line(char **cursor, char *end) {
  // Needs the NUL that read_whole puts after the text: a last line without a newline is closed by
  // that byte alone. "a\r\nb" yields "a", then "b", then null, and an empty line comes back as "",
  // not as the end.
  if (*cursor >= end) return nullptr;
  char *line = *cursor;
  char *newline = static_cast<char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
  if (newline) {
    *newline = '\0';
    *cursor = newline + 1;
  } else {
    *cursor = end;
  }
  if (char *cr = strchr(line, '\r')) *cr = '\0';
  return line;
}

bool starts_with_nocase(const char *text, const char *prefix) {
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// A decimal unsigned number that fits 64 bits, the whole text.
bool read_decimal(const char *text, uint64_t *out) {
  if (!text || !*text) return false;
  uint64_t value = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Tested before the multiplication: with value at most 1844674407370955160, ten times it plus
    // a digit of 9 is 18446744073709551609, which still fits, so the sum below cannot wrap.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  }
  *out = value;
  return true;
}

constexpr const char *kPacks[] = {"stream", "effects", "ambient"};

// Applies one map line, already split into its word and up to four fields; a missing field is null
// and an empty one is "". The record keeps pointers into the map text and into level->files, not
// copies, so both must outlive its use. A word that matches no branch changes nothing.
void handle_directive(dvh_custom_level_t *level, const char *word, char *const f[4]) {
  auto bit = [&](int n) { level->package_caps |= 1u << n; };
  if (strcmp(word, "scene") == 0) {
    if (!f[0]) return;
    for (int i = 0; i < level->scene_count; ++i)
      if (strcmp(level->scenes[i].path, f[0]) == 0) level->scenes[i].listed = 1;
  } else if (strcmp(word, "compat") == 0) {
    dvh_compat_t compat;
    if (!f[0] || !f[1] || !dvh_compat_parse(f[1], &compat)) return;
    level->compat_recorded = 1;
    for (int i = 0; i < level->scene_count; ++i)
      if (strcmp(level->scenes[i].path, f[0]) == 0) level->scenes[i].compat = compat;
  } else if (strcmp(word, "file") == 0) {
    if (!f[0] || !f[1]) return;
    const char *source = match_file(level, f[1]);
    if (!source || !clean_path(f[0])) return;
    // No bound test is needed here: read_map sized map_entries for one entry per line of the text,
    // and a line adds at most one.
    level->map_entries[level->map_entry_count++] = {f[0], source};
    if (starts_with_nocase(f[0], "data/texhw/")) bit(2);
  } else if (strcmp(word, "kva+") == 0 || strcmp(word, "kva=") == 0) {
    if (!f[0] || !f[1] || !f[2]) return;
    int pack = -1;
    for (int i = 0; i < 3; ++i)
      if (strcmp(f[0], kPacks[i]) == 0) pack = i;
    const char *source = pack < 0 ? nullptr : match_file(level, f[2]);
    if (!source) return;
    // The fourth character tells the two words apart: "kva=" stores replace as 1 and sets bit 4,
    // "kva+" stores 0 and sets bit 3. A second field of "*" is stored as null, so "kva=
    // effects|*|a.kva" records pack 1, replace 1 and a null second field once a.kva is matched.
    const bool replace = word[3] == '=';
    if (level->sound_count < 64)
      level->sounds[level->sound_count++] = {pack, replace ? 1 : 0, strcmp(f[1], "*") == 0 ? nullptr : f[1],
                                             source};
    bit(replace ? 4 : 3);
  } else if (strcmp(word, "loading") == 0) {
    if (!f[0] || !f[1]) return;
    const char *source = match_file(level, f[1]);
    if (!source) return;
    if (level->loading_count < 64) level->loading[level->loading_count++] = {f[0], source};
    bit(5);
  } else if (strcmp(word, "set") == 0) {
    if (!f[0] || !f[1]) return;
    for (const NamedBit &key : kSettingKeys)
      if (strcmp(f[0], key.name) == 0 && level->setting_count < 8) {
        level->settings[level->setting_count++] = {f[0], f[1]};
        bit(key.bit);
      }
  } else if (strcmp(word, "limit") == 0) {
    uint64_t value;
    if (level->limit_count >= 4 || !f[0] || !f[1] || !read_decimal(f[1], &value)) return;
    for (const LimitRange &limit : kLimits)
      if (strcmp(f[0], limit.name) == 0 && value >= limit.low && value <= limit.high) {
        level->limits[level->limit_count++] = {f[0], static_cast<uint32_t>(value)};
        bit(limit.bit);
      }
  } else if (strcmp(word, "need") == 0) {
    if (!f[0]) return;
    if (strcmp(f[0], "full_restart") == 0) bit(16);
    if (strcmp(f[0], "sky") == 0) bit(17);
  } else if (strcmp(word, "action") == 0) {
    uint64_t number;
    // Numbers 99 to 121 map to bits 0 to 22, so 101 sets bit 2; the range test also keeps the
    // shift below the width of 1u.
    if (f[0] && read_decimal(f[0], &number) && number >= 99 && number <= 121)
      level->actions |= 1u << (number - 99);
  } else if (strcmp(word, "nut") == 0) {
    if (!f[0]) return;
    const char *path = match_file(level, f[0]);
    if (path && level->script_file_count < 256) level->script_files[level->script_file_count++] = path;
  } else if (strcmp(word, "script") == 0) {
    if (!f[1] || !*f[1] || !f[2] || !f[3] || level->script_ref_count >= 1024) return;
    level->script_refs[level->script_ref_count++] = {f[0], f[1], f[2], strcmp(f[3], "1") == 0 ? 1 : 0};
  } else if (strcmp(word, "uses") == 0) {
    if (!f[1]) return;
    const char *path = match_file(level, f[1]);
    if (path && level->script_use_count < 1024) level->script_uses[level->script_use_count++] = {f[0], path};
  } else if (strcmp(word, "skip") == 0) {
    if (f[0] && strcmp(f[0], "win") == 0) {
      level->skip_win = 1;
      bit(6);
    }
  }
}

}  // namespace

char *read_whole(const char *path, uint64_t max_size, size_t *out_size) {
  // Opened without waiting: a named pipe or a device in a record's place reads as no record.
  FILE *file = dvh_fopen_regular(path, nullptr, 0);
  if (!file) return nullptr;
  char *text = nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 &&
      static_cast<uint64_t>(st.st_size) <= max_size) {
    text = static_cast<char *>(dvh_alloc(static_cast<uint64_t>(st.st_size) + 1, 1));
    if (text) {
      // A short read is accepted: the NUL and *out_size follow the bytes that arrived, so callers
      // must work from *out_size and not from the file's size.
      size_t got = fread(text, 1, static_cast<size_t>(st.st_size), file);
      text[got] = '\0';
      *out_size = got;
    }
  }
  fclose(file);
  return text;
}

int clean_path(const char *path) {
  if (!path || !*path || strchr(path, '\\') || strchr(path, ':')) return 0;
  const char *start = path;
  for (;;) {
    const char *slash = strchr(start, '/');
    const size_t length = slash ? static_cast<size_t>(slash - start) : strlen(start);
    // A leading, doubled or trailing slash shows up as a component of length 0: "a/b/" leaves
    // start on the NUL after its last slash and is refused. "a/..b" passes, since just the exact
    // names "." and ".." are barred.
    if (length == 0 || (length == 1 && start[0] == '.') ||
        (length == 2 && start[0] == '.' && start[1] == '.'))
      return 0;
    if (!slash) return 1;
    start = slash + 1;
  }
}

const char *match_file(const dvh_custom_level_t *level, const char *path) {
  const char *loose = nullptr;
  for (int i = 0; i < level->file_count; ++i) {
    const char *file = level->files[i];
    if (strcmp(file, path) == 0) return file;
    // A match in another letter case is held back while the scan goes on: with "Maps/A" listed
    // before "maps/a", asking for "maps/a" returns the second.
    if (strcasecmp(file, path) == 0) {
      if (loose) return nullptr;
      loose = file;
    }
  }
  return loose;
}

int host_path(const dvh_custom_level_t *level, const char *path, char *out, size_t size) {
  const char *root = level->data_root;
  // A linked package keeps its own records in package_dir while its content lies under data_root,
  // so these names are redirected. The slash in the prefix matters: ".runtimes/x" does not match
  // and stays under data_root.
  if (level->linked && (strcasecmp(path, ".runtime") == 0 || starts_with_nocase(path, ".runtime/") ||
                        strcasecmp(path, "runtime.map") == 0 || strcasecmp(path, "manifest.json") == 0 ||
                        strcasecmp(path, "external.link") == 0))
    root = level->package_dir;
  const int n = snprintf(out, size, "%s%s%s", root, *path ? "/" : "", path);
  return n >= 0 && static_cast<size_t>(n) < size;
}

int read_link(dvh_custom_level_t *level) {
  char path[kPathSize];
  const int n = snprintf(path, sizeof path, "%s/external.link", level->package_dir);
  struct stat st;
  // lstat does not follow links, so a symbolic link in the record's place, even one without a
  // target, is seen as present and refused below instead of passing for an absent record.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path || lstat(path, &st) != 0) {
    snprintf(level->data_root, sizeof level->data_root, "%s", level->package_dir);
    return 1;
  }
  if (S_ISLNK(st.st_mode)) return 0;
  size_t size = 0;
  char *text = read_whole(path, kRecordLimit, &size);
  if (!text) return 0;
  // The scopes stored below point into this buffer, so link_text has to stay allocated for as long
  // as they are used; data_root is a copy.
  level->link_text = text;
  level->linked = 1;
  char *cursor = text;
  char *end = text + size;
  const char *first = next_line(&cursor, end);
  if (!first || strcmp(first, "dravenholt-link 1") != 0) return 0;
  bool have_path = false;
  level->data_root[0] = '\0';
  while (char *line = next_line(&cursor, end)) {
    if (strncmp(line, "path ", 5) == 0) {
      const char *folder = line + 5;
      // A folder name that does not fit is replaced by an empty one, because a cut path could name
      // another existing folder. With several path lines the last one decides.
      have_path = strlen(folder) < sizeof level->data_root;
      snprintf(level->data_root, sizeof level->data_root, "%s", have_path ? folder : "");
    } else if (strncmp(line, "scope ", 6) == 0) {
      const char *scope = line + 6;
      if (!clean_path(scope) || level->scope_count >= DVH_CUSTOM_LEVEL_MAX_SCOPES) return 0;
      level->scopes[level->scope_count++] = scope;
    }
  }
  return have_path && is_folder(level->data_root) && !is_symlink(level->data_root);
}

// Needs linked and data_root already set by read_link, since host_path builds the map's path from
// them. An early return leaves the record without entries.
void read_map(dvh_custom_level_t *level) {
  char path[kPathSize];
  if (!host_path(level, "runtime.map", path, sizeof path) || is_symlink(path) || !is_regular(path)) return;
  size_t size = 0;
  char *text = read_whole(path, kRecordLimit - 1, &size);
  if (!text) return;
  level->map_text = text;
  char *end = text + size;
  uint64_t lines = 1;
  for (const char *p = text; p < end; ++p) lines += *p == '\n';
  level->map_entries =
      static_cast<dvh_custom_level_map_entry_t *>(dvh_alloc(lines, sizeof *level->map_entries));
  if (!level->map_entries) return;
  char *cursor = text;
  const char *first = next_line(&cursor, end);
  if (!first || strcmp(first, "dravenholt-runtime 1") != 0) return;
  while (char *line = next_line(&cursor, end)) {
    char *blank = strchr(line, ' ');
    if (!blank) continue;
    *blank = '\0';
    char *fields[4] = {};
    char *rest = blank + 1;
    // A missing field stays null while an empty one is kept: "a|b" gives "a", "b", null, null, and
    // "a||c" has "" as its second. Text after a fourth bar is dropped.
    for (int i = 0; i < 4 && rest; ++i) {
      fields[i] = rest;
      char *bar = strchr(rest, '|');
      if (bar) *bar = '\0';
      rest = bar ? bar + 1 : nullptr;
    }
    handle_directive(level, line, fields);
  }
  // Sorted once the last line is in, ignoring letter case. qsort is not stable, so entries whose
  // targets compare equal end up in no promised order.
  qsort(level->map_entries, static_cast<size_t>(level->map_entry_count), sizeof *level->map_entries,
        [](const void *a, const void *b) {
          return strcasecmp(static_cast<const dvh_custom_level_map_entry_t *>(a)->target,
                            static_cast<const dvh_custom_level_map_entry_t *>(b)->target);
        });
}

}  // namespace dvh_custom_level_internal
