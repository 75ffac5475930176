// The Smacker file header and the decoding backend the video player reads files through. The
// header reader decides whether a file can be played; the backend turns a file into
// palette-indexed pictures and PCM audio, reading it only through the player's file source.
// Neither logs: results say what happened and the player decides. One thread per instance.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SMK_HEADER_SIZE = 104, SMK_TRACKS = 7, SMK_MAX_SIZE = 4096 };

// Header flags that give each picture row two display rows.
enum { SMK_FLAG_INTERLACED = 0x02, SMK_FLAG_DOUBLED = 0x04 };

typedef struct smk_track_t {
  uint32_t rate;  // Hz, 0 when the track is absent
  uint8_t channels;
  uint8_t bits;
} smk_track_t;

typedef struct smk_header {
  uint32_t version;  // 2 or 4
  uint32_t width;
  uint32_t height;
  uint32_t frames;
  int32_t frame_rate;  // see smk_frame_duration_us
  uint32_t flags;
  smk_track_t tracks[SMK_TRACKS];
} smk_header;

// A read-only file: read copies up to length bytes at offset and returns the count (0 at or past
// the end, or on error).
typedef struct smk_source_t {
  void *handle;
  uint64_t size;
  uint32_t (*read)(void *handle, uint64_t offset, void *buffer, uint32_t length);
} smk_source_t;

typedef struct smk_memory_t {
  const uint8_t *bytes;
  uint32_t size;
} smk_memory_t;

// Clears the header, fills it from the first 104 bytes; 1 when the file can be played (frames
// present, sizes 1 to 4096), 0 otherwise. A refused signature or short data leaves it all zero.
int smk_header_parse(const void *bytes, size_t length, smk_header *header);
// Microseconds per frame for the header's frame-rate field.
uint64_t smk_frame_duration_us(int32_t frame_rate);
// Display rows: the height, doubled for interlaced or doubled files.
uint32_t smk_shown_height(const smk_header *header);
// A file source over memory; the buffer record must outlive the source.
void smk_memory_source(smk_source_t *source, const smk_memory_t *buffer);

// What an instance decodes.
enum { SMK_KIND_VIDEO = 0x1, SMK_KIND_AUDIO = 0x2 };

typedef struct smk_instance smk_instance;

// The decoding backend. open refers to the source (it must outlive the instance) and returns
// none on any failure; next_video writes width x height index bytes and 768 palette bytes (red,
// green, blue) and gives 1, or 0 at the end or on a decoder error; next_audio copies up to
// capacity pending PCM bytes of a track (interleaved, as the track's header describes) and gives
// the count, 0 at its end.
typedef struct smk_backend_t {
  const char *name;
  smk_instance *(*open)(const smk_source_t *source, const smk_header *header, uint32_t kinds);
  void (*close)(smk_instance *instance);
  int (*next_video)(smk_instance *instance, uint8_t *picture, uint8_t *palette);
  uint32_t (*next_audio)(smk_instance *instance, uint32_t track, void *buffer, uint32_t capacity);
} smk_backend_t;

const smk_backend_t *smk_ffmpeg_backend(void);
// "libavformat a.b.c (licence), libavcodec ..., libavutil ..." of the libraries in use; returns
// the formatted length.
int smk_ffmpeg_describe(char *text, size_t size);

// The backend's I/O callbacks, for their tests: read at the instance's position, seek (whence
// SEEK_SET/CUR/END, AVSEEK_SIZE for the size; -22 for anything else or a negative position).
int smk_ffmpeg_io_read(smk_instance *instance, uint8_t *buffer, int size);
int64_t smk_ffmpeg_io_seek(smk_instance *instance, int64_t offset, int whence);
uint64_t smk_ffmpeg_io_position(const smk_instance *instance);

#ifdef __cplusplus
}
#endif
