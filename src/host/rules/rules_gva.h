// Guest-address lookups for the decision rules. Rules that depend on which game function is
// running take the active edition's address table (what dvh_gva_table() answers: 353 u32 by
// fixed slot) as a plain pointer, so they stay pure and can be tested without an edition.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RULES_GVA_SLOT_COUNT 353u

// The address at a slot of the table; 0 for a null table or a slot out of range.
static inline uint32_t rules_gva_slot(const uint32_t *gva, uint32_t slot) {
  return (gva != 0 && slot < RULES_GVA_SLOT_COUNT) ? gva[slot] : 0u;
}

// 1 when address is the non-zero address held at the slot. A slot the edition lacks (0)
// never matches, so an unknown caller (0) is never taken for it.
static inline int32_t rules_gva_is(const uint32_t *gva, uint32_t slot, uint32_t address) {
  uint32_t at = rules_gva_slot(gva, slot);
  return (at != 0u && at == address) ? 1 : 0;
}

#ifdef __cplusplus
}
#endif
