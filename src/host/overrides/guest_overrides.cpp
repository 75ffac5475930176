/*
 * Swaps translated game functions for host ones by rewriting the slot pointers their native
 * entries jump through, and keeps an account of each swap it refuses. A registry is first bound,
 * then guest_overrides_enable validates it and makes it the active one, and only after that can
 * installations succeed. guest_overrides_check comes after the installations: it logs the outcome
 * and returns 0 if a required one was refused. lx_overrides_reset restores the bodies and
 * deactivates the registry but leaves it bound, so it can be enabled again.
 */
#include "guest_overrides.h"

#include "dvh_edition.h"
#include "lx_log.h"
#include "lx_spine.h"

namespace {

override_registry_t *s_bound = nullptr;
// The edition the bound registry belongs to; -1 accepts whichever edition is active.
int32_t s_bound_index = -1;
override_registry_t *s_active = nullptr;
// Takes the refusals made while no registry is active, so that they are counted somewhere.
override_registry_t s_empty = {};

// The registry layout is generated data and records only 16 refusals; the required ones are
// counted here as they happen so that a refusal past the 16th is judged by its own entry.
struct RequiredCount {
  // A null registry marks a free row.
  const override_registry_t *registry;
  uint32_t count;
};
RequiredCount s_required[8];

// Finds the registry's counter, claiming a free row on first use. The whole table is searched for
// the registry before a row is claimed, because a reset can free a row in front of one still in
// use.
uint32_t &required_count(const override_registry_t *registry) {
  static uint32_t overflow = 0;
  for (RequiredCount &r : s_required)
    if (r.registry == registry) return r.count;
  for (RequiredCount &r : s_required)
    if (!r.registry) {
      r.registry = registry;
      r.count = 0;
      return r.count;
    }
  return overflow;  // more than 8 registries in one process: none of this build's callers
}

uint32_t required_of(const override_registry_t *registry) {
  for (const RequiredCount &r : s_required)
    if (r.registry == registry) return r.count;
  return 0;
}

// Records a refusal and returns 0, so that callers can return its result directly. An unlisted
// address has no entry to call it optional and counts as required.
int refuse(override_registry_t *registry, override_entry_t *entry, uint32_t va, uint32_t reason) {
  const uint32_t required = entry && entry->optional ? 0 : 1;
  // A second attempt on a replaced function is refused, yet the entry stays REPLACED because the
  // first replacement is still in its slot.
  if (entry && entry->state != OVERRIDE_REPLACED) entry->state = OVERRIDE_REFUSED;
  if (registry->refusal_count < OVERRIDE_REFUSAL_RECORDS)
    registry->refusals[registry->refusal_count] = override_refusal_t{va, reason, required};
  // Counts on past the 16 stored records, so guest_overrides_check can tell how many were left
  // out.
  ++registry->refusal_count;
  if (required) ++required_count(registry);
  return 0;
}

const lx_lift_t *lift_of(int32_t index) {
  return index >= 0 && index < 3 ? lx_lift_get(index) : nullptr;
}

}  // namespace

extern "C" {

const char *override_refusal_text(uint32_t reason) {
  switch (reason) {
    case OVERRIDE_NO_ENTRY:
      return "no stable entry (src/host/guest_override_list)";
    case OVERRIDE_NOT_VERIFIED:
      return "the target executable was not verified";
    case OVERRIDE_NO_REPLACEMENT:
      return "no replacement";
    case OVERRIDE_ALREADY:
      return "already replaced";
    default:
      return "unknown reason";
  }
}

int override_registry_valid(const override_registry_t *registry) {
  if (!registry) return 0;
  if (registry->count == 0) return 1;
  if (!registry->entries) return 0;
  for (uint32_t i = 0; i < registry->count; ++i) {
    const override_entry_t &e = registry->entries[i];
    // Every entry must be pristine, so a registry with an installation or a refused entry fails
    // until it has been reset.
    if (!e.slot || !e.body || *e.slot != e.body || e.state != OVERRIDE_UNTOUCHED) return 0;
    // Strict ascent rules out duplicates and is what the binary search in override_registry_find
    // relies on.
    if (i > 0 && e.va <= registry->entries[i - 1].va) return 0;
  }
  return 1;
}

override_entry_t *override_registry_find(override_registry_t *registry, uint32_t va) {
  if (!registry || !registry->entries || registry->count == 0) return nullptr;
  uint32_t lo = 0, hi = registry->count;
  // Narrows to the first entry whose address is not below `va`. With 0x10, 0x20 and 0x30, looking
  // for 0x25 ends at index 2, whose 0x30 differs, so the result is null.
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (registry->entries[mid].va < va)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < registry->count && registry->entries[lo].va == va ? &registry->entries[lo] : nullptr;
}

int override_registry_install(override_registry_t *registry, uint32_t va, lx_native_fn fn,
                              lx_native_fn *previous) {
  if (!registry) return 0;
  override_entry_t *e = override_registry_find(registry, va);
  // Tested before `enabled`, so an address missing from a disabled registry is reported as having
  // no entry.
  if (!e) return refuse(registry, nullptr, va, OVERRIDE_NO_ENTRY);
  if (!registry->enabled) return refuse(registry, e, va, OVERRIDE_NOT_VERIFIED);
  // `previous` is mandatory because it is how the replacement gets the translated body it may need
  // to call.
  if (!fn || fn == e->body || !previous) return refuse(registry, e, va, OVERRIDE_NO_REPLACEMENT);
  // The slot is compared as well as the state, which catches a slot that was rewritten without
  // going through here.
  if (e->state == OVERRIDE_REPLACED || *e->slot != e->body) return refuse(registry, e, va, OVERRIDE_ALREADY);
  *previous = e->body;
  *e->slot = fn;
  // An entry refused earlier can still be installed, but its refusal stays counted, so a required
  // one still fails guest_overrides_check.
  e->state = OVERRIDE_REPLACED;
  return 1;
}

void override_registry_reset(override_registry_t *registry) {
  if (!registry) return;
  for (uint32_t i = 0; registry->entries && i < registry->count; ++i) {
    override_entry_t &e = registry->entries[i];
    // Done whatever the state says, so a slot changed by other means gets its body back too.
    if (e.slot) *e.slot = e.body;
    e.state = OVERRIDE_UNTOUCHED;
  }
  registry->enabled = 0;
  registry->refusal_count = 0;
  for (override_refusal_t &r : registry->refusals) r = override_refusal_t{};
  for (RequiredCount &r : s_required)
    if (r.registry == registry) r = RequiredCount{};
}

void override_registry_counts(const override_registry_t *registry, lx_override_counts_t *counts) {
  *counts = lx_override_counts_t{};
  if (!registry) return;
  counts->entries = registry->count;
  for (uint32_t i = 0; registry->entries && i < registry->count; ++i) {
    const override_entry_t &e = registry->entries[i];
    if (e.state == OVERRIDE_REPLACED) {
      ++counts->installed;
      ++(e.optional ? counts->optional_installed : counts->required_installed);
    } else if (e.state == OVERRIDE_REFUSED) {
      ++(e.optional ? counts->optional_refused : counts->required_refused);
    } else {
      ++counts->untouched;
    }
  }
  // Refusals count attempts, whereas the fields above count entries. One required entry refused
  // three times gives required_refused 1 and required_refusals 3.
  counts->refusals = registry->refusal_count;
  counts->required_refusals = required_of(registry);
}

void lx_overrides_set_lift_registry(override_registry_t *registry, int32_t index) {
  s_bound = registry;
  s_bound_index = registry ? index : -1;
}

void lx_overrides_set_registry(override_registry_t *registry) {
  lx_overrides_set_lift_registry(registry, -1);
}

void lx_lift_register_overrides(int32_t index) {
  const lx_lift_t *lift = lift_of(index);
  lx_overrides_set_lift_registry(lift ? static_cast<override_registry_t *>(lift->override_registry) : nullptr,
                                 lift ? index : -1);
}

int guest_overrides_enable(void) {
  // A registry bound to one edition must not be used while another runs, since its addresses and
  // slots belong to its own translation.
  if (!s_bound || (s_bound_index != -1 && s_bound_index != dvh_active_lift())) {
    lx_log("host", "no override table for the active lift: refusing to run");
    return 0;
  }
  s_active = s_bound;
  if (!override_registry_valid(s_active)) {
    lx_log("host", "the override list is not sorted or repeats an address: refusing to run");
    return 0;
  }
  s_active->enabled = 1;
  return 1;
}

int guest_override_install(uint32_t va, lx_native_fn fn, lx_native_fn *previous) {
  // Without an active registry the attempt goes to `s_empty`, which has no entries, so it is
  // refused as OVERRIDE_NO_ENTRY.
  return override_registry_install(s_active ? s_active : &s_empty, va, fn, previous);
}

lx_native_fn guest_override_lifted(uint32_t va) {
  // Gives the body even after a replacement, because the entry keeps it separately from the slot.
  const override_entry_t *e = override_registry_find(s_active, va);
  return e ? e->body : nullptr;
}

void lx_overrides_counts(lx_override_counts_t *counts) {
  override_registry_counts(s_active, counts);
}

uint32_t lx_overrides_state(uint32_t va) {
  const override_entry_t *e = override_registry_find(s_active, va);
  return e ? e->state : 0xFFFFFFFFu;
}

int guest_overrides_check(void) {
  lx_override_counts_t c;
  lx_overrides_counts(&c);
  lx_log("host",
         "host overrides: %u of %u installed (%u required, %u optional), %u not used by this configuration",
         c.installed, c.entries, c.required_installed, c.optional_installed, c.untouched);
  // Without an active registry there are no records to list and the check passes;
  // guest_overrides_enable has its own 0 for that case.
  if (!s_active) return 1;
  const uint32_t cap = OVERRIDE_REFUSAL_RECORDS;
  // With 20 refusals, 16 are listed one by one and the line after the loop reports the other 4.
  const uint32_t recorded = c.refusals < cap ? c.refusals : cap;
  for (uint32_t i = 0; i < recorded; ++i) {
    const override_refusal_t &r = s_active->refusals[i];
    lx_log("host", "%s override of sub_%08X not installed: %s", r.required ? "required" : "optional", r.va,
           override_refusal_text(r.reason));
  }
  if (c.refusals > recorded)
    lx_log("host", "%u more overrides not installed, %u of all refusals of required ones",
           c.refusals - recorded, c.required_refusals);
  if (c.required_refusals != 0) {
    lx_log("host", "refusing to run without its required overrides");
    return 0;
  }
  return 1;
}

void lx_overrides_reset(void) {
  override_registry_reset(s_bound);
  // The binding may have changed since the registry was enabled, so the active one is restored
  // separately when it differs.
  if (s_active && s_active != s_bound) override_registry_reset(s_active);
  override_registry_reset(&s_empty);
  s_active = nullptr;
}

uint32_t lx_lift_override_count(int32_t index) {
  const lx_lift_t *lift = lift_of(index);
  if (!lift) return 0;
  const auto *registry = static_cast<const override_registry_t *>(lift->override_registry);
  // The registry's own count wins; the descriptor's number serves only when it has no registry.
  return registry ? registry->count : uint32_t(lift->override_count);
}

uint32_t lx_lift_hook_count(int32_t index) {
  const lx_lift_t *lift = lift_of(index);
  return lift ? uint32_t(lift->hook_count) : 0;
}

uint32_t lx_lift116_override_count(void) {
  return lx_lift_override_count(0);
}
uint32_t lx_lift116_hook_count(void) {
  return lx_lift_hook_count(0);
}

}  // extern "C"
