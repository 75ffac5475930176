// Number parsing of guest strings: strtol, strtoul and strtod (whose result goes on the x87 ring).
#include <locale.h>
#include <stdlib.h>

#include <cstring>

#include "lx_contract.h"
#include "msvcrt_internal.h"

namespace {

bool valid_base(uint32_t base) {
  return base == 0 || (base >= 2 && base <= 36);
}

// The C locale for strtod, whatever locale the host process runs in.
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

void write_end(uint32_t end_va, uint32_t value) {
  if (end_va) c_write32(end_va, value);
}

}  // namespace

extern "C" {

uint64_t io_strtol(const uint32_t *args, void *) {
  const char *text = c_str(args[0]);
  if (!text || !valid_base(args[2])) {
    write_end(args[1], args[0]);
    return 0;
  }
  char *end = nullptr;
  long long value = std::strtoll(text, &end, static_cast<int>(args[2]));
  write_end(args[1], args[0] + static_cast<uint32_t>(end - text));
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  if (value < -0x80000000LL) value = -0x80000000LL;
  return static_cast<uint32_t>(value);
}

uint64_t io_strtoul(const uint32_t *args, void *) {
  const char *text = c_str(args[0]);
  if (!text || !valid_base(args[2])) {
    write_end(args[1], args[0]);
    return 0;
  }
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, static_cast<int>(args[2]));
  write_end(args[1], args[0] + static_cast<uint32_t>(end - text));
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// A null or unreadable string still pushes a value (0.0) and sets the end to the start: the
// caller pops the ring whatever happened.
uint64_t io_strtod(const uint32_t *args, void *) {
  const char *text = c_str(args[0]);
  if (!text) {
    write_end(args[1], args[0]);
    vozeva_fpush(0.0);
    return 0;
  }
  const char *p = text;
  while (*p == ' ' || (*p >= 0x09 && *p <= 0x0D)) ++p;
  char *end = nullptr;
  const double value = c_locale() ? strtod_l(p, &end, c_locale()) : std::strtod(p, &end);
  // No conversion leaves the end at the start, before any skipped space, as C says.
  write_end(args[1], args[0] + static_cast<uint32_t>(end == p ? 0 : end - text));
  vozeva_fpush(value);
  return 0;
}

}  // extern "C"
