// Binding rows of msvcrt.dll:
// one row per export the game imports. A row without a host function is an export not written
// yet: it binds to the missing-import path, so a call to it stops the run by name.
#include "hle_rows.h"

namespace {

const hle_entry_t k_rows[] = {
    {"msvcrt.dll", "_splitpath", nullptr, 5, HLE_CALLER_POPS},
    {"msvcrt.dll", "_getcwd", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_chdir", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_mkdir", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_sopen", nullptr, 4, HLE_CALLER_POPS},
    {"msvcrt.dll", "_open", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "remove", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "rename", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_read", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "_write", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "_close", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_lseek", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "_setmode", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "fputc", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "fgetc", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "fwrite", nullptr, 4, HLE_CALLER_POPS},
    {"msvcrt.dll", "fread", nullptr, 4, HLE_CALLER_POPS},
    {"msvcrt.dll", "fseek", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "ftell", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "fflush", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "strtol", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "strtoul", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "strtod", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "sprintf", nullptr, 16, HLE_CALLER_POPS},
    {"msvcrt.dll", "printf", nullptr, 16, HLE_CALLER_POPS},
    {"msvcrt.dll", "fprintf", nullptr, 16, HLE_CALLER_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_msvcrt_io_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
