#pragma once

#include <stdint.h>

// Where the stand-in edition puts a slot (the telling slots aside).
inline uint32_t test_slot_address(uint32_t slot) {
  return 0x410000u + 0x1000u * slot;
}
