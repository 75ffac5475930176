#include "dvh_reg.h"

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dvh_file_open.h"  // dvh_fopen_regular, dvh_path_absent
#include "dvh_file_target.h"
#include "dvh_settings.h"   // dvh_record_write
#include "dvh_stale.h"

namespace {

struct Entry {
  std::string name;
  uint32_t type = 0;
  bool present = false;
  std::vector<uint8_t> data;
};

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return i == a.size() && b[i] == '\0';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The text form can hold the value: a terminated string with no other zero byte and no line
// break.
bool text_form(uint32_t type, const uint8_t *data, size_t size) {
  if (type != DVH_REG_SZ || size == 0 || data[size - 1] != 0) return false;
  for (size_t i = 0; i + 1 < size; ++i)
    if (data[i] == 0 || data[i] == '\r' || data[i] == '\n') return false;
  return true;
}

// Whether the value's line, in the form the save gives it, stays within the file's line limit,
// so that what is saved can always be read back: eight digits for a DWORD, the text itself for a
// string the text form holds, two digits a byte for every other value.
bool line_fits(size_t name_length, uint32_t type, const uint8_t *data, uint32_t size) {
  size_t form = 0;
  if (type == DVH_REG_DWORD && size == 4) {
    form = 6 + 8;  // "dword:" and the digits
  } else if (text_form(type, data, size)) {
    form = 3 + (size - 1);  // "sz:" and the text without its zero byte
  } else {
    char digits[16];
    const int type_length = std::snprintf(digits, sizeof digits, "%u", type);
    form = 4 + static_cast<size_t>(type_length) + 2 + 2 * static_cast<size_t>(size);
  }
  return name_length + 1 + form <= DVH_REG_LINE_MAX;
}

void set_why(char *why, size_t capacity, const char *text) {
  if (why && capacity > 0) std::snprintf(why, capacity, "%s", text);
}

}  // namespace

struct dvh_reg {
  std::vector<Entry> entries;
  // The file's lines the store could not take (no room, a damaged or too long line), as they
  // stood: the save writes them back after the values, so that no save loses a line.
  std::vector<std::string> kept;

  Entry *find(const char *name) {
    for (Entry &e : entries)
      if (same_name(e.name, name)) return &e;
    return nullptr;
  }
  const Entry *find(const char *name) const { return const_cast<dvh_reg *>(this)->find(name); }
};

namespace {

// One line of the file into the store; false for a bad line.
bool load_line(dvh_reg *store, const char *line) {
  const char *equals = std::strchr(line, '=');
  if (!equals) return false;
  const std::string name(line, static_cast<size_t>(equals - line));
  const char *form = equals + 1;
  if (starts_with(form, "dword:")) {
    const char *digits = form + 6;
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(digits, &end, 16);
    if (end == digits) return false;
    return dvh_reg_set_dword(store, name.c_str(), static_cast<uint32_t>(value)) != 0;
  }
  if (starts_with(form, "sz:")) return dvh_reg_set_string(store, name.c_str(), form + 3) != 0;
  if (starts_with(form, "hex(")) {
    const char *p = form + 4;
    if (*p < '0' || *p > '9') return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long type = std::strtoul(p, &end, 10);
    if (errno == ERANGE || type > 0xFFFFFFFFul || end[0] != ')' || end[1] != ':') return false;
    p = end + 2;
    std::vector<uint8_t> bytes;
    while (*p != '\0') {
      const int high = hex_digit(p[0]);
      const int low = high < 0 ? -1 : hex_digit(p[1]);
      if (high < 0 || low < 0) return false;
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
      p += 2;
    }
    return dvh_reg_set(store, name.c_str(), static_cast<uint32_t>(type), bytes.data(),
                       static_cast<uint32_t>(bytes.size())) != 0;
  }
  return false;
}

// One line of the file, its line feed taken off: a value into the store, else kept as it stood
// (with no carriage return at its end) and counted as bad. Reading, the line ends at its first
// carriage return; a zero byte before it, or more than the line limit, leaves it unread.
void take_line(dvh_reg *store, const std::string &raw, int &stored, int &bad) {
  size_t length = raw.size();
  if (length > 0 && raw[length - 1] == '\r') --length;
  if (length == 0) return;
  const size_t cut = std::min(raw.find('\r'), length);
  if (cut == 0) {
    store->kept.emplace_back(raw, 0, length);
    ++bad;
    return;
  }
  bool ok = false;
  if (cut <= DVH_REG_LINE_MAX && std::memchr(raw.data(), '\0', cut) == nullptr) {
    const std::string line(raw, 0, cut);
    ok = load_line(store, line.c_str());
  }
  if (ok) {
    ++stored;
    return;
  }
  store->kept.emplace_back(raw, 0, length);
  ++bad;
}

// Whether the open file holds exactly the content: 1 when it does, 0 when not, -1 when it cannot
// be read whole or passes the bound (it is then never replaced).
int same_content(FILE *file, const std::string &content) {
  char piece[8192];
  size_t total = 0;
  bool same = true;
  for (;;) {
    const size_t got = std::fread(piece, 1, sizeof piece, file);
    if (got > size_t(DVH_REG_FILE_MAX) - total) {
      errno = EFBIG;
      return -1;
    }
    if (same && (total + got > content.size() || std::memcmp(content.data() + total, piece, got) != 0))
      same = false;
    total += got;
    if (got < sizeof piece) break;
  }
  if (std::ferror(file)) {
    if (!errno) errno = EIO;
    return -1;
  }
  return same && total == content.size() ? 1 : 0;
}

}  // namespace

extern "C" {

dvh_reg *dvh_reg_new(void) {
  return new (std::nothrow) dvh_reg();
}

void dvh_reg_free(dvh_reg *store) {
  delete store;
}

int dvh_reg_set(dvh_reg *store, const char *name, uint32_t type, const void *data, uint32_t size) {
  if (!store || !name || (!data && size > 0)) return 0;
  if (!line_fits(std::strlen(name), type, static_cast<const uint8_t *>(data), size)) return 0;
  try {
    Entry *entry = store->find(name);
    if (!entry) {
      if (store->entries.size() >= DVH_REG_MAX_ENTRIES) return 0;
      if (std::strlen(name) > DVH_REG_NAME_MAX) return 0;
      if (std::strpbrk(name, "=\r\n") != nullptr) return 0;
      store->entries.emplace_back();
      entry = &store->entries.back();
      entry->name = name;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    entry->data.assign(bytes, bytes + size);
    entry->type = type;
    entry->present = true;
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return 1;
}

int dvh_reg_set_dword(dvh_reg *store, const char *name, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return dvh_reg_set(store, name, DVH_REG_DWORD, bytes, 4);
}

int dvh_reg_set_string(dvh_reg *store, const char *name, const char *text) {
  if (!text) return 0;
  return dvh_reg_set(store, name, DVH_REG_SZ, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

const uint8_t *dvh_reg_get(const dvh_reg *store, const char *name, uint32_t *type, uint32_t *size) {
  if (!store || !name) return nullptr;
  const Entry *entry = store->find(name);
  if (!entry || !entry->present) return nullptr;
  if (type) *type = entry->type;
  if (size) *size = static_cast<uint32_t>(entry->data.size());
  // An empty value still answers a pointer, so that a caller can tell it from a missing one.
  static const uint8_t k_empty = 0;
  return entry->data.empty() ? &k_empty : entry->data.data();
}

int dvh_reg_get_dword(const dvh_reg *store, const char *name, uint32_t *value) {
  uint32_t type = 0, size = 0;
  const uint8_t *bytes = dvh_reg_get(store, name, &type, &size);
  if (!bytes || type != DVH_REG_DWORD || size != 4) return 0;
  if (value)
    *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return 1;
}

int dvh_reg_delete(dvh_reg *store, const char *name) {
  if (!store || !name) return 0;
  Entry *entry = store->find(name);
  if (!entry || !entry->present) return 0;
  entry->present = false;
  entry->data.clear();
  entry->data.shrink_to_fit();
  return 1;
}

int dvh_reg_count(const dvh_reg *store) {
  if (!store) return 0;
  int count = 0;
  for (const Entry &e : store->entries) count += e.present ? 1 : 0;
  return count;
}

int dvh_reg_form(uint32_t type, const uint8_t *data, uint32_t size) {
  if (type == DVH_REG_DWORD && size == 4) return DVH_REG_FORM_DWORD;
  return data && text_form(type, data, size) ? DVH_REG_FORM_TEXT : DVH_REG_FORM_HEX;
}

int dvh_reg_load(dvh_reg *store, const char *path, int *bad_lines) {
  return dvh_reg_load_why(store, path, bad_lines, nullptr, 0);
}

int dvh_reg_load_why(dvh_reg *store, const char *path, int *bad_lines, char *why, size_t capacity) {
  if (bad_lines) *bad_lines = 0;
  set_why(why, capacity, "");
  if (!store || !path) return 0;
  // The temporary files of a writer killed a day ago or more go first, whoever wrote them.
  dvh_remove_stale_temporaries(path);
  // A named pipe or a device in the file's place is a file that cannot be read, not one to wait on.
  char cause[160] = "";
  FILE *file = dvh_fopen_regular(path, cause, sizeof cause);
  if (!file) {
    if (dvh_path_absent(path)) return 0;
    set_why(why, capacity, cause[0] ? cause : "it cannot be read");
    return -1;
  }
  int stored = 0, bad = 0, error = 0;
  try {
    std::string pending;  // the line read so far, up to its line feed
    std::vector<char> piece(65536);
    size_t total = 0;
    bool end = false;
    while (!end && error == 0) {
      errno = 0;
      const size_t got = std::fread(piece.data(), 1, piece.size(), file);
      if (got < piece.size()) {
        // A short count is the end or an error; an error is never taken for the end.
        if (std::ferror(file)) error = errno ? errno : EIO;
        end = true;
      }
      // A piece that passes the bound ends the read; the size the file claims is not trusted (a
      // file of /proc claims none, a sparse one any).
      if (got > size_t(DVH_REG_FILE_MAX) - total) error = EFBIG;
      if (error != 0) break;
      total += got;
      const char *at = piece.data(), *stop = piece.data() + got;
      while (at < stop) {
        const char *feed = static_cast<const char *>(std::memchr(at, '\n', static_cast<size_t>(stop - at)));
        pending.append(at, feed ? feed : stop);
        if (!feed) break;
        take_line(store, pending, stored, bad);
        pending.clear();
        at = feed + 1;
      }
    }
    // A last line without its line feed is a line too.
    if (error == 0 && !pending.empty()) take_line(store, pending, stored, bad);
  } catch (const std::bad_alloc &) {
    error = ENOMEM;
  }
  std::fclose(file);
  if (bad_lines) *bad_lines = bad;
  if (error != 0) {
    set_why(why, capacity, error == EFBIG ? DVH_REG_TOO_LARGE : std::strerror(error));
    return -1;
  }
  return stored;
}

int dvh_reg_save(const dvh_reg *store, const char *path) {
  return dvh_reg_save_why(store, path, nullptr, 0);
}

int dvh_reg_save_why(const dvh_reg *store, const char *path, char *why, size_t capacity) {
  set_why(why, capacity, "");
  if (!store || !path) {
    set_why(why, capacity, "no registry file");
    return 0;
  }
  // A file the player linked elsewhere is saved through the link; a link to nothing stays.
  char target[PATH_MAX];
  if (!dvh_save_target(path, target, sizeof target, why, capacity)) {
    errno = EACCES;
    return 0;
  }
  try {
    std::string content;
    char buffer[16];
    for (const Entry &e : store->entries) {
      if (!e.present) continue;
      content += e.name;
      const int form = dvh_reg_form(e.type, e.data.data(), static_cast<uint32_t>(e.data.size()));
      if (form == DVH_REG_FORM_DWORD) {
        const uint32_t value = static_cast<uint32_t>(e.data[0]) | static_cast<uint32_t>(e.data[1]) << 8 |
                               static_cast<uint32_t>(e.data[2]) << 16 |
                               static_cast<uint32_t>(e.data[3]) << 24;
        std::snprintf(buffer, sizeof buffer, "%08X", value);
        content += "=dword:";
        content += buffer;
      } else if (form == DVH_REG_FORM_TEXT) {
        content += "=sz:";
        content.append(reinterpret_cast<const char *>(e.data.data()), e.data.size() - 1);
      } else {
        std::snprintf(buffer, sizeof buffer, "%u", e.type);
        content += "=hex(";
        content += buffer;
        content += "):";
        for (uint8_t byte : e.data) {
          std::snprintf(buffer, sizeof buffer, "%02x", byte);
          content += buffer;
        }
      }
      content += '\n';
    }
    for (const std::string &line : store->kept) {
      content += line;
      content += '\n';
    }
    // A file the readers would refuse is never written: every value in it would be lost to them.
    if (content.size() > size_t(DVH_REG_FILE_MAX)) {
      set_why(why, capacity, "it would be larger than 4 MiB");
      errno = EFBIG;
      return 0;
    }
    // Unchanged content is not rewritten; a file that is there and cannot be read (past the
    // bound included) is kept.
    char cause[160] = "";
    if (FILE *file = dvh_fopen_regular(path, cause, sizeof cause)) {
      errno = 0;
      const int same = same_content(file, content);
      const int error = errno;
      std::fclose(file);
      if (same < 0) {
        set_why(why, capacity, error == EFBIG ? DVH_REG_TOO_LARGE : std::strerror(error ? error : EIO));
        return 0;
      }
      if (same == 1) return 1;
    } else if (!dvh_path_absent(path)) {
      set_why(why, capacity, cause[0] ? cause : "it cannot be read");
      return 0;
    }
    errno = 0;
    if (dvh_record_write(target, content.data(), content.size())) return 1;
    set_why(why, capacity, std::strerror(errno ? errno : EIO));
    return 0;
  } catch (const std::bad_alloc &) {
    set_why(why, capacity, std::strerror(ENOMEM));
    errno = ENOMEM;
    return 0;
  }
}

}  // extern "C"
