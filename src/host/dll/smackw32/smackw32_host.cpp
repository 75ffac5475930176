// The host side of the Smacker player: the platform table's adapters and the row functions.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "dsound.h"
#include "dvh_file_open.h"
#include "dvh_vpath.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "hle_entry.h"
#include "kernel32.h"
#include "lx_log.h"
#include "lx_vsub.h"
#include "smackw32.h"

namespace {

constexpr const char *k_channel = "Linux SMACK";

int s_installed;
int s_play_videos = 1;

// A host descriptor read by positioned reads only, so a descriptor the game owns keeps its
// position.
struct fd_source {
  int fd;
  int owned;
};

// Returns the bytes read, which may be fewer than asked; end of file and a read error both come
// back as 0. A read interrupted by a signal is repeated, so a signal isn't taken for the end of
// the file.
uint32_t fd_read(void *handle, uint64_t offset, void *buffer, uint32_t length) {
  const fd_source *s = static_cast<const fd_source *>(handle);
  ssize_t n;
  do n = pread(s->fd, buffer, length, off_t(offset));
  while (n < 0 && errno == EINTR);
  return n > 0 ? uint32_t(n) : 0;
}

}  // namespace

// On 0 the descriptor still belongs to the caller, even with owned set, and source is untouched.
// On 1 the source holds a heap block that smk_fd_source_close must free.
extern "C" int smk_fd_source(int fd, int owned, smk_source_t *source) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  fd_source *s = static_cast<fd_source *>(malloc(sizeof(fd_source)));
  if (!s) return 0;
  *s = {fd, owned};
  source->handle = s;
  source->size = uint64_t(st.st_size);
  source->read = fd_read;
  return 1;
}

namespace {

void *p_resolve(void *, uint32_t address, uint32_t length, int write) {
  return gm_ptr_checked(address, length, write);
}
uint32_t p_alloc(void *, uint32_t length) {
  return gm_heap_alloc(length, 1);
}
void p_release(void *, uint32_t address) {
  gm_heap_free(address);
}

// The descriptor stays the game's: with owned 0, closing the source frees only the wrapper around
// it.
int p_open_handle(void *, uint32_t handle, smk_source_t *source) {
  const int fd = hle_file_fd(handle);
  return fd >= 0 && smk_fd_source(fd, 0, source);
}

// Maps the game's name to a host path, then opens it read-only. The source owns this descriptor,
// so closing the source closes the file too.
int p_open_path(void *, const char *name, smk_source_t *source) {
  char host[1024];
  if (!hle_vpath() || dvh_vpath_resolve(hle_vpath(), name, 0, host, sizeof host) != DVH_VPATH_OK) return 0;
  // Not a regular file (a named pipe would hold the game until something wrote into it): refused.
  char why[160];
  const int fd = dvh_open_file(host, O_RDONLY, 0, why, sizeof why);
  // Only -2 comes with a logged reason; the other negative results fail silently.
  if (fd == -2) lx_log(k_channel, "SmackOpen: %s %s: not opened", host, why);
  if (fd < 0) return 0;
  if (smk_fd_source(fd, 1, source)) return 1;
  // smk_fd_source took no ownership when it failed, so the descriptor would leak without this
  // close.
  close(fd);
  return 0;
}

}  // namespace

extern "C" void smk_fd_source_close(smk_source_t *source) {
  fd_source *s = static_cast<fd_source *>(source->handle);
  if (!s) return;
  if (s->owned) close(s->fd);
  free(s);
  // Cleared so that a second close of the same source returns early instead of freeing the block
  // twice.
  source->handle = nullptr;
}

namespace {

void p_close_source(void *, smk_source_t *source) {
  smk_fd_source_close(source);
}

// Microseconds on a clock that wall-time changes don't move: 2 s and 500000 ns give 2000500.
uint64_t p_now(void *) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

void p_log(void *, const char *text) {
  lx_log(k_channel, "%s", text);
}

int p_handle_name(void *, uint32_t handle, char *buffer, uint32_t size) {
  return hle_file_name(handle, buffer, size);
}

// The shared path of the row functions below: the index picks the player's export, and args goes
// through unchanged.
uint64_t call(uint32_t index, const uint32_t *args) {
  return hle_result(smacker_hle_call(index, args), 0);
}

}  // namespace

extern "C" audio_mixer *smk_dsound_mixer_for_device(void *, uint32_t device) {
  return dsound_compat_is_device(device) ? dsound_compat_mixer() : nullptr;
}

// Fills the platform table through which the player reaches guest memory, files, sound, time and
// the log, then installs it. When the install fails, s_installed stays 0 and the decoder isn't
// described.
extern "C" void hle_smack_init(void) {
  smacker_hle_stats_reset();
  smk_platform_t p{};
  p.resolve = p_resolve;
  p.alloc = p_alloc;
  p.release = p_release;
  p.backend = smk_ffmpeg_backend();
  p.open_handle = p_open_handle;
  p.open_path = p_open_path;
  p.close_source = p_close_source;
  p.mixer_for_device = smk_dsound_mixer_for_device;
  p.now = p_now;
  p.log = p_log;
  p.handle_name = p_handle_name;
  // The three video hooks capture nothing, so they convert to plain function pointers. They pass
  // the video's record address to lx_vsub, which gets the same value on open, frame and close.
  p.video_opened = [](void *, uint32_t record, const char *name, const smk_source_t *source, uint32_t) {
    lx_vsub_opened(record, name, source);
  };
  p.video_frame = [](void *, uint32_t record, uint32_t frame, int32_t left, int32_t top, uint32_t width,
                     uint32_t height) { lx_vsub_frame(record, frame, left, top, width, height); };
  p.video_closed = [](void *, uint32_t record) { lx_vsub_closed(record); };
  s_installed = smacker_hle_install(&p);
  if (!s_installed) {
    lx_log(k_channel, "the Smacker HLE could not be installed");
    return;
  }
  char text[512];
  smk_ffmpeg_describe(text, sizeof text);
  lx_log(k_channel, "Smacker video decoded by FFmpeg: %s", text);
  // "LGPL" contains "GPL", so the first test alone would also warn about an LGPL build.
  if (strstr(text, "GPL") && !strstr(text, "LGPL"))
    lx_log(k_channel,
           "this FFmpeg is not LGPL-only: fine for development, a release must ship an LGPL-only build");
}

// The player is shut down only if it was installed, while lx_vsub is reset either way. Clearing
// the flag keeps a repeated call from shutting the player down twice.
extern "C" void hle_smack_shutdown(void) {
  if (s_installed) smacker_hle_shutdown();
  lx_vsub_reset();
  s_installed = 0;
}

extern "C" void lx_smack_set_play_videos(int flag) {
  s_play_videos = flag != 0;
}
extern "C" int lx_smack_can_decode(void) {
  return smk_ffmpeg_backend() != nullptr;
}
// Needs both the switch and a decoder backend; it doesn't look at whether hle_smack_init has run
// or succeeded.
extern "C" int lx_smack_videos_enabled(void) {
  return s_play_videos && lx_smack_can_decode();
}

// SM_ROW(5, SmackNextFrame) defines sm_SmackNextFrame, which forwards to call(5, args). The index
// has to agree with the numbering smacker_hle_call uses, because the name isn't passed on; a wrong
// one would run another export.
#define SM_ROW(index, name)                                     \
  extern "C" uint64_t sm_##name(const uint32_t *args, void *) { \
    return call(index, args);                                   \
  }
SM_ROW(0, SmackOpen)
SM_ROW(1, SmackClose)
SM_ROW(2, SmackSoundOnOff)
SM_ROW(3, SmackWait)
SM_ROW(4, SmackBufferOpen)
SM_ROW(5, SmackNextFrame)
SM_ROW(6, SmackColorRemapWithTrans)
SM_ROW(7, SmackDoFrame)
SM_ROW(8, SmackToBufferRect)
SM_ROW(9, SmackSoundUseDirectSound)
SM_ROW(10, SmackToBuffer)
SM_ROW(11, SmackBufferNewPalette)
SM_ROW(12, SmackBufferBlit)
SM_ROW(13, SmackBufferClose)
#undef SM_ROW
