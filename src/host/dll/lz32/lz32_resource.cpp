// Resources of a PE image mapped in guest memory: the shared resource-directory walk over checked
// reads of guest memory.
#include <stdlib.h>
#include <string.h>

#include "dvh_pe_resource.h"
#include "gm_memory.h"
#include "lz32.h"

namespace {

int read32(uint32_t address, uint32_t *out) {
  const void *p = gm_ptr_checked(address, 4, 0);
  if (!p) return 0;
  memcpy(out, p, 4);
  return 1;
}

// The walk's reader: offsets from the root of the resource directory at guest address *context,
// every read inside the guest's 32-bit addresses and checked.
int read_guest(void *context, uint64_t offset, void *out, uint32_t size) {
  const uint64_t address = *static_cast<const uint32_t *>(context) + offset;
  if (address + size > 0x100000000ull) return 0;
  const void *p = gm_ptr_checked(uint32_t(address), size, 0);
  if (!p) return 0;
  memcpy(out, p, size);
  return 1;
}

// A key: an id, or a text of at most 128 characters read from guest memory ('#' and a decimal
// number stand for that id).
int make_key(uint32_t value, dvh_pe_resource_key_t *key, char (&text)[129]) {
  *key = dvh_pe_resource_key_t{};
  if (value <= 0xFFFF) {
    key->id = value;
    return 1;
  }
  const char *guest = gp_string(value, 129);
  if (!guest) return 0;
  if (guest[0] == '#') {
    key->id = uint32_t(strtoul(guest + 1, nullptr, 10)) & 0xFFFF;
    return 1;
  }
  strcpy(text, guest);
  key->text = text;
  return 1;
}

}  // namespace

extern "C" int lx_resource_find(uint32_t image_base, uint32_t type, uint32_t name, uint32_t *address_out,
                                uint32_t *size_out) {
  uint32_t lfanew = 0, rva = 0;
  if (!read32(image_base + 60, &lfanew) || !read32(image_base + lfanew + 136, &rva) || rva == 0) return 0;
  uint32_t root = image_base + rva;
  dvh_pe_resource_key_t type_key, name_key;
  char type_text[129], name_text[129];
  if (!make_key(type, &type_key, type_text) || !make_key(name, &name_key, name_text)) return 0;
  dvh_pe_resource_t found;
  if (!dvh_pe_resource_find(read_guest, &root, &type_key, &name_key, &found)) return 0;
  if (address_out) *address_out = image_base + found.rva;
  if (size_out) *size_out = found.size;
  return 1;
}
