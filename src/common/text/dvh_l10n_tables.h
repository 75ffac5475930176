// Game text and subtitle tables: the readers of the two table formats, the caption block the
// game's sound packs attach to spoken samples (built, walked, fingerprinted), the scan of every
// caption block of a sound pack, a reader of the quoted game-strings format, the comparison of
// printf conversions and the escaping of text for the tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DVH_CAPTION_MAX_LINES = 32 };

// Game text file: callback(context, id, text) per entry; the count, or -1 for a wrong header.
typedef void (*dvh_strings_fn)(void *context, uint32_t id, const char *text);
int32_t dvh_l10n_read_strings(const void *bytes, size_t size, dvh_strings_fn callback, void *context);

// Subtitles file: one callback per sample with its lines; the samples delivered, or -1.
typedef void (*dvh_subtitles_fn)(void *context, const char *pack, uint32_t sample_id, uint32_t line_count,
                                 const uint32_t *values, const char *const *texts);
int32_t dvh_l10n_read_subtitles(const void *bytes, size_t size, dvh_subtitles_fn callback, void *context);

// Writes a caption block; its total size, or 0 when the count is not 1..32 or it does not fit.
uint32_t dvh_caption_build(uint32_t line_count, const uint32_t *values, const char *const *texts, void *out,
                           size_t capacity);
// Checks a caption block and delivers its lines; the line count, or -1 when malformed.
typedef void (*dvh_caption_line_fn)(void *context, uint32_t value, const char *text, size_t length);
int32_t dvh_caption_lines(const void *block, size_t size, dvh_caption_line_fn callback, void *context);
// FNV-1a 64 of the block from offset 4 (the size field left out); the offset basis below 5 bytes.
uint64_t dvh_caption_fingerprint(const void *block, size_t length);

// Every caption block of a sound pack read through read(context, offset, bytes, length), which
// answers nonzero when every byte arrived. counts: entries without duplicates, captions
// delivered, duplicates, malformed entries. 1 when the header and entry table were read.
typedef int (*dvh_pack_read_fn)(void *context, uint64_t offset, void *bytes, uint64_t length);
typedef void (*dvh_pack_caption_fn)(void *context, uint32_t sample_id, const void *block, size_t length);
int dvh_kva_captions(dvh_pack_read_fn read, void *read_context, uint64_t pack_size,
                     dvh_pack_caption_fn callback, void *context, uint32_t counts[4]);

// The quoted game-strings format. counts: delivered, duplicate ids, malformed lines, the first
// malformed line's number, spaces inserted by the spacing fix. 1 when a string was delivered.
int dvh_gs_parse(const void *bytes, size_t size, uint32_t codepage, int spacing_fix, dvh_strings_fn callback,
                 void *context, uint32_t counts[5]);

// 1 when both texts hold the same sequence of printf conversions.
int dvh_format_compatible(const char *english, const char *translated);
// Tab, line feed, carriage return and backslash as "\t", "\n", "\r", "\\"; the length, or -1.
int64_t dvh_l10n_escape(const char *text, char *out, size_t size);

#ifdef __cplusplus
}
#endif
