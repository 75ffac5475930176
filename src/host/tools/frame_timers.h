// Frame timers: how long chosen pieces of each frame take and how often they run, in eleven fixed
// sections (0..10). A begin and end pair costs two clock reads and two atomic additions, so it
// may wrap hot game functions and be ended from any thread.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PERF_SECTIONS = 11 };

// The monotonic clock in nanoseconds.
uint64_t perf_section_begin(void);
// Adds the time since start and one run to the section, each as one atomic addition.
void perf_section_end(int32_t section, uint64_t start);
// The same for one thread only (plain read and write).
void perf_section_commit(int32_t section, uint64_t start, uint64_t end);
double perf_section_total_ms(int32_t section);
uint64_t perf_section_calls(int32_t section);
const char *perf_section_name(int32_t section);

#ifdef __cplusplus
}
#endif
