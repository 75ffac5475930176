#include "dvh_reg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dvh_file_open.h"  // dvh_fopen_regular, dvh_path_absent
#include "dvh_settings.h"   // dvh_record_write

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
bool text_form(const Entry &e) {
  if (e.type != DVH_REG_SZ || e.data.empty() || e.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < e.data.size(); ++i)
    if (e.data[i] == 0 || e.data[i] == '\r' || e.data[i] == '\n') return false;
  return true;
}

// Whether the value's line, in its longest (hex) form, stays within the file's line limit, so
// that what is saved can always be read back.
bool line_fits(size_t name_length, uint32_t type, uint32_t size) {
  char digits[16];
  const int type_length = std::snprintf(digits, sizeof digits, "%u", type);
  const size_t length =
      name_length + 1 + 4 + static_cast<size_t>(type_length) + 2 + 2 * static_cast<size_t>(size);
  return length <= DVH_REG_LINE_MAX;
}

void set_why(char *why, size_t capacity, const char *text) {
  if (why && capacity > 0) std::snprintf(why, capacity, "%s", text);
}

}  // namespace

struct dvh_reg {
  std::vector<Entry> entries;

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
  if (!line_fits(std::strlen(name), type, size)) return 0;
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

int dvh_reg_load(dvh_reg *store, const char *path, int *bad_lines) {
  return dvh_reg_load_why(store, path, bad_lines, nullptr, 0);
}

int dvh_reg_load_why(dvh_reg *store, const char *path, int *bad_lines, char *why, size_t capacity) {
  if (bad_lines) *bad_lines = 0;
  set_why(why, capacity, "");
  if (!store || !path) return 0;
  // A named pipe or a device in the file's place is a file that cannot be read, not one to wait on.
  char cause[160] = "";
  FILE *file = dvh_fopen_regular(path, cause, sizeof cause);
  if (!file) {
    if (dvh_path_absent(path)) return 0;
    set_why(why, capacity, cause[0] ? cause : "it cannot be read");
    return -1;
  }
  int stored = 0, bad = 0;
  char *line = nullptr;
  size_t capacity_of_line = 0;
  errno = 0;
  while (getline(&line, &capacity_of_line, file) >= 0) {
    line[std::strcspn(line, "\r\n")] = '\0';
    const size_t cut = std::strlen(line);
    if (cut == 0) continue;
    // A line longer than the format allows is refused whole, not read in pieces.
    bool ok = false;
    if (cut <= DVH_REG_LINE_MAX) {
      try {
        ok = load_line(store, line);
      } catch (const std::bad_alloc &) {
        ok = false;
      }
    }
    if (ok)
      ++stored;
    else
      ++bad;
    errno = 0;
  }
  // getline stops at the end or at a failure (memory for a long line included): only the end
  // is a whole read.
  const int error = std::feof(file) && !std::ferror(file) ? 0 : errno ? errno : EIO;
  std::free(line);
  std::fclose(file);
  if (bad_lines) *bad_lines = bad;
  if (error != 0) {
    set_why(why, capacity, std::strerror(error));
    return -1;
  }
  return stored;
}

int dvh_reg_save(const dvh_reg *store, const char *path) {
  if (!store || !path) return 0;
  try {
    std::string content;
    char buffer[16];
    for (const Entry &e : store->entries) {
      if (!e.present) continue;
      content += e.name;
      if (e.type == DVH_REG_DWORD && e.data.size() == 4) {
        const uint32_t value = static_cast<uint32_t>(e.data[0]) | static_cast<uint32_t>(e.data[1]) << 8 |
                               static_cast<uint32_t>(e.data[2]) << 16 |
                               static_cast<uint32_t>(e.data[3]) << 24;
        std::snprintf(buffer, sizeof buffer, "%08X", value);
        content += "=dword:";
        content += buffer;
      } else if (text_form(e)) {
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
    // Unchanged content is not rewritten; a file that is there and cannot be read is kept.
    if (FILE *file = dvh_fopen_regular(path, nullptr, 0)) {
      std::string before;
      char chunk[8192];
      size_t got = 0;
      while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) before.append(chunk, got);
      const bool failed = std::ferror(file) != 0;
      std::fclose(file);
      if (failed) return 0;
      if (before == content) return 1;
    } else if (!dvh_path_absent(path)) {
      return 0;
    }
    return dvh_record_write(path, content.data(), content.size());
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

}  // extern "C"
