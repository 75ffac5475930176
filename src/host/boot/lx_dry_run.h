// The dry run: lays the guest image out, maps the translated guest DLLs, binds every import and
// reports the import table per DLL, without starting the game.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LX_DRY_RUN_MAX_ROWS = 32 };

// One row of the report: the imports of one DLL, in the order the image names them.
typedef struct lx_dry_row_t {
  char dll[64];  // lower case
  int32_t imports;
  int32_t implemented;  // bound to a host function or to a translated guest DLL's export
  int32_t missing;
} lx_dry_row_t;

typedef struct lx_dry_table_t {
  lx_dry_row_t rows[LX_DRY_RUN_MAX_ROWS];
  int32_t count;
  int32_t missing_total;
} lx_dry_table_t;

// The resolver of the dry run's binding: resolves one import and counts it into the table.
uint32_t lx_dry_resolve_counting(const char *dll, const char *name, uint32_t ordinal, void *table);

// Runs the dry run over the game folder for the version; with run set, stops after binding with
// the hint that --run needs the translated guest. Exit code 0 when every import is bound to an
// implementation, 3 when one is not, 4 with run, 1 when no image can be found or laid out.
int lx_dry_run(const char *game_dir, const char *version, int run);

#ifdef __cplusplus
}
#endif
