// Binding rows of msvcrt.dll:
// one row per export the game imports; the host functions live in the msvcrt_*.cpp files by area.
#include "hle_rows.h"
#include "msvcrt_internal.h"

namespace {

// Lists the file, stream and number-parsing exports as constant data that hle_msvcrt_io_table
// hands to the binder. A row joins the DLL and export name to the host function, the number of
// 32-bit argument words and the calling convention. The variadic sprintf, printf and fprintf have
// no fixed argument count, so their rows give 16 words. A function must be declared in
// msvcrt_internal.h before a row can name it.
const hle_entry_t k_rows[] = {
    {"msvcrt.dll", "_splitpath", io__splitpath, 5, HLE_CALLER_POPS},
    {"msvcrt.dll", "_getcwd", io__getcwd, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_chdir", io__chdir, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_mkdir", io__mkdir, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_sopen", io__sopen, 4, HLE_CALLER_POPS},
    {"msvcrt.dll", "_open", io__open, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "remove", io_remove, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "rename", io_rename, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_read", io__read, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "_write", io__write, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "_close", io__close, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_lseek", io__lseek, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "_setmode", io__setmode, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "fputc", io_fputc, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "fgetc", io_fgetc, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "fwrite", io_fwrite, 4, HLE_CALLER_POPS},
    {"msvcrt.dll", "fread", io_fread, 4, HLE_CALLER_POPS},
    {"msvcrt.dll", "fseek", io_fseek, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "ftell", io_ftell, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "fflush", io_fflush, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "strtol", io_strtol, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "strtoul", io_strtoul, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "strtod", io_strtod, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "sprintf", io_sprintf, 16, HLE_CALLER_POPS},
    {"msvcrt.dll", "printf", io_printf, 16, HLE_CALLER_POPS},
    {"msvcrt.dll", "fprintf", io_fprintf, 16, HLE_CALLER_POPS},
};

}  // namespace

// The count comes from the array's own size, so a new row is picked up without another edit.
extern "C" const hle_entry_t *hle_msvcrt_io_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  // The table is static, so the caller may keep the pointer and must not free it.
  return k_rows;
}
