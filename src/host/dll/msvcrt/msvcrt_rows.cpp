// Binding rows of msvcrt.dll:
// one row per export the game imports. A row without a host function is an export not written
// yet: it binds to the missing-import path, so a call to it stops the run by name.
#include "hle_rows.h"

namespace {

const hle_entry_t k_rows[] = {
    {"msvcrt.dll", "__set_app_type", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "__p__fmode", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "__p__commode", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_errno", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "__setusermatherr", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_controlfp", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "__getmainargs", nullptr, 5, HLE_CALLER_POPS},
    {"msvcrt.dll", "_initterm", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_onexit", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "__dllonexit", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "exit", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_exit", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "malloc", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "free", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_msize", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "??2@YAPAXI@Z", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "?set_new_handler@@YAP6AXXZP6AXXZ@Z", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "?_set_new_mode@@YAHH@Z", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "?_set_new_handler@@YAP6AHI@ZP6AHI@Z@Z", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_ftol", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIsqrt", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIsin", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIcos", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIasin", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIacos", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIexp", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIpow", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIfmod", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIatan2", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "floor", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_finite", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "atoi", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "isspace", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "toupper", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "tolower", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "srand", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "rand", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "strchr", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "strpbrk", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "strncpy", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "_strdup", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_strcmpi", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "time", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "getenv", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_EH_prolog", nullptr, 0, HLE_RAW},
    {"msvcrt.dll", "strlen", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "strcpy", nullptr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "memcpy", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "memmove", nullptr, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "isdigit", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "isxdigit", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "qsort", nullptr, 4, HLE_CALLER_POPS},
    {"msvcrt.dll", "__RTDynamicCast", nullptr, 5, HLE_CALLER_POPS},
    {"msvcrt.dll", "_purecall", nullptr, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "??3@YAXPAX@Z", nullptr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "?terminate@@YAXXZ", nullptr, 0, HLE_CALLER_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_msvcrt_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
