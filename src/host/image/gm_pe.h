// The PE32 image mapper: lays a 32-bit Windows executable or DLL out in guest memory as the
// Windows loader would (headers and sections at their addresses in one "image" region, base
// relocations when it does not sit at its preferred base), binds its imports through a caller's
// resolver and finds its exports. It runs no guest code and sets no per-section protection.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { GM_PE_MAX_SECTIONS = 16 };

typedef struct gm_pe_section_t {
  char name[9];          // the header's 8 name bytes, terminated
  uint32_t address;      // base + VirtualAddress
  uint32_t mapped_size;  // VirtualSize, or SizeOfRawData when VirtualSize is 0
  uint32_t raw_size;     // SizeOfRawData
  uint32_t characteristics;
} gm_pe_section_t;

typedef struct gm_pe_image_t {
  uint32_t base;            // where the image was laid out
  uint32_t preferred_base;  // ImageBase
  uint32_t size;            // SizeOfImage rounded up to 4 KiB
  uint32_t entry;           // base + AddressOfEntryPoint, 0 when that is 0
  uint32_t import_rva, import_size;
  uint32_t export_rva, export_size;
  uint32_t resource_rva, resource_size;
  uint32_t reloc_rva, reloc_size;
  uint32_t time_stamp;
  uint32_t relocations_applied;
  uint16_t machine;
  uint16_t characteristics;
  uint32_t section_count;
  gm_pe_section_t sections[GM_PE_MAX_SECTIONS];
} gm_pe_image_t;

// Result codes of mapping.
enum {
  GM_PE_OK = 0,
  GM_PE_NO_MEMORY = -1,  // guest memory not initialised
  GM_PE_BAD_IMAGE = -2,  // not a usable PE32 i386 image
  GM_PE_NO_PLACE = -3,   // the image cannot be placed
  GM_PE_NO_COMMIT = -4,  // its pages cannot be committed
  GM_PE_BAD_FILE = -5,   // the file cannot be read
};

// Placement modes.
enum {
  GM_PE_AT_PREFERRED = 0,      // at ImageBase only
  GM_PE_PREFERRED_OR_ANY = 1,  // at ImageBase, else first-fit when relocatable
  GM_PE_AT_GIVEN = 2,          // at the caller's base
};

// Maps an image held in host memory; the bytes may be freed afterwards. The record is zeroed
// first, also on failure; a failure writes its reason into err (when given) and maps nothing.
int gm_pe_map_memory(const void *bytes, size_t length, int mode, uint32_t base, gm_pe_image_t *image,
                     char *err, size_t err_size);
// Reads a whole file and maps it.
int gm_pe_map(const char *path, int mode, uint32_t base, gm_pe_image_t *image, char *err, size_t err_size);
// The section whose name equals name exactly, or null.
const gm_pe_section_t *gm_pe_section(const gm_pe_image_t *image, const char *name);

// Called once per imported function: by name (ordinal 0) or by ordinal (name null). Returns the
// guest address to store in the import address table, 0 when it cannot bind.
typedef uint32_t (*gm_pe_resolver_t)(const char *dll, const char *name, uint32_t ordinal, void *user);
// Binds every import; returns how many were left unbound, or -1 for malformed import tables.
// *bound (may be null) receives the number bound.
int gm_pe_bind(const gm_pe_image_t *image, gm_pe_resolver_t resolver, void *user, uint32_t *bound);
// The guest address of an export by name (when name is not null) or by ordinal; 0 when missing,
// malformed (a table outside the export directory, an address outside the image) or forwarded
// to another DLL.
uint32_t gm_pe_export(const gm_pe_image_t *image, const char *name, uint32_t ordinal);

#ifdef __cplusplus
}
#endif
