// Resources of a PE image mapped in guest memory: the resource directory's three levels (type,
// name, language), every read checked.
#include <stdlib.h>
#include <string.h>

#include "gm_memory.h"
#include "lz32.h"

namespace {

int read16(uint32_t address, uint32_t *out) {
  const void *p = gm_ptr_checked(address, 2, 0);
  if (!p) return 0;
  uint16_t v;
  memcpy(&v, p, 2);
  *out = v;
  return 1;
}

int read32(uint32_t address, uint32_t *out) {
  const void *p = gm_ptr_checked(address, 4, 0);
  if (!p) return 0;
  memcpy(out, p, 4);
  return 1;
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// A key: an id, or a text of at most 128 characters.
struct key_t_ {
  int is_text;
  uint32_t id;
  char text[129];
};

int make_key(uint32_t value, key_t_ *key) {
  *key = key_t_{};
  if (value <= 0xFFFF) {
    key->id = value;
    return 1;
  }
  const char *text = gp_string(value, 129);
  if (!text) return 0;
  if (text[0] == '#') {
    key->id = uint32_t(strtoul(text + 1, nullptr, 10)) & 0xFFFF;
    return 1;
  }
  key->is_text = 1;
  strcpy(key->text, text);
  return 1;
}

int name_matches(uint32_t root, uint32_t offset, const key_t_ &key) {
  uint32_t length = 0;
  if (!read16(root + offset, &length) || length > 127 || length != strlen(key.text)) return 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t unit = 0;
    if (!read16(root + offset + 2 + 2 * i, &unit)) return 0;
    if (upper(char(unit & 0xFF)) != upper(key.text[i])) return 0;
  }
  return 1;
}

// The offset field of the first entry of the directory matching the key (any entry when
// key is null); 0 and no output when none.
int find_entry(uint32_t root, uint32_t directory, const key_t_ *key, uint32_t *offset_field) {
  uint32_t named = 0, ids = 0;
  if (!read16(directory + 12, &named) || !read16(directory + 14, &ids)) return 0;
  for (uint32_t i = 0; i < named + ids; ++i) {
    uint32_t name = 0, offset = 0;
    if (!read32(directory + 16 + 8 * i, &name) || !read32(directory + 20 + 8 * i, &offset)) return 0;
    const int is_named = (name & 0x80000000u) != 0;
    const int matches = !key || (key->is_text ? is_named && name_matches(root, name & 0x7FFFFFFFu, *key)
                                              : !is_named && name == key->id);
    if (matches) {
      *offset_field = offset;
      return 1;
    }
  }
  return 0;
}

}  // namespace

extern "C" int lx_resource_find(uint32_t image_base, uint32_t type, uint32_t name, uint32_t *address_out,
                                uint32_t *size_out) {
  uint32_t lfanew = 0, rva = 0;
  if (!read32(image_base + 60, &lfanew) || !read32(image_base + lfanew + 136, &rva) || rva == 0) return 0;
  const uint32_t root = image_base + rva;
  key_t_ type_key, name_key;
  if (!make_key(type, &type_key) || !make_key(name, &name_key)) return 0;
  uint32_t level = 0;
  if (!find_entry(root, root, &type_key, &level) || !(level & 0x80000000u)) return 0;
  if (!find_entry(root, root + (level & 0x7FFFFFFFu), &name_key, &level) || !(level & 0x80000000u)) return 0;
  if (!find_entry(root, root + (level & 0x7FFFFFFFu), nullptr, &level) || (level & 0x80000000u)) return 0;
  uint32_t data_rva = 0, size = 0;
  if (!read32(root + level, &data_rva) || !read32(root + level + 4, &size)) return 0;
  if (address_out) *address_out = image_base + data_rva;
  if (size_out) *size_out = size;
  return 1;
}
