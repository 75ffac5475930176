// lz32: the game's level, world and save files read whole into memory when opened (expanded
// when SZDD-compressed, corrected or adapted by the neighbouring subsystems' hooks) and served
// from that copy by LZRead and LZSeek. Also the resource lookup in PE images mapped in guest
// memory, for FindResourceA, LoadStringA and the host's reading of game strings.
//
// The slot table has no lock: the game calls these imports under the big guest lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LZ_MAX_FILES = 16,
  LZ_HANDLE_BASE = 1024,
  LZ_OFSTRUCT_SIZE = 136,
  // Files above this size are refused at open (they are read whole into memory).
  LZ_FILE_CAP = 256u * 1024u * 1024u,
};
#define LZ_ERROR_BADINHANDLE 0xFFFFFFFFu

// Services of neighbouring subsystems; every slot may be null (its stand-in in brackets).
typedef struct hle_lz32_hooks_t {
  // The save gate's check of a save file about to be read: 1 when it may be read, else 0 and
  // the reason [every save is read].
  int (*save_gate)(const char *host_path, char *reason, size_t capacity);
  // 1 when the file is one whose stored bytes may be corrected [none].
  int (*correction_wanted)(const char *guest_name);
  // A corrected copy (malloc'ed) of a file from its bytes as stored, or null to keep what was
  // read; expand(context, size) gives a malloc'ed copy of the expanded file when its expanded
  // size is size [nothing is corrected].
  uint8_t *(*correct)(const char *guest_name, const uint8_t *stored, size_t stored_size,
                      uint8_t *(*expand)(void *context, size_t size), void *context, size_t *out_size);
  // The custom-level adaptations of a file (served: the active custom level supplied it). May
  // replace *bytes (malloc'ed; the old buffer is then the hook's to free). 1 to go on, 0 when
  // the file cannot be read (the open fails) [nothing changes].
  int (*adapt)(const char *guest_name, const char *host_path, int served, uint8_t **bytes, size_t *size);
} hle_lz32_hooks_t;

// Replaces the hooks (null clears them all).
void hle_lz32_set_hooks(const hle_lz32_hooks_t *hooks);

// Expands Microsoft SZDD data through dvh_szdd_expand; 1 and malloc'ed bytes, 0 when the data is
// not SZDD, -1 when it is damaged: shorter than its header says, or past LZ_FILE_CAP.
int z_szdd_expand(const uint8_t *bytes, size_t size, uint8_t **out, size_t *out_size);

// 1 when the guest name's file part is a save's ("SAVEGAME." and "QCK" or 3 to 5 digits) or the
// temporary save "temp.scx", as the level data's save module names them.
int z_is_save_name(const char *guest_name);

// The row functions: LZOpenFileA(name, ofstruct, style), LZClose(h), LZRead(h, buffer, count),
// LZSeek(h, offset, origin). Failures answer -1 (LZERROR_BADINHANDLE).
uint64_t z_LZOpenFileA(const uint32_t *args, void *user);
uint64_t z_LZClose(const uint32_t *args, void *user);
uint64_t z_LZRead(const uint32_t *args, void *user);
uint64_t z_LZSeek(const uint32_t *args, void *user);

// Frees every slot (the import binding's shutdown).
void hle_lz32_shutdown(void);
// Open slots now.
int lx_lz32_open_count(void);

// Finds a resource of the PE image mapped at image_base: type and name are each an integer id
// (0..0xFFFF) or the guest address of a text ("#n" stands for the number n; names compare
// without ASCII case). 1 with the data's guest address and size; 0 when absent or unreadable.
int lx_resource_find(uint32_t image_base, uint32_t type, uint32_t name, uint32_t *address_out,
                     uint32_t *size_out);

#ifdef __cplusplus
}
#endif
