// The registry store: the game's registry values, a small table of named values loaded from
// and saved to the text file "vozeva-registry.txt" in the running edition's saves folder.
// One line per value: "name=dword:%08X", "name=sz:text" or "name=hex(type):" and two hex
// digits per byte. The launcher reads and writes the same file.
//
// The store has no lock; its users run under the big guest lock or before the guest runs.
// Nothing here logs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DVH_REG_MAX_ENTRIES = 160,
  DVH_REG_NAME_MAX = 63,    // characters of a value's name
  DVH_REG_LINE_MAX = 8191,  // characters of one line of the file
  // Bytes of the whole file: 160 values of the longest line take 1.25 MiB, so no file the game or
  // the launcher writes comes near it; a larger one is a file that cannot be read.
  DVH_REG_FILE_MAX = 4 << 20,
  DVH_REG_SZ = 1,           // REG_SZ: text and its zero byte
  DVH_REG_BINARY = 3,       // REG_BINARY
  DVH_REG_DWORD = 4,        // REG_DWORD: four bytes, little-endian
};

#define DVH_REG_FILE_NAME "vozeva-registry.txt"
// Why a file past DVH_REG_FILE_MAX is not read.
#define DVH_REG_TOO_LARGE "is larger than 4 MiB"

typedef struct dvh_reg dvh_reg;

// An empty store; null when memory is short.
dvh_reg *dvh_reg_new(void);
// Frees the store and every value; null is ignored.
void dvh_reg_free(dvh_reg *store);
// Stores a copy of size bytes under name (names compare without ASCII case; an existing entry,
// deleted or not, keeps its place and first spelling). 0 when a new entry is needed and the
// store is full, for a name longer than 63 characters or holding '=', a carriage return or a
// line feed (the file could not hold it), for data too long for one line of the file, or when
// memory is short.
int dvh_reg_set(dvh_reg *store, const char *name, uint32_t type, const void *data, uint32_t size);
// A REG_DWORD of four bytes.
int dvh_reg_set_dword(dvh_reg *store, const char *name, uint32_t value);
// A REG_SZ: the text and its zero byte.
int dvh_reg_set_string(dvh_reg *store, const char *name, const char *text);
// The value's bytes (owned by the store) with its type and size in the outputs given; null
// when the name is unknown or deleted.
const uint8_t *dvh_reg_get(const dvh_reg *store, const char *name, uint32_t *type, uint32_t *size);
// 1 with the value when the name holds a REG_DWORD of exactly four bytes.
int dvh_reg_get_dword(const dvh_reg *store, const char *name, uint32_t *value);
// 1 when a value was there (it is deleted; its entry keeps its place).
int dvh_reg_delete(dvh_reg *store, const char *name);
// Entries that hold a value.
int dvh_reg_count(const dvh_reg *store);
// The form the file gives a value: "dword:" for a REG_DWORD of four bytes, "sz:" for a string
// the text can hold (terminated, no other zero byte, no line break), "hex(type):" otherwise.
enum { DVH_REG_FORM_DWORD = 1, DVH_REG_FORM_TEXT = 2, DVH_REG_FORM_HEX = 3 };
int dvh_reg_form(uint32_t type, const uint8_t *data, uint32_t size);
// Adds the file's values: the number stored, 0 when the file does not exist, -1 when it exists
// but cannot be read (not a regular file, no permission, a link that loops, larger than
// DVH_REG_FILE_MAX, a read that fails part-way; the values read before such a failure stay in the
// store). bad_lines (may be null) receives the lines not used: a damaged line, one longer than
// the line limit, a value the store has no room for. The store keeps those lines as they stood
// and its save writes them back. The temporary files of a save killed a day ago or more are
// removed first (dvh_remove_stale_temporaries).
int dvh_reg_load(dvh_reg *store, const char *path, int *bad_lines);
// dvh_reg_load that writes why an existing file cannot be read into why ("is a named pipe",
// "Permission denied", "is larger than 4 MiB"; "" for any other result).
int dvh_reg_load_why(dvh_reg *store, const char *path, int *bad_lines, char *why, size_t capacity);
// Writes every value, then the lines the loads kept, through a unique temporary file renamed
// over path; 1 on success. A file that already holds exactly this content is left as it is; one
// that is there but cannot be read is never replaced (0), since it may hold the player's values,
// and no file larger than DVH_REG_FILE_MAX is written (0, errno EFBIG).
int dvh_reg_save(const dvh_reg *store, const char *path);
// dvh_reg_save that writes why a save was refused into why ("it would be larger than 4 MiB",
// "No space left on device", "is a symbolic link to PATH, which does not exist"; "" on success).
// A file the player linked elsewhere is saved through the link: the new file is made beside the
// file the link leads to and renamed over it; a link to nothing or to no regular file stays.
int dvh_reg_save_why(const dvh_reg *store, const char *path, char *why, size_t capacity);

#ifdef __cplusplus
}
#endif
