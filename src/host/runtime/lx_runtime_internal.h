// Shared between the spine and the guest threads.
#pragma once

#include <stdint.h>

#include "dvh_hos.h"

// The big guest lock, made at first use and kept for the process; null when it cannot be made.
dvh_cs *lx_big_lock(void);
// This host thread's t_import_va.
uint32_t *lx_import_va_slot(void);
// Host threads waiting for the big lock now; changed with atomic increments only.
extern uint32_t lx_lock_waiting;
