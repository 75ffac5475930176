// smackw32.dll: the game's Smacker exports answered by the host's player (dvh_video) over guest
// memory, the session's files, the DirectSound device's mixer and the monotonic clock.
#pragma once

#include <stdint.h>

#include "smacker_hle.h"

#ifdef __cplusplus
extern "C" {
#endif

// Starts the player with the host's platform table; logs the decoder in use on "Linux SMACK".
void hle_smack_init(void);
// Closes every open video and stops the player.
void hle_smack_shutdown(void);
// The session's play-videos switch (the boot sets it).
void lx_smack_set_play_videos(int flag);
// 1 when videos are to be played and can be decoded; the registry's "NoVideo" answers from it.
int lx_smack_videos_enabled(void);
int lx_smack_can_decode(void);
// The mixer behind a guest DirectSound device object, or null for anything else.
audio_mixer *smk_dsound_mixer_for_device(void *user, uint32_t device);

// A file source over a host descriptor of a regular file: sized by fstat and read by positioned
// reads, so the descriptor's own position never moves (the game may go on reading a handle it
// gave SmackOpen). owned: closed by smk_fd_source_close. 1 or 0.
int smk_fd_source(int fd, int owned, smk_source_t *source);
void smk_fd_source_close(smk_source_t *source);

// The host functions of the fourteen rows.
uint64_t sm_SmackOpen(const uint32_t *args, void *user);
uint64_t sm_SmackClose(const uint32_t *args, void *user);
uint64_t sm_SmackSoundOnOff(const uint32_t *args, void *user);
uint64_t sm_SmackWait(const uint32_t *args, void *user);
uint64_t sm_SmackBufferOpen(const uint32_t *args, void *user);
uint64_t sm_SmackNextFrame(const uint32_t *args, void *user);
uint64_t sm_SmackColorRemapWithTrans(const uint32_t *args, void *user);
uint64_t sm_SmackDoFrame(const uint32_t *args, void *user);
uint64_t sm_SmackToBufferRect(const uint32_t *args, void *user);
uint64_t sm_SmackSoundUseDirectSound(const uint32_t *args, void *user);
uint64_t sm_SmackToBuffer(const uint32_t *args, void *user);
uint64_t sm_SmackBufferNewPalette(const uint32_t *args, void *user);
uint64_t sm_SmackBufferBlit(const uint32_t *args, void *user);
uint64_t sm_SmackBufferClose(const uint32_t *args, void *user);

#ifdef __cplusplus
}
#endif
