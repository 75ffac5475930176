// Fuzz target: the level actions' saved-state payload. A payload that reads writes back to a
// payload that reads to the same bytes again, within the largest size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "level_actions_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  la_state_t state;
  if (size > 8192 || !la_state_read(&state, data, uint32_t(size))) return 0;
  uint8_t once[LA_PAYLOAD_MOST], twice[LA_PAYLOAD_MOST];
  const uint32_t n = la_state_write(&state, once, sizeof once);
  if (n == 0 || n > size + 40) std::abort();  // an "LCT1" payload gains the later counts
  la_state_t again;
  if (!la_state_read(&again, once, n)) std::abort();
  if (la_state_write(&again, twice, sizeof twice) != n || std::memcmp(once, twice, n) != 0) std::abort();
  return 0;
}
