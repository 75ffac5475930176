// The row providers of the emulated DLLs, searched by the import binding in this order.
#pragma once

#include <stdint.h>

#include "hle_entry.h"

#ifdef __cplusplus
extern "C" {
#endif

const hle_entry_t *kernel32_table(uint32_t *count);
const hle_entry_t *hle_msvcrt_table(uint32_t *count);
const hle_entry_t *hle_msvcrt_io_table(uint32_t *count);
const hle_entry_t *hle_user32_table(uint32_t *count);
const hle_entry_t *hle_advapi32_table(uint32_t *count);
const hle_entry_t *hle_processor_table(uint32_t *count);
const hle_entry_t *hle_gdi32_table(uint32_t *count);
const hle_entry_t *hle_dsound_table(uint32_t *count);
const hle_entry_t *hle_ddraw_table(uint32_t *count);
const hle_entry_t *hle_lz32_table(uint32_t *count);
const hle_entry_t *hle_smack_table(uint32_t *count);

#ifdef __cplusplus
}
#endif
