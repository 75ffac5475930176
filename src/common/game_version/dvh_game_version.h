// The game editions the host can run, the meta check of a linked translation, the edition
// strings file ("DVHS") and the restored-audio catalog. No function logs or keeps state; texts
// written into buffers are NUL-terminated, and a text that would not fit gives false.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lx_lift_meta.h"

#ifdef __cplusplus
extern "C" {
#endif

// One supported game version (static data).
typedef struct dvh_game_version_t {
  const char *id;             // also its folder name inside "versions"
  const char *label;          // "English · Build 116"
  const char *language_name;  // in English
  const char *language_code;  // interface-language code
  const char *origin;
  uint32_t build;            // 116 or 117
  const char *lift_name;     // the translated edition that runs it
  const char *strings_file;  // inside the edition's folder, Windows form, or null
  uint32_t code_page;        // 1251 or 1252
  const char *font_file;     // or null
  const char *font_face;     // or null
  const char *saves_folder;  // relative to the user-data folder, backslashes, or null
  uint32_t not_playable;
} dvh_game_version_t;

enum { DVH_GAME_VERSION_COUNT = 4 };
// The four rows in fallback order: en-116, ru-116, es-117, ptbr-117.
extern const dvh_game_version_t dvh_game_versions[DVH_GAME_VERSION_COUNT];

// The row whose id equals `id` ignoring case, or null.
const dvh_game_version_t *dvh_game_version_by_id(const char *id);
int dvh_game_version_playable(const dvh_game_version_t *row);
// "<game_dir>/versions/<id>".
int dvh_game_version_folder(const char *game_dir, const dvh_game_version_t *row, char *out, size_t size);
// The folder, when "guest.img" in it can be opened or is there and is no regular file (for the
// boot to refuse by name).
int dvh_game_version_installed(const char *game_dir, const dvh_game_version_t *row, char *out, size_t size);
// The wanted version when installed (and playable when asked), else the first other installed
// one in table order; false when none is installed.
int dvh_game_version_resolve(const char *game_dir, const char *wanted_id, int require_playable, char *out,
                             size_t size, const dvh_game_version_t **row_out);
// The row's saves folder inside the user-data folder (slashes), else the default.
int dvh_game_version_saves_dir(const char *user_data_dir, const char *default_saves,
                               const dvh_game_version_t *row, char *out, size_t size);

// ---- Meta check ----
enum {
  DVH_LIFT_META_OK = 0,
  DVH_LIFT_META_MISSING = 1,
  DVH_LIFT_META_OTHER_LIFT = 2,
  DVH_LIFT_META_OTHER_PROFILE = 3,
  DVH_LIFT_META_OTHER_EXE = 4,
  DVH_LIFT_META_OTHER_GENERATOR = 5,
  DVH_LIFT_META_OTHER_LAYOUT = 6,
  DVH_LIFT_META_NO_FUNCTIONS = 7,
};
// Compares the linked record with the expected one; the first failing test's code.
int dvh_lift_meta_check(const lx_lift_meta_t *expected, const lx_lift_meta_t *linked);
const char *dvh_lift_meta_result_text(int code);

// ---- Edition strings file ----
// Bytes of a strings file of `count` entries holding `total_text` text bytes.
uint64_t dvh_string_table_size(uint32_t count, uint64_t total_text);
// Writes the file into out; its size, or 0 (nothing written) when out is too small.
uint64_t dvh_string_table_write(uint8_t *out, uint64_t size, const uint32_t *ids, const char *const *texts,
                                const uint32_t *lengths, uint32_t count);
typedef void (*dvh_string_fn)(void *user, uint32_t id, const char *text, uint32_t length);
// Delivers every entry; the count, or -1 when malformed (entries before the fault delivered).
int64_t dvh_string_table_read(const uint8_t *data, uint64_t size, dvh_string_fn callback, void *user);

// ---- Restored-audio catalog ----
#define DVH_RESTORED_HEADER "# Dravenholt Zuduriraza restored audio 1"

typedef struct dvh_restored_sample_t {
  uint32_t id;
  char name[32];
  char file[32];
  uint64_t record;
  uint64_t payload;
  char sha256[65];
  uint32_t format;
  char codec[8];
  int32_t channels;
  int32_t bits;
  uint32_t rate;
  uint32_t duration_ms;
  char replaces[65];
} dvh_restored_sample_t;

// Parses a catalog; the number of samples, or -1 when malformed or more than `capacity`.
int dvh_restored_parse(const char *text, size_t size, dvh_restored_sample_t *out, size_t capacity);
// Writes one sample line (no line end) that the parser reads back; its length, or 0 when it
// does not fit or the sample lacks a required field.
size_t dvh_restored_format(const dvh_restored_sample_t *sample, char *out, size_t size);

#ifdef __cplusplus
}
#endif
