// Shared by the msvcrt sources: the row adapters (arguments from the guest stack, eax/edx in the
// result), the checked guest access helpers and the installed services.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "hle_entry.h"
#include "msvcrt.h"

// The services with every slot filled (defaults where none was installed).
const msvcrt_services_t &c_services();

// The guest string at va when its terminator lies within the runtime's bound; null otherwise.
const char *c_str(uint32_t va);
// Host pointer of a guest range readable (writable when write) for length bytes; null when
// va is 0 or any page fails. A length of 0 still needs the first byte's page.
uint8_t *c_buf(uint32_t va, uint32_t length, int write);
// Reads or writes one 32-bit guest word; 0 when not accessible.
int c_read32(uint32_t va, uint32_t *out);
int c_write32(uint32_t va, uint32_t value);
// A guest-heap copy of a host string (its terminator included), or 0.
uint32_t c_heap_string(const char *text);
// Ends the run through the guest's own ExitProcess.
void c_exit_process(uint32_t code);
// The host stream bound to a guest FILE address; null when the address is not bound.
FILE *c_host_stream(uint32_t va);
// Whether file and folder calls are traced.
bool c_tracing();
// Counts an unhandled request; the first of each kind (the text) is logged.
void c_unhandled(const char *text);
// Drops the path layer's cached listing of the host folder that holds host_path.
void c_invalidate_parent(const char *host_path);
// Per-run resets of the control word and the seed, and the stdio half's end of run.
void msvcrt_core_reset();
void msvcrt_io_shutdown();

extern "C" {

// ---- core (msvcrt_rows.cpp) ----
uint64_t m___set_app_type(const uint32_t *args, void *user);
uint64_t m___p__fmode(const uint32_t *args, void *user);
uint64_t m___p__commode(const uint32_t *args, void *user);
uint64_t m__errno(const uint32_t *args, void *user);
uint64_t m___setusermatherr(const uint32_t *args, void *user);
uint64_t m__controlfp(const uint32_t *args, void *user);
uint64_t m___getmainargs(const uint32_t *args, void *user);
uint64_t m__initterm(const uint32_t *args, void *user);
uint64_t m__onexit(const uint32_t *args, void *user);
uint64_t m___dllonexit(const uint32_t *args, void *user);
uint64_t m_exit(const uint32_t *args, void *user);
uint64_t m__exit(const uint32_t *args, void *user);
uint64_t m_malloc(const uint32_t *args, void *user);
uint64_t m_free(const uint32_t *args, void *user);
uint64_t m__msize(const uint32_t *args, void *user);
uint64_t m_operator_new(const uint32_t *args, void *user);
uint64_t m_operator_delete(const uint32_t *args, void *user);
uint64_t m_set_new_handler(const uint32_t *args, void *user);
uint64_t m__set_new_mode(const uint32_t *args, void *user);
uint64_t m__ftol(const uint32_t *args, void *user);
uint64_t m__CIsqrt(const uint32_t *args, void *user);
uint64_t m__CIsin(const uint32_t *args, void *user);
uint64_t m__CIcos(const uint32_t *args, void *user);
uint64_t m__CIasin(const uint32_t *args, void *user);
uint64_t m__CIacos(const uint32_t *args, void *user);
uint64_t m__CIexp(const uint32_t *args, void *user);
uint64_t m__CIpow(const uint32_t *args, void *user);
uint64_t m__CIfmod(const uint32_t *args, void *user);
uint64_t m__CIatan2(const uint32_t *args, void *user);
uint64_t m_floor(const uint32_t *args, void *user);
uint64_t m__finite(const uint32_t *args, void *user);
uint64_t m_atoi(const uint32_t *args, void *user);
uint64_t m_isspace(const uint32_t *args, void *user);
uint64_t m_toupper(const uint32_t *args, void *user);
uint64_t m_tolower(const uint32_t *args, void *user);
uint64_t m_srand(const uint32_t *args, void *user);
uint64_t m_rand(const uint32_t *args, void *user);
uint64_t m_strchr(const uint32_t *args, void *user);
uint64_t m_strpbrk(const uint32_t *args, void *user);
uint64_t m_strncpy(const uint32_t *args, void *user);
uint64_t m__strdup(const uint32_t *args, void *user);
uint64_t m__strcmpi(const uint32_t *args, void *user);
uint64_t m_time(const uint32_t *args, void *user);
uint64_t m_getenv(const uint32_t *args, void *user);
uint64_t m__EH_prolog(const uint32_t *args, void *user);
uint64_t m_strlen(const uint32_t *args, void *user);
uint64_t m_strcpy(const uint32_t *args, void *user);
uint64_t m_memcpy(const uint32_t *args, void *user);
uint64_t m_memmove(const uint32_t *args, void *user);
uint64_t m_isdigit(const uint32_t *args, void *user);
uint64_t m_isxdigit(const uint32_t *args, void *user);
uint64_t m_qsort(const uint32_t *args, void *user);
uint64_t m___RTDynamicCast(const uint32_t *args, void *user);
uint64_t m__purecall(const uint32_t *args, void *user);
uint64_t m_terminate(const uint32_t *args, void *user);

// ---- stdio and files (msvcrt_io_rows.cpp) ----
uint64_t io__splitpath(const uint32_t *args, void *user);
uint64_t io__getcwd(const uint32_t *args, void *user);
uint64_t io__chdir(const uint32_t *args, void *user);
uint64_t io__mkdir(const uint32_t *args, void *user);
uint64_t io__sopen(const uint32_t *args, void *user);
uint64_t io__open(const uint32_t *args, void *user);
uint64_t io_remove(const uint32_t *args, void *user);
uint64_t io_rename(const uint32_t *args, void *user);
uint64_t io__read(const uint32_t *args, void *user);
uint64_t io__write(const uint32_t *args, void *user);
uint64_t io__close(const uint32_t *args, void *user);
uint64_t io__lseek(const uint32_t *args, void *user);
uint64_t io__setmode(const uint32_t *args, void *user);
uint64_t io_fputc(const uint32_t *args, void *user);
uint64_t io_fgetc(const uint32_t *args, void *user);
uint64_t io_fwrite(const uint32_t *args, void *user);
uint64_t io_fread(const uint32_t *args, void *user);
uint64_t io_fseek(const uint32_t *args, void *user);
uint64_t io_ftell(const uint32_t *args, void *user);
uint64_t io_fflush(const uint32_t *args, void *user);
uint64_t io_strtol(const uint32_t *args, void *user);
uint64_t io_strtoul(const uint32_t *args, void *user);
uint64_t io_strtod(const uint32_t *args, void *user);
uint64_t io_sprintf(const uint32_t *args, void *user);
uint64_t io_printf(const uint32_t *args, void *user);
uint64_t io_fprintf(const uint32_t *args, void *user);

}  // extern "C"
