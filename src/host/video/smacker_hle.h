// The Smacker player behind the smackw32 exports: opens a video by guest file name or handle,
// keeps the 1024-byte Smack record the game reads, decodes frames on demand into the game's 8- or
// 16-bit buffer, reports the changed rectangle, paces frames against the audio or the monotonic
// clock and feeds the video's audio tracks to a mixer. Every host service reaches it through the
// platform table; it runs on the calling guest thread only.
#pragma once

#include <stdint.h>

#include "smk_header.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct audio_mixer audio_mixer;

// resolve, alloc, release and backend are required; any other slot may be null.
typedef struct smk_platform_t {
  void *memory_user;
  // Host pointer of a guest range (write: it will be written), or null.
  void *(*resolve)(void *user, uint32_t address, uint32_t length, int write);
  // A new zero-filled guest block, 0 on failure.
  uint32_t (*alloc)(void *user, uint32_t length);
  void (*release)(void *user, uint32_t address);
  const smk_backend_t *backend;
  int (*open_handle)(void *user, uint32_t handle, smk_source_t *source);
  int (*open_path)(void *user, const char *name, smk_source_t *source);
  void (*close_source)(void *user, smk_source_t *source);
  audio_mixer *(*mixer_for_device)(void *user, uint32_t device);
  uint64_t (*now)(void *user);  // monotonic microseconds
  void *callback_user;
  void (*log)(void *user, const char *text);
  int (*handle_name)(void *user, uint32_t handle, char *buffer, uint32_t size);
  void (*video_opened)(void *user, uint32_t record, const char *name, const smk_source_t *source,
                       uint32_t frames);
  void (*video_frame)(void *user, uint32_t record, uint32_t frame, int32_t left, int32_t top, uint32_t width,
                      uint32_t shown_height);
  void (*video_closed)(void *user, uint32_t record);
} smk_platform_t;

typedef struct smk_stats_t {
  uint32_t videos_opened;
  uint32_t videos_closed;
  uint32_t failed_opens;
  uint64_t frames_decoded;
  uint64_t next_frame_calls;
  uint64_t audio_bytes_pushed;
  uint32_t audio_streams_opened;
  uint32_t decode_failures;
} smk_stats_t;

// Smack record fields the game reads.
enum {
  SMK_RECORD_SIZE = 1024,
  SMK_REC_NEW_PALETTE = 104,
  SMK_REC_PALETTE = 108,
  SMK_REC_FRAME = 884,
  SMK_REC_RECT = 896,
};

// SmackOpen flags and SmackToBuffer pixel layouts.
enum {
  SMK_OPEN_HANDLE = 0x1000,
  SMK_OPEN_TRACK0 = 0x2000,
};
#define SMK_DEST_555 0x80000000u
#define SMK_DEST_565 0xC0000000u

enum { SMK_EXPORTS = 14 };

// Refuses (0) a table without its required slots; else destroys every open video and installs.
int smacker_hle_install(const smk_platform_t *platform);
void smacker_hle_shutdown(void);
// Export index 0 to 13 as smackw32's rows list them; the 32-bit result (0 above 13).
uint32_t smacker_hle_call(uint32_t index, const uint32_t *args);
const char *smacker_export_name(uint32_t index);
uint32_t smacker_export_words(uint32_t index);
int smacker_find_export(const char *name, uint32_t *index);
int smacker_is_library(const char *path);
int smk_binding_for_platform(uint32_t x);
int smk_binding_needs_dll(uint32_t x);
void smacker_hle_stats(smk_stats_t *out);
void smacker_hle_stats_reset(void);
uint32_t smacker_open_count(void);

#ifdef __cplusplus
}
#endif
