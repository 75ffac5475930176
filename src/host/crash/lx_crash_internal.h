// The crash reporter's pieces, open to its tests.
#pragma once

#include <stdint.h>

// Scans 8 KiB from sp (rounded down to 8 bytes) for words inside the program's code and keeps
// them as "  frame [0x...]" lines; the number found. No lines when any page of the range is
// not mapped or cannot be read.
int lx_crash_scan_stack(uint64_t sp);
// The last stack text and report built.
const char *lx_crash_stack_text(void);
const char *lx_crash_report_text(void);
// The program's load base and executable segment [start, end).
void lx_crash_code_range(uint64_t *base, uint64_t *start, uint64_t *end);
