// Binding rows of msvcrt.dll:
// one row per export the game imports; the host functions live in the msvcrt_*.cpp files by area.
#include "hle_rows.h"
#include "msvcrt_internal.h"

namespace {

// Connects start-up, memory, math, string and other runtime exports to their host functions, as a
// constant table returned by hle_msvcrt_table. The argument count is in 32-bit words, not in
// parameters: floor and _finite take one double and list 2. The _CI functions and _ftol list 0
// because their operands are on the x87 stack. Names beginning with a question mark are C++
// mangled and must match the import exactly, character for character. Both new-handler exports
// share one function, and _EH_prolog is the one row bound as HLE_RAW.
const hle_entry_t k_rows[] = {
    {"msvcrt.dll", "__set_app_type", m___set_app_type, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "__p__fmode", m___p__fmode, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "__p__commode", m___p__commode, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_errno", m__errno, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "__setusermatherr", m___setusermatherr, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_controlfp", m__controlfp, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "__getmainargs", m___getmainargs, 5, HLE_CALLER_POPS},
    {"msvcrt.dll", "_initterm", m__initterm, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_onexit", m__onexit, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "__dllonexit", m___dllonexit, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "exit", m_exit, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_exit", m__exit, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "malloc", m_malloc, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "free", m_free, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_msize", m__msize, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "??2@YAPAXI@Z", m_operator_new, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "?set_new_handler@@YAP6AXXZP6AXXZ@Z", m_set_new_handler, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "?_set_new_mode@@YAHH@Z", m__set_new_mode, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "?_set_new_handler@@YAP6AHI@ZP6AHI@Z@Z", m_set_new_handler, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_ftol", m__ftol, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIsqrt", m__CIsqrt, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIsin", m__CIsin, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIcos", m__CIcos, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIasin", m__CIasin, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIacos", m__CIacos, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIexp", m__CIexp, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIpow", m__CIpow, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIfmod", m__CIfmod, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "_CIatan2", m__CIatan2, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "floor", m_floor, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "_finite", m__finite, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "atoi", m_atoi, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "isspace", m_isspace, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "toupper", m_toupper, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "tolower", m_tolower, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "srand", m_srand, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "rand", m_rand, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "strchr", m_strchr, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "strpbrk", m_strpbrk, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "strncpy", m_strncpy, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "_strdup", m__strdup, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_strcmpi", m__strcmpi, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "time", m_time, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "getenv", m_getenv, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "_EH_prolog", m__EH_prolog, 0, HLE_RAW},
    {"msvcrt.dll", "strlen", m_strlen, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "strcpy", m_strcpy, 2, HLE_CALLER_POPS},
    {"msvcrt.dll", "memcpy", m_memcpy, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "memmove", m_memmove, 3, HLE_CALLER_POPS},
    {"msvcrt.dll", "isdigit", m_isdigit, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "isxdigit", m_isxdigit, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "qsort", m_qsort, 4, HLE_CALLER_POPS},
    {"msvcrt.dll", "__RTDynamicCast", m___RTDynamicCast, 5, HLE_CALLER_POPS},
    {"msvcrt.dll", "_purecall", m__purecall, 0, HLE_CALLER_POPS},
    {"msvcrt.dll", "??3@YAXPAX@Z", m_operator_delete, 1, HLE_CALLER_POPS},
    {"msvcrt.dll", "?terminate@@YAXXZ", m_terminate, 0, HLE_CALLER_POPS},
};

}  // namespace

// Callers receive the row count through the pointer, which must not be null because it is written
// unconditionally. The count is the array's byte size divided by that of one row, so adding or
// removing a row changes it by itself. There is no end marker in the table: a reader has to stop
// at the count. The file, stream and number-parsing rows are in a separate table with its own
// count, returned by hle_msvcrt_io_table.
extern "C" const hle_entry_t *hle_msvcrt_table(uint32_t *count) {
  *count = sizeof k_rows / sizeof k_rows[0];
  // The rows have static storage and are const, so the pointer stays valid for the whole program
  // and nothing has to be released.
  return k_rows;
}
