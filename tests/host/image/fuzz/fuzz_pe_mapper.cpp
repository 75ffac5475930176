// Fuzz target: the PE32 mapper on an image held in memory, mapped at its preferred base or, when
// that is taken, anywhere (so that relocations run), its imports bound and its exports looked up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gm_memory.h"
#include "gm_pe.h"

namespace {

// Counts the calls and checks what the mapper hands over.
uint32_t resolve(const char *dll, const char *name, uint32_t ordinal, void *user) {
  if (!dll || (name && std::strlen(name) >= 512) || (!name && ordinal > 0xFFFF)) std::abort();
  return 0x7F001000u + 4 * (++*static_cast<uint32_t *>(user) & 0xFFF);
}

bool inside(const gm_pe_image_t &image, uint32_t address) {
  return address >= image.base && uint64_t(address) < uint64_t(image.base) + image.size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int ready = gm_init(nullptr, 0);
  if (!ready) std::abort();
  gm_pe_image_t image;
  char err[128] = "";
  const int result = gm_pe_map_memory(data, size, GM_PE_PREFERRED_OR_ANY, 0, &image, err, sizeof err);
  if (result != GM_PE_OK) {
    // A refusal maps nothing, leaves a zeroed record and says why.
    if (image.base != 0 || image.size != 0 || err[0] == 0 || gm_region_count() != 0) std::abort();
    return 0;
  }
  for (uint32_t i = 0; i < image.section_count; ++i) {
    const gm_pe_section_t &s = image.sections[i];
    // An empty section may sit right at the end.
    if (s.address < image.base || s.address - image.base + uint64_t(s.mapped_size) > image.size)
      std::abort();
  }
  uint32_t calls = 0, bound = 0;
  const int unbound = gm_pe_bind(&image, resolve, &calls, &bound);
  // The resolver binds every call; what stays unbound are names it was never offered.
  if (unbound >= 0 && bound != calls) std::abort();
  static const char *const kNames[] = {"DllMain",        "__udivdi3",      "_ZdlPv", "__stack_chk_fail",
                                       "pthread_create", "GetStringTypeW", ""};
  for (const char *name : kNames)
    if (const uint32_t at = gm_pe_export(&image, name, 0); at && !inside(image, at)) std::abort();
  for (uint32_t ordinal = 0; ordinal < 8; ++ordinal)
    if (const uint32_t at = gm_pe_export(&image, nullptr, ordinal); at && !inside(image, at)) std::abort();
  gm_release(image.base);
  return 0;
}
