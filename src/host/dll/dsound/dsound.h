// dsound.dll: DirectSoundCreate and the 72 numbered methods of IDirectSound,
// IDirectSoundBuffer, IDirectSound3DBuffer and IDirectSound3DListener. Every guest call passes
// one gate under one mutex; the host records of devices and buffers sit in a table of slots with
// generations; a secondary buffer is a mixer voice over its sample memory in guest memory, so
// Lock hands out the very memory the producer thread plays. Guest-facing failures are HRESULTs;
// nothing is logged per call.
#pragma once

#include <stdint.h>

#include "audio_backend.h"
#include "audio_mixer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum : uint32_t {
  DS_OK = 0,
  DS_E_NOTIMPL = 0x80004001u,
  DS_E_NOINTERFACE = 0x80004002u,
  DS_E_POINTER = 0x80004003u,
  DS_E_INVALIDARG = 0x80070057u,
  DS_E_OUTOFMEMORY = 0x8007000Eu,
  DSERR_NOAGGREGATION = 0x80040110u,
  DSERR_ALLOCATED = 0x8878000Au,
  DSERR_CONTROLUNAVAIL = 0x8878001Eu,
  DSERR_INVALIDCALL = 0x88780032u,
  DSERR_PRIOLEVELNEEDED = 0x88780046u,
  DSERR_BADFORMAT = 0x88780064u,
  DSERR_NODRIVER = 0x88780078u,
  DSERR_ALREADYINITIALIZED = 0x88780082u,
  DSERR_BUFFERLOST = 0x88780096u,
};

enum : uint32_t {
  DSBCAPS_PRIMARYBUFFER = 0x1,
  DSBCAPS_LOCHARDWARE = 0x4,
  DSBCAPS_CTRL3D = 0x10,
  DSBCAPS_CTRLFREQUENCY = 0x20,
  DSBCAPS_CTRLPAN = 0x40,
  DSBCAPS_CTRLVOLUME = 0x80,
  DSBPLAY_LOOPING = 0x1,
  DSBLOCK_FROMWRITECURSOR = 0x1,
  DSBLOCK_ENTIREBUFFER = 0x2,
  DSBSTATUS_PLAYING = 0x1,
  DSBSTATUS_BUFFERLOST = 0x2,
  DSBSTATUS_LOOPING = 0x4,
};

enum { DSOUND_METHODS = 72 };

// The guest services the layer works through.
typedef struct dsound_host_t {
  void *user;  // for resolve, alloc and release
  // The host view of [address, address + length): writable pages when `write`, else readable
  // ones; null otherwise.
  void *(*resolve)(void *user, uint32_t address, uint32_t length, int write);
  uint32_t (*alloc)(void *user, uint32_t size);  // zero-filled guest memory, 0 on failure
  void (*release)(void *user, uint32_t address);
  // The guest address of the thunk for method `index`, 0 on failure.
  uint32_t (*method_address)(void *method_user, uint32_t index);
  void *method_user;
} dsound_host_t;

typedef struct dsound_counts_t {
  uint32_t devices_created;
  uint32_t buffers_created;
  uint32_t buffers_released;
  uint32_t buffers_alive;
  uint32_t buffers_peak;
} dsound_counts_t;

// ---- The import ----

// DirectSoundCreate(lpGuid, ppDS, pUnkOuter): the first call installs the layer over the output.
uint64_t d_DirectSoundCreate(const uint32_t *args, void *user);
// The boot's headless flag: the first DirectSoundCreate plays into SDL3's "dummy" driver.
void lx_dsound_set_headless(int headless);
// The output the next install uses; null selects SDL3's (tests choose the null output).
void lx_dsound_set_output(const audio_backend_t *output);
// At the end of a run: shuts the layer down when it was installed; a later DirectSoundCreate
// installs it afresh.
void hle_dsound_shutdown(void);

// ---- The compatibility layer ----

// Builds the method tables and opens the gate; 1 on success. After a shutdown it first forgets
// every record of the previous install.
int dsound_compat_install(const audio_backend_t *output, const dsound_host_t *host);
// The gate: method `number`'s handler under the DirectSound mutex; E_NOTIMPL above 71 and for
// methods without one; DSERR_NODRIVER before the first install.
uint32_t dsound_compat_call(uint32_t number, const uint32_t *args);
// Closes the output (destroying every voice, so giving the sample memory back) and marks every
// buffer lost; logs the buffer counts.
void dsound_compat_shutdown(void);
void dsound_compat_counts(dsound_counts_t *out);
// The mixer, null before the first device and after shutdown.
audio_mixer *dsound_compat_mixer(void);
// 1 when `address` is a live IDirectSound object.
int dsound_compat_is_device(uint32_t address);
// The guest address of interface 0..3's method table, 0 otherwise.
uint32_t dsound_compat_vtable(uint32_t interface_index);
int dsound_compat_vtables_complete(void);

// Method facts by number: argument words (this included), name ("?" above 71), interface (0
// IDirectSound and the creation, 1 buffer, 2 3D buffer, 3 listener) and slot in its table.
uint32_t dsound_method_words(uint32_t number);
const char *dsound_method_name(uint32_t number);
int dsound_method_interface(uint32_t number);
int dsound_method_slot(uint32_t number);

// Recognition of the DLL and the export for the import binding.
int audio_is_dsound_library(const char *path);
int audio_is_dsound_create(const char *name);

#ifdef __cplusplus
}
#endif
