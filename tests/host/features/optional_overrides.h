// The replaceable game functions of a game-fix test, every one optional, as the registry the
// overrides search.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "guest_overrides.h"

// Points each slot at its body, lists them at address(at[i]) and enables the overrides; answers
// guest_overrides_enable().
template <size_t N, typename Address>
int enable_optional_overrides(override_entry_t (&entries)[N], lx_native_fn (&slots)[N],
                              const lx_native_fn (&bodies)[N], const uint32_t (&at)[N], Address address,
                              override_registry_t &registry) {
  for (size_t i = 0; i < N; ++i) {
    slots[i] = bodies[i];
    entries[i] = {address(at[i]), 0, &slots[i], bodies[i], 1, 0};
  }
  registry = override_registry_t{};
  registry.entries = entries;
  registry.count = N;
  lx_overrides_set_registry(&registry);
  return guest_overrides_enable();
}
