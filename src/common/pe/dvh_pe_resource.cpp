#include "dvh_pe_resource.h"

#include <string.h>

namespace {

constexpr uint32_t kSubdirectory = 0x80000000u;

struct Reader {
  dvh_pe_resource_read_fn read;
  void *context;

  bool u16(uint64_t at, uint32_t &value) const {
    uint8_t b[2];
    if (!read(context, at, b, 2)) return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8;
    return true;
  }
  bool u32(uint64_t at, uint32_t &value) const {
    uint8_t b[4];
    if (!read(context, at, b, 4)) return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
};

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// A named entry's name (a u16 length and that many UTF-16 units) against a text key.
bool name_matches(const Reader &r, uint32_t offset, const char *text) {
  uint32_t length = 0;
  if (!r.u16(offset, length) || length > 127 || length != strlen(text)) return false;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t unit = 0;
    if (!r.u16(uint64_t(offset) + 2 + 2 * i, unit)) return false;
    if (upper(char(unit & 0xFF)) != upper(text[i])) return false;
  }
  return true;
}

// The offset field of the first entry of the directory that matches the key (the first entry of
// all when key is null). A text key is looked for among the named entries, which come first, an
// id among the id entries.
bool find_entry(const Reader &r, uint64_t directory, const dvh_pe_resource_key_t *key, uint32_t &offset) {
  uint32_t named = 0, ids = 0;
  if (!r.u16(directory + 12, named) || !r.u16(directory + 14, ids)) return false;
  uint32_t first = 0, count = named + ids;
  if (key && key->text) {
    count = named;
  } else if (key) {
    first = named;
  }
  for (uint32_t i = first; i < count; ++i) {
    const uint64_t entry = directory + 16 + 8ull * i;
    uint32_t name = 0;
    if (!r.u32(entry, name) || !r.u32(entry + 4, offset)) return false;
    if (!key) return true;
    const bool is_named = (name & kSubdirectory) != 0;
    if (key->text ? is_named && name_matches(r, name & ~kSubdirectory, key->text) : !is_named && name == key->id)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int dvh_pe_resource_find(dvh_pe_resource_read_fn read, void *context, const dvh_pe_resource_key_t *type,
                                    const dvh_pe_resource_key_t *name, dvh_pe_resource_t *out) {
  if (!read || !type || !name || !out) return 0;
  const Reader r{read, context};
  uint32_t level = 0;
  if (!find_entry(r, 0, type, level) || !(level & kSubdirectory)) return 0;
  if (!find_entry(r, level & ~kSubdirectory, name, level) || !(level & kSubdirectory)) return 0;
  if (!find_entry(r, level & ~kSubdirectory, nullptr, level) || (level & kSubdirectory)) return 0;
  uint32_t rva = 0, size = 0;
  if (!r.u32(level, rva) || !r.u32(uint64_t(level) + 4, size)) return 0;
  *out = dvh_pe_resource_t{level, rva, size};
  return 1;
}
