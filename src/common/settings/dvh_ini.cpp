// The settings file's line grammar, single-key reads, in-place rewrites and migrations.
#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dvh_file_open.h"
#include "dvh_file_target.h"
#include "dvh_settings.h"
#include "dvh_stale.h"
#include "settings_internal.h"

namespace {

bool is_space(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Trims white space on both ends of [begin, end).
void trim(const char *&begin, const char *&end) {
  while (begin < end && is_space(*begin)) ++begin;
  while (end > begin && is_space(end[-1])) --end;
}

bool valid_key_text(const char *begin, const char *end) {
  if (begin == end) return false;
  for (const char *p = begin; p < end; ++p)
    if (*p == ' ' || *p == '\t' || *p == '#' || *p == ';') return false;
  return true;
}

// The first non-blank character (blanks and tabs skipped) of a line.
char first_visible(const std::string &line) {
  const size_t at = line.find_first_not_of(" \t");
  return at == std::string::npos ? '\0' : line[at];
}

// The key of a line, when it parses.
bool line_key(const std::string &line, int read_commented, std::string &key) {
  char k[DVH_INI_KEY_MAX];
  char v[DVH_INI_VALUE_MAX];
  if (line.size() >= DVH_INI_LINE_MAX) return false;
  if (!dvh_ini_parse_line(line.c_str(), read_commented, k, sizeof k, v, sizeof v)) return false;
  key = k;
  return true;
}

struct LineList {
  std::vector<std::string> lines;
  bool marker_seen = false;
};

// Sets or deletes one key in the list (the rewrite's rules: the last active line changes, else
// a commented example of the key becomes active, else the line is appended after the marker).
void set_line(LineList &list, const char *key, const char *value) {
  std::string found;
  for (size_t i = list.lines.size(); i-- > 0;) {
    if (first_visible(list.lines[i]) == '#') continue;
    if (!line_key(list.lines[i], 0, found) || found != key) continue;
    if (value)
      list.lines[i] = std::string(key) + " = " + value;
    else
      list.lines.erase(list.lines.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  if (!value) return;
  const std::string text = std::string(key) + " = " + value;
  for (size_t i = list.lines.size(); i-- > 0;) {
    if (first_visible(list.lines[i]) != '#') continue;
    if (!line_key(list.lines[i], 1, found) || found != key) continue;
    list.lines[i] = text;
    return;
  }
  if (!list.marker_seen) {
    if (!list.lines.empty()) list.lines.emplace_back();
    list.lines.emplace_back(DVH_SETTINGS_MARKER);
    list.marker_seen = true;
  }
  list.lines.push_back(text);
}

bool key_storable(const char *key) {
  if (!key) return false;
  const size_t length = std::strlen(key);
  if (length == 0 || length >= DVH_INI_KEY_MAX) return false;
  return std::strpbrk(key, " \t#;=\r\n\v\f") == nullptr;
}

// No line break (it would start a line of its own) and short enough for one whole line, so a
// value is never cut or split into a second line.
bool value_storable(const char *key, const char *value) {
  if (!value) return true;
  if (std::strpbrk(value, "\r\n") != nullptr) return false;
  return std::strlen(key) + 3 + std::strlen(value) < DVH_INI_LINE_MAX - 1;
}

std::atomic<unsigned> g_temp_counter{0};

// Reads the file whole, as the readers do; false when it cannot be opened or read.
bool read_file(const char *path, std::string &out) {
  int absent = 0;
  FILE *file = dvh_settings_open(path, &absent, nullptr, 0);
  if (!file) return false;
  const int error = dvh_settings_read_text(file, out);
  std::fclose(file);
  return error == 0;
}

void set_why(char *why, size_t capacity, const char *text) {
  if (why && capacity > 0) std::snprintf(why, capacity, "%s", text);
}

// Writes the list over target, the file path names (the one its link leads to, for a link).
int rewrite(const char *path, const char *target, LineList &list, char *why, size_t capacity) {
  std::string content;
  for (const std::string &line : list.lines) {
    content += line;
    content += '\n';
  }
  // A file the readers would refuse is never written: the player's settings would be lost to it.
  if (content.size() > size_t(DVH_SETTINGS_FILE_MAX)) {
    set_why(why, capacity, "the file would be larger than 1 MiB");
    return 0;
  }
  std::string before;
  if (read_file(path, before) && before == content) return DVH_INI_UNCHANGED;  // not rewritten
  errno = 0;
  if (dvh_record_write(target, content.data(), content.size())) return DVH_INI_WRITTEN;
  set_why(why, capacity, errno ? std::strerror(errno) : "the file could not be written");
  return 0;
}

// Removes the temporary files that writers killed half-way left beside path: names
// "<file>.tmp.<pid>.<n>" of processes that no longer exist. A live writer's file is left alone.
void sweep_leftovers(const std::string &folder, const std::string &file) {
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent *entry = ::readdir(dir))
    if (dvh_stale_record_name(entry->d_name, file.c_str())) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  ::closedir(dir);
}

bool load_list(const char *path, LineList &list, char *why, size_t capacity) {
  if (!dvh_settings_read_lines(path, list.lines, why, capacity)) return false;
  for (const std::string &line : list.lines)
    if (line == DVH_SETTINGS_MARKER) list.marker_seen = true;
  return true;
}

const char *const k_display_keys[] = {
    "display_mode", "monitor",        "window_size", "presentation", "renderer", "render_resolution",
    "aspect_ratio", "texture_filter", "msaa",        "vsync",        "show_fps"};

}  // namespace

FILE *dvh_settings_open(const char *path, int *absent, char *why, size_t capacity) {
  FILE *file = dvh_fopen_regular(path, why, capacity);
  *absent = file || !path ? 0 : dvh_path_absent(path);
  return file;
}

int dvh_settings_read_text(FILE *file, std::string &text) {
  text.clear();
  try {
    char piece[8192];
    for (;;) {
      errno = 0;
      const size_t got = std::fread(piece, 1, sizeof piece, file);
      // A piece that passes the bound ends the read; the size the file claims is not trusted (a
      // file of /proc claims none, a sparse one any).
      if (got > size_t(DVH_SETTINGS_FILE_MAX) - text.size()) return EFBIG;
      text.append(piece, got);
      if (got == sizeof piece) continue;
      // A short count is the end or an error; an error is never taken for the end.
      return std::ferror(file) ? (errno ? errno : EIO) : 0;
    }
  } catch (const std::bad_alloc &) {
    return ENOMEM;
  }
}

const char *dvh_settings_read_cause(int error) {
  return error == EFBIG ? DVH_SETTINGS_TOO_LARGE : std::strerror(error);
}

bool dvh_settings_read_lines(const char *path, std::vector<std::string> &lines, char *why, size_t capacity) {
  lines.clear();
  int absent = 0;
  FILE *file = dvh_settings_open(path, &absent, why, capacity);
  if (!file && absent) set_why(why, capacity, "");
  if (!file) return absent != 0;
  std::string text;
  int error = dvh_settings_read_text(file, text);
  std::fclose(file);
  try {
    for (size_t at = 0; !error && at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      // Every byte stays, a NUL included: the rewrite puts back the lines it does not change.
      size_t length = end - at;
      if (length > 0 && text[at + length - 1] == '\r') --length;
      lines.emplace_back(text, at, length);
      at = end + 1;
    }
  } catch (const std::bad_alloc &) {
    error = ENOMEM;
  }
  if (error) {
    lines.clear();
    set_why(why, capacity, dvh_settings_read_cause(error));
  }
  return error == 0;
}

extern "C" {

int dvh_ini_parse_line(const char *line, int read_commented, char *key, size_t key_capacity, char *value,
                       size_t value_capacity) {
  if (!line || !key || !value || key_capacity == 0 || value_capacity == 0) return 0;
  const size_t length = std::strlen(line);
  if (length >= DVH_INI_LINE_MAX) return 0;
  const char *begin = line;
  const char *end = line + length;
  trim(begin, end);
  if (begin < end && (*begin == '#' || *begin == ';')) {
    if (!read_commented) return 0;
    ++begin;
    while (begin < end && is_space(*begin)) ++begin;
  }
  const char *equals = static_cast<const char *>(std::memchr(begin, '=', static_cast<size_t>(end - begin)));
  if (!equals) return 0;
  const char *key_begin = begin;
  const char *key_end = equals;
  trim(key_begin, key_end);
  if (!valid_key_text(key_begin, key_end)) return 0;
  const char *value_begin = equals + 1;
  const char *value_end = end;
  for (const char *p = value_begin; p + 1 < end; ++p) {
    if (*p == ' ' && p[1] == '#') {
      value_end = p;
      break;
    }
  }
  trim(value_begin, value_end);
  const size_t key_length = static_cast<size_t>(key_end - key_begin);
  const size_t value_length = static_cast<size_t>(value_end - value_begin);
  if (key_length >= key_capacity || value_length >= value_capacity) return 0;
  std::memcpy(key, key_begin, key_length);
  key[key_length] = '\0';
  std::memcpy(value, value_begin, value_length);
  value[value_length] = '\0';
  return 1;
}

int dvh_ini_get(const char *path, const char *key, char *value, size_t capacity) {
  if (!path || !key || !value || capacity == 0) return 0;
  int absent = 0;
  FILE *file = dvh_settings_open(path, &absent, nullptr, 0);
  if (!file) return 0;
  int found = 0;
  char k[DVH_INI_KEY_MAX];
  char v[DVH_INI_VALUE_MAX];
  const int error = dvh_settings_for_each_line(file, [&](const char *line) {
    if (!dvh_ini_parse_line(line, 0, k, sizeof k, v, sizeof v)) return;
    if (std::strcmp(k, key) != 0 || std::strlen(v) >= capacity) return;
    std::memcpy(value, v, std::strlen(v) + 1);
    found = 1;
  });
  std::fclose(file);
  return error ? 0 : found;  // a file read in part answers nothing
}

int dvh_ini_each(const char *path, void (*fn)(void *context, const char *key, const char *value), void *context,
                 char *why, size_t capacity) {
  set_why(why, capacity, "");
  if (!path || !fn) return 0;
  int absent = 0;
  FILE *file = dvh_settings_open(path, &absent, why, capacity);
  if (!file) {
    // No file is a first start; a file as the folder of its path is a fault worth naming.
    if (absent == ENOENT) set_why(why, capacity, "");
    return 0;
  }
  char k[DVH_INI_KEY_MAX];
  char v[DVH_INI_VALUE_MAX];
  const int error = dvh_settings_for_each_line(file, [&](const char *line) {
    if (dvh_ini_parse_line(line, 0, k, sizeof k, v, sizeof v)) fn(context, k, v);
  });
  std::fclose(file);
  if (error) set_why(why, capacity, dvh_settings_read_cause(error));
  return error ? 0 : 1;
}

int dvh_ini_set(const char *path, const char *const *keys, const char *const *values, int count) {
  return dvh_ini_set_why(path, keys, values, count, nullptr, 0);
}

int dvh_ini_set_why(const char *path, const char *const *keys, const char *const *values, int count,
                    char *why, size_t capacity) {
  set_why(why, capacity, "");
  if (!path || count < 0 || (count > 0 && (!keys || !values))) {
    set_why(why, capacity, "nothing to write");
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    if (!key_storable(keys[i]) || !value_storable(keys[i], values[i])) {
      set_why(why, capacity, "a key or value that one line of the file cannot hold");
      return 0;
    }
  }
  try {
    // A file the player linked elsewhere is saved through the link; a link to nothing, or to
    // what is no file, stays as it is.
    char target[PATH_MAX];
    if (!dvh_save_target(path, target, sizeof target, why, capacity)) return 0;
    LineList list;
    // A file that is there but cannot be read is never replaced: it may hold the player's lines.
    if (!load_list(path, list, why, capacity)) return 0;
    for (int i = 0; i < count; ++i) set_line(list, keys[i], values[i]);
    set_line(list, "settings_version", DVH_SETTINGS_VERSION);
    return rewrite(path, target, list, why, capacity);
  } catch (const std::bad_alloc &) {
    set_why(why, capacity, std::strerror(ENOMEM));
    return 0;
  }
}

int dvh_config_migrate(const char *path) {
  if (!path || access(path, F_OK) != 0) return DVH_MIGRATE_NOTHING;
  char version[16];
  if (!dvh_ini_get(path, "settings_version", version, sizeof version)) {
    const char *nulls[11] = {};
    return dvh_ini_set(path, k_display_keys, nulls, 11) ? DVH_MIGRATE_DISPLAY_RESET : DVH_MIGRATE_NOTHING;
  }
  if (std::strtol(version, nullptr, 10) >= 3) return DVH_MIGRATE_NOTHING;
  const char *deleted[3];
  int count = 0;
  char value[64];
  if (dvh_ini_get(path, "texture_filter", value, sizeof value) && strcasecmp(value, "original") == 0)
    deleted[count++] = "texture_filter";
  if (dvh_ini_get(path, "msaa", value, sizeof value) &&
      (std::strcmp(value, "0") == 0 || std::strcmp(value, "1") == 0))
    deleted[count++] = "msaa";
  int flag = 1;
  if (dvh_ini_get(path, "vsync", value, sizeof value) && dvh_parse_bool(value, &flag) && flag == 0)
    deleted[count++] = "vsync";
  const char *nulls[3] = {};
  if (!dvh_ini_set(path, deleted, nulls, count)) return DVH_MIGRATE_NOTHING;
  return count > 0 ? DVH_MIGRATE_FEATURES_ON : DVH_MIGRATE_VERSION_ONLY;
}

int dvh_config_migrate_reset_something(int result) {
  return result == DVH_MIGRATE_DISPLAY_RESET || result == DVH_MIGRATE_FEATURES_ON ? 1 : 0;
}

int dvh_config_migrate_language(const char *path) {
  if (!path || access(path, F_OK) != 0) return 0;
  char game_text[8] = "";
  char subtitles[8] = "";
  const int has_game_text = dvh_ini_get(path, "game_text_language", game_text, sizeof game_text);
  const int has_subtitles = dvh_ini_get(path, "subtitle_language", subtitles, sizeof subtitles);
  if (!has_game_text && !has_subtitles) return 0;
  char language[DVH_INI_VALUE_MAX];
  if (dvh_ini_get(path, "language", language, sizeof language) && dvh_language_known(language)) {
    const char *keys[2] = {"game_text_language", "subtitle_language"};
    const char *nulls[2] = {};
    return dvh_ini_set(path, keys, nulls, 2);
  }
  const char *keys[3] = {"language", "game_text_language", "subtitle_language"};
  const char *values[3] = {dvh_language_infer(game_text, subtitles), nullptr, nullptr};
  return dvh_ini_set(path, keys, values, 3);
}

int dvh_write_all(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, p, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return 0;
    p += written;
    size -= static_cast<size_t>(written);
  }
  return 1;
}

int dvh_record_create(const char *path, char *temporary, size_t capacity) {
  if (!path || !temporary || capacity == 0) return -1;
  temporary[0] = 0;
  // The new file keeps the permission bits of the one it replaces (a private file stays private);
  // a new one gets 0644. It is made with no bit the old file lacks, then given exactly its bits,
  // which the umask may have taken.
  struct stat old;
  const bool replaces = ::stat(path, &old) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replaces ? old.st_mode & 0777 : 0644;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, DVH_RECORD_TEMP_MARK "%ld.%u", static_cast<long>(getpid()),
                  g_temp_counter.fetch_add(1));
    const std::string temp = std::string(path) + suffix;
    if (temp.size() >= capacity) return -1;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // A failure here leaves the new file fewer bits than the old one, never more.
    if (fd >= 0 && replaces) ::fchmod(fd, mode);
    if (fd >= 0) {
      std::memcpy(temporary, temp.c_str(), temp.size() + 1);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int dvh_record_stage(const char *path, const void *data, size_t size, char *temporary, size_t capacity) {
  if (!path || (!data && size > 0) || !temporary || capacity == 0) return 0;
  const int fd = dvh_record_create(path, temporary, capacity);
  if (fd < 0) return 0;
  bool ok = dvh_write_all(fd, data, size) != 0;
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    const int error = errno;
    ::unlink(temporary);
    temporary[0] = 0;
    errno = error;
    return 0;
  }
  return 1;
}

int dvh_record_commit(const char *temporary, const char *path) {
  if (!temporary || !path || !*temporary) return 0;
  if (std::rename(temporary, path) != 0) {
    ::unlink(temporary);
    return 0;
  }
  // Make the rename itself durable; a failure here does not undo the replacement.
  std::string folder(path);
  const size_t slash = folder.rfind('/');
  const std::string file = slash == std::string::npos ? folder : folder.substr(slash + 1);
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  try {
    sweep_leftovers(folder, file);
  } catch (const std::bad_alloc &) {
  }
  return 1;
}

int dvh_record_write(const char *path, const void *data, size_t size) {
  if (!path) return 0;
  std::string temporary(std::strlen(path) + 64, '\0');
  if (!dvh_record_stage(path, data, size, temporary.data(), temporary.size())) return 0;
  return dvh_record_commit(temporary.c_str(), path);
}

}  // extern "C"
