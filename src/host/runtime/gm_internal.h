// Shared between the window and the heap: both sit under one read/write lock.
#pragma once

#include <stdint.h>

// Empties the heap state and forgets every thread's scratch area. Caller holds the write lock.
void gm_heap_reset_locked(void);
// Decommits and removes the region starting at address. Caller holds the write lock.
int gm_release_locked(uint32_t address);
