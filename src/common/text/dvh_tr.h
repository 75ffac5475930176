// Interface text: the host's own texts, written in English in the code and looked up by key in
// one process-wide table read from a built-in file of the session language. A key is the
// English text, optionally after a context and "::" ("Menu::LOAD"); untranslated keys show
// their English part. Also the built-in text and restored-audio files.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Reads an interface text file: callback(context, key, text, options) for each accepted entry;
// the number of entries, 0 for a file of only the header, -1 for a wrong header.
typedef void (*dvh_tr_entry_fn)(void *context, const char *key, const char *text, const char *options);
int32_t dvh_tr_parse(const void *bytes, size_t size, dvh_tr_entry_fn callback, void *context);
// Replaces the table with the file's entries (texts also kept in the code page when it is not
// 0); the entry count, or -1 for a wrong header (the table then stays empty).
int32_t dvh_tr_load(const void *bytes, size_t size, uint32_t codepage);
// Empties the table; its code page becomes 0.
void dvh_tr_reset(void);
// The key's text; its English part when untranslated; "" for null. Valid until the next load.
const char *dvh_tr(const char *key);
// The same in the table's code page (the English part when it could not be converted).
const char *dvh_tr_cp(const char *key);
int dvh_tr_has(const char *key);
// The text after the first "::", or the whole key; "" for null.
const char *dvh_tr_english(const char *key);
// The control tokens ("<HAND>") of a text, separated by single spaces; out is always ended.
void dvh_tr_tokens(const char *text, char *out, size_t size);

// A built-in file: its name, bytes and size. Tables end with a row of null name.
typedef struct dvh_asset_file_t {
  const char *name;
  const uint8_t *bytes;
  size_t size;
} dvh_asset_file_t;

// The built-in translation file "<code>.<kind>.txt"; 1 with its bytes, else 0.
int l10n_asset(const char *code, const char *kind, const uint8_t **bytes, size_t *size);
// The built-in restored-audio file of that exact name; 1 with its bytes, else 0.
int restored_audio_asset(const char *name, const uint8_t **bytes, size_t *size);

#ifdef __cplusplus
}
#endif
