// Function overrides: the running edition's override registry lists the translated functions
// whose native entry jumps through a slot the host may rewrite. Host features replace a game
// function only through guest_override_install; every refusal is recorded with its reason, the
// boot refuses to run when a required one is missing, and the reset puts every translated body
// back. Installation and reset run on the boot's thread while no guest code runs: no locking.
#pragma once

#include <stdint.h>

#include "lx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { OVERRIDE_REFUSAL_RECORDS = 16 };

// Entry states.
enum { OVERRIDE_UNTOUCHED = 0, OVERRIDE_REPLACED = 1, OVERRIDE_REFUSED = 2 };

// Refusal reasons (override_refusal_text).
enum {
  OVERRIDE_NO_ENTRY = 0,        // the registry does not list the address
  OVERRIDE_NOT_VERIFIED = 1,    // the registry is not enabled
  OVERRIDE_NO_REPLACEMENT = 2,  // no function, the body itself, or nowhere to hand the body back
  OVERRIDE_ALREADY = 3,         // replaced already, or the slot no longer holds the body
};

// One overridable function (generated data, 32 bytes; entries by strictly ascending address).
typedef struct override_entry_t {
  uint32_t va;
  uint32_t zero;
  lx_native_fn *slot;  // the pointer the function's native entry jumps through
  lx_native_fn body;   // the translated body (what the slot holds at the start)
  uint32_t optional;   // 1 optional, 0 required
  uint32_t state;      // OVERRIDE_UNTOUCHED, OVERRIDE_REPLACED, OVERRIDE_REFUSED
} override_entry_t;

typedef struct override_refusal_t {
  uint32_t va;
  uint32_t reason;
  uint32_t required;  // 1 or 0
} override_refusal_t;

// One edition's registry (generated data, changed at run time).
typedef struct override_registry_t {
  override_entry_t *entries;
  uint32_t count;
  uint32_t enabled;
  uint32_t refusal_count;  // every refusal, also those past the recorded 16
  override_refusal_t refusals[OVERRIDE_REFUSAL_RECORDS];
} override_registry_t;

// What lx_overrides_counts fills.
typedef struct lx_override_counts_t {
  uint32_t entries;
  uint32_t installed;  // state 1
  uint32_t required_installed;
  uint32_t optional_installed;
  uint32_t untouched;          // state 0
  uint32_t required_refused;   // state 2, required
  uint32_t optional_refused;   // state 2, optional
  uint32_t refusals;           // the registry's refusal count
  uint32_t required_refusals;  // refusals of required entries or unlisted addresses
} lx_override_counts_t;

// ---- The running edition's registry ----

// Binds edition 0, 1 or 2's registry (from its descriptor) to that edition; any other index,
// or an edition that is not linked in, binds none.
void lx_lift_register_overrides(int32_t index);
// Binds a registry to an edition index (-1: any edition); null binds none.
void lx_overrides_set_lift_registry(override_registry_t *registry, int32_t index);
void lx_overrides_set_registry(override_registry_t *registry);
// Makes the bound registry active when it belongs to the active edition and is valid; 0 (and a
// log line on "host") otherwise.
int guest_overrides_enable(void);
// Replaces the function at va with fn through the active registry; *previous receives the
// translated body. 1 installed, 0 refused (the refusal is recorded).
int guest_override_install(uint32_t va, lx_native_fn fn, lx_native_fn *previous);
// The translated body of an entry of the active registry, null when none.
lx_native_fn guest_override_lifted(uint32_t va);
// The counts of the active registry, all 0 without one.
void lx_overrides_counts(lx_override_counts_t *counts);
// The entry's state, 0xFFFFFFFF without an active registry or such an entry.
uint32_t lx_overrides_state(uint32_t va);
// Logs the outcome on "host"; 0 when a required override is missing.
int guest_overrides_check(void);
// Puts every translated body back into its slot, clears the refusals and deactivates.
void lx_overrides_reset(void);

// Entries of the edition's registry and the distinct lift hooks its translation calls, as its
// linked descriptor gives them; 0 for an edition that is not linked in or no edition.
uint32_t lx_lift_override_count(int32_t index);
uint32_t lx_lift_hook_count(int32_t index);
uint32_t lx_lift116_override_count(void);
uint32_t lx_lift116_hook_count(void);

// ---- Registry functions ----

// 1 for no entries; else every entry has a slot holding its body, state 0, ascending addresses.
int override_registry_valid(const override_registry_t *registry);
// The entry at exactly va (binary search), null when none.
override_entry_t *override_registry_find(override_registry_t *registry, uint32_t va);
// The installation steps of guest_override_install on one registry.
int override_registry_install(override_registry_t *registry, uint32_t va, lx_native_fn fn,
                              lx_native_fn *previous);
// Every slot gets its body back, every state 0, enabled 0, no refusals.
void override_registry_reset(override_registry_t *registry);
void override_registry_counts(const override_registry_t *registry, lx_override_counts_t *counts);
// The text of a refusal reason; "unknown reason" for another value.
const char *override_refusal_text(uint32_t reason);

#ifdef __cplusplus
}
#endif
