// The sound-pack format and the corrected view of the stream pack: a virtual file assembled
// from runs of the player's file and runs held in memory, in which captions are corrected and
// samples the game's release left out or damaged are restored. The player's file is never
// changed and its sample data is never copied.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  STREAM_PACK_VERSION = 336,
  STREAM_PACK_HEADER = 24,
  STREAM_PACK_ENTRY = 56,
  STREAM_PACK_MAX_ENTRIES = 8192,
  STREAM_PACK_RECORD_HEADER = 36,
  STREAM_PACK_IMPACT_RECORD = 152,
  STREAM_PACK_MAX_IMPACTS = 65536,
};

// Reads length bytes at offset; nonzero when every byte was read.
typedef int (*stream_read_fn)(void *user, uint64_t offset, void *destination, uint64_t length);

typedef struct stream_restored_sample {
  uint32_t id;
  const uint8_t *bytes;  // a complete sample record
  uint64_t size;
  const char *replaces;  // the SHA-256 of the player's payload it replaces; other lengths: none
} stream_restored_sample;

typedef struct stream_caption_fix {
  uint32_t id;
  const uint8_t *block;
  uint64_t size;
} stream_caption_fix;

typedef struct stream_pack_stats_t {
  uint32_t captions_corrected;
  uint32_t restored_added;
  uint32_t restored_replaced;
  uint32_t restored_refused;
} stream_pack_stats_t;

typedef struct stream_pack stream_pack;

// The corrected view over the player's pack, or null when the pack is unreadable or malformed.
stream_pack *stream_pack_open(stream_read_fn read, void *user, uint64_t size,
                              const stream_restored_sample *restored, uint32_t restored_count,
                              const stream_caption_fix *fixes, uint32_t fix_count,
                              stream_pack_stats_t *stats);
// Bytes copied; 0 at or past the end or for length 0; -1 when a source read fails.
int64_t stream_pack_read(stream_pack *view, uint64_t offset, void *destination, uint64_t length);
uint64_t stream_pack_size(const stream_pack *view);
void stream_pack_close(stream_pack *view);

// 1 when the path's last component is name (ASCII letters in any case; name in lower case),
// the access asks GENERIC_READ and the flags leave FILE_FLAG_OVERLAPPED clear.
int stream_pack_serves_named(const char *path, const char *name, uint32_t access, uint32_t flags);
int stream_pack_serves_open(const char *path, uint32_t access, uint32_t flags);

#ifdef __cplusplus
}
#endif
