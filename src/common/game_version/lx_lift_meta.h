// The generated meta record of a translated game edition. It is part of the contract between
// the translator and the host (the host's contract header includes it); it lives here because
// the meta check of the game-version layer compares two of them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 56 bytes; the texts point to constant strings.
typedef struct lx_lift_meta_t {
  const char *lift_name;      // translation name: "lift116", "lift_es117", "lift_ptbr117"
  const char *game_version;   // game version id it was made for: "en-116", "es-117", "ptbr-117"
  const char *exe_sha256;     // SHA-256 of the executable, 64 lower-case hexadecimal digits
  uint32_t generator_format;  // 2
  uint32_t dispatch_rows;     // row count of the edition's dispatch table
  uint32_t entry_point;       // guest entry point address
  uint32_t image_base;        // 0x400000
  uint32_t code_start;        // start of the translated code range
  uint32_t code_end;          // end of that range
  uint32_t smc_start;         // start of the second (self-modifying) code range
  uint32_t smc_end;           // end of the second range
} lx_lift_meta_t;

#ifdef __cplusplus
static_assert(sizeof(lx_lift_meta_t) == 56, "the meta record is 56 bytes");
}
#endif
