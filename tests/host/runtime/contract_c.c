/* A guest function compiled as C: the contract header serves generated C code as well. */
#include "guest_fn.h"

static lx_site_cache_t s_c_site;

/* stdcall (a, b, c) -> a + b + c, the sum taken through an indirect call of a + b. */
void c_guest_add3(void) {
  GUEST_BEGIN(0x402000);
  uint32_t c = GUEST_ARG(2);
  GUEST_PUSH(GUEST_ARG(1));
  GUEST_PUSH(vz_rd32(esp + 8)); /* a: one slot further up after the first push */
  GUEST_ICALL(s_c_site, 0x401000);
  eax += c;
  GUEST_RET(12);
}
