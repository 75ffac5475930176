// Sound-pack virtual files: read-only files served to the game's file calls in place of its
// sound packs (the corrected stream pack, a custom level's packs merged over any of the three)
// and of memory blocks that the file layer hands over. The catalog of restored samples and
// English caption corrections they are built from is embedded in the program.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stream_pack.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { STREAM_VFILE_MAX_LIVE = 128, STREAM_VFILE_MAX_LEVEL_FILES = 16 };

typedef void (*stream_log_fn)(const char *text);

// Builds the catalog the first time (later calls do nothing); log receives its messages.
void stream_catalog_init(stream_log_fn log);
// The corrected view over a source with the catalog's tables, without statistics.
stream_pack *stream_catalog_open_pack(stream_read_fn read, void *user, uint64_t size);
uint32_t stream_catalog_audio_count(void);
uint32_t stream_catalog_caption_count(void);

typedef struct stream_source_t {
  stream_read_fn read;
  void *user;
  uint64_t size;
} stream_source_t;

typedef struct stream_vfile stream_vfile;

// The pack kind (0 stream, 1 effects, 2 ambient) to serve for this open, or -1.
int stream_vfile_kind(const char *path, uint32_t access, uint32_t flags, int from_overlay);
// A virtual file over the caller's file, or null: the caller then reads the real file.
stream_vfile *stream_vfile_open_kind(int kind, int from_overlay, stream_read_fn read, void *user,
                                     uint64_t size);
stream_vfile *stream_vfile_open(stream_read_fn read, void *user, uint64_t size);
// A file over a block from malloc, which it owns (freed at once when no file can be made).
stream_vfile *stream_vfile_open_memory(void *block, uint64_t size);
// 1 and the bytes read (0 at or past the end); 0 when a source read fails (position kept).
int stream_vfile_read(stream_vfile *file, void *destination, uint64_t length, uint64_t *got);
// whence 0 start, 1 current, 2 end; 0 for another whence or a negative result.
int stream_vfile_seek(stream_vfile *file, int64_t distance, int whence, uint64_t *new_position);
uint64_t stream_vfile_size(const stream_vfile *file);
uint64_t stream_vfile_position(const stream_vfile *file);
void stream_vfile_close(stream_vfile *file);
uint32_t stream_vfile_live(void);
uint32_t stream_vfile_opened_total(void);

typedef struct kva_merge_stats_t {
  uint32_t added;
  uint32_t replaced;
  uint32_t impacts_added;
  uint32_t refused;  // unreadable packs, invalid entries, entries and impact records past the caps
} kva_merge_stats_t;

typedef struct kva_merge kva_merge;

// The packs of sources[1..] merged by sample id over sources[0]; null when the base is unreadable.
kva_merge *kva_merge_open(const stream_source_t *sources, uint32_t count, kva_merge_stats_t *stats);
int64_t kva_merge_read(kva_merge *merge, uint64_t offset, void *destination, uint64_t length);
uint64_t kva_merge_size(const kva_merge *merge);
void kva_merge_close(kva_merge *merge);

#ifdef __cplusplus
}
#endif
