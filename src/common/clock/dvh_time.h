// The host's one millisecond clock. Its zero is the moment of its first use.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Whole milliseconds since the clock's first use, truncated to 32 bits (wraps after ~49.7 days).
uint32_t dvh_time_ms(void);
// SDL nanosecond ticks at the clock's zero; fixes the zero when called first.
uint64_t dvh_time_epoch_ns(void);

#ifdef __cplusplus
}
#endif
