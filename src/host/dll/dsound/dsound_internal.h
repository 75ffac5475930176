// The DirectSound layer's records and state, shared by its device and buffer halves. Everything
// here is touched only under the DirectSound mutex (inside dsound_compat_call).
#pragma once

#include <stdint.h>

#include "audio_mixer.h"
#include "dsound.h"

struct SDL_Mutex;

// GUIDs as they lie in guest memory.
inline constexpr uint8_t k_iid_unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
inline constexpr uint8_t k_iid_directsound[16] = {0x83, 0xFA, 0x9A, 0x27, 0x81, 0x49, 0xCE, 0x11,
                                                  0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60};
inline constexpr uint8_t k_iid_buffer[16] = {0x85, 0xFA, 0x9A, 0x27, 0x81, 0x49, 0xCE, 0x11,
                                             0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60};
inline constexpr uint8_t k_iid_3d_buffer[16] = {0x86, 0xFA, 0x9A, 0x27, 0x81, 0x49, 0xCE, 0x11,
                                                0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60};
inline constexpr uint8_t k_iid_3d_listener[16] = {0x84, 0xFA, 0x9A, 0x27, 0x81, 0x49, 0xCE, 0x11,
                                                  0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60};
inline constexpr uint8_t k_default_playback[16] = {0x00, 0x00, 0xF0, 0xDE, 0x6D, 0x9C, 0xED, 0x47,
                                                   0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03};
inline constexpr uint8_t k_default_voice_playback[16] = {0x02, 0x00, 0xF0, 0xDE, 0x6D, 0x9C, 0xED, 0x47,
                                                         0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03};
inline constexpr uint8_t k_guid_null[16] = {};
struct dsound_buffer;

struct dsound_device {
  uint32_t guest;  // its 8-byte guest object
  uint32_t slot;
  uint32_t refs;
  uint32_t level;
  uint32_t speaker;
  dsound_buffer *primary;
  audio_listener_t applied, deferred;
};

struct dsound_buffer {
  uint32_t guest;  // its 24-byte guest block: the three faces
  uint32_t slot;
  uint32_t refs;  // shared by the three faces
  dsound_device *device;
  dsound_buffer *next;
  uint32_t primary;
  uint32_t playing;  // primary only
  uint32_t flags;
  audio_format_t format;
  audio_voice *voice;  // null for the primary and for a lost secondary
  uint32_t memory;     // guest address of the samples
  int32_t volume;
  uint32_t frequency;
  audio_source_t applied, deferred;
};

enum { DS_KIND_FREE = 0, DS_KIND_DEVICE = 1, DS_KIND_BUFFER = 2, DS_MAX_SLOTS = 16384 };

struct dsound_slot {
  uint32_t kind;
  uint16_t generation;
  void *record;
  uint32_t next_free;  // counted from 1; 0 ends the list
};

struct dsound_layer {
  const audio_backend_t *output;
  dsound_host_t host;
  audio_mixer *mixer;
  SDL_Mutex *mutex;
  uint32_t installed;
  uint32_t shut_down;
  uint32_t lines_logged;
  uint32_t vtables[4];
  dsound_slot *slots;
  uint32_t slot_count, slot_capacity, free_head;
  dsound_buffer *buffers;
  dsound_counts_t counts;
};
extern dsound_layer g_ds;

// Guest memory through the host services.
void *ds_ptr(uint32_t address, uint32_t length, int write);
int ds_read32(uint32_t address, uint32_t *value);
int ds_write32(uint32_t address, uint32_t value);
// 1 when the 16 bytes at address equal the GUID.
int ds_guid_is(uint32_t address, const uint8_t guid[16]);

// Slots: 1 and the slot and generation, 0 when 16,384 exist or memory is short.
int ds_slot_add(uint32_t kind, void *record, uint32_t *slot, uint16_t *generation);
void ds_slot_free(uint32_t slot);
// The record behind `self` when it is a live object of `kind` (face 0 for a device, 0..2 for a
// buffer); null otherwise. face may be null.
void *ds_lookup(uint32_t self, uint32_t kind, uint32_t *face);
// Drops one device reference, freeing it at 0; the new count.
uint32_t ds_device_unref(dsound_device *device);

// The IDirectSound methods on buffers and the buffer, 3D-buffer and listener methods.
uint32_t h_device_create_sound_buffer(const uint32_t *a);
uint32_t h_device_duplicate_sound_buffer(const uint32_t *a);
uint32_t h_buffer_query_interface(const uint32_t *a);
uint32_t h_buffer_add_ref(const uint32_t *a);
uint32_t h_buffer_release(const uint32_t *a);
uint32_t h_buffer_get_current_position(const uint32_t *a);
uint32_t h_buffer_get_volume(const uint32_t *a);
uint32_t h_buffer_get_status(const uint32_t *a);
uint32_t h_buffer_lock(const uint32_t *a);
uint32_t h_buffer_play(const uint32_t *a);
uint32_t h_buffer_set_current_position(const uint32_t *a);
uint32_t h_buffer_set_format(const uint32_t *a);
uint32_t h_buffer_set_volume(const uint32_t *a);
uint32_t h_buffer_set_frequency(const uint32_t *a);
uint32_t h_buffer_stop(const uint32_t *a);
uint32_t h_buffer_unlock(const uint32_t *a);
uint32_t h_buffer_restore(const uint32_t *a);
uint32_t h_3d_set_cone_angles(const uint32_t *a);
uint32_t h_3d_set_cone_orientation(const uint32_t *a);
uint32_t h_3d_set_cone_outside_volume(const uint32_t *a);
uint32_t h_3d_set_min_distance(const uint32_t *a);
uint32_t h_3d_set_position(const uint32_t *a);
uint32_t h_listener_set_orientation(const uint32_t *a);
uint32_t h_listener_set_position(const uint32_t *a);
uint32_t h_listener_commit(const uint32_t *a);

// Marks every buffer lost (the voices went with the mixer).
void ds_buffers_lost(void);
