// DirectSound buffers: creation and duplication on a device, the IDirectSoundBuffer methods, and
// the 3D-buffer and listener setters that give 3D voices their left and right gains. A secondary
// buffer is a mixer voice over guest memory; the primary has no voice: its volume is the master
// gain, its format the output's rate, and it carries the listener.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "dsound_internal.h"

namespace {

// The guest address of a secondary's samples, handed to the mixer's block with its release.
struct sample_memory {
  uint32_t address;
};

// The mixer calls this when it gives up a sample block. It goes through g_ds.host, so the host
// callbacks must still work whenever voices are destroyed, the closing of the output at shutdown
// included. It then deletes the record that buffer creation allocated.
void sample_block_release(void *user) {
  sample_memory *m = static_cast<sample_memory *>(user);
  g_ds.host.release(g_ds.host.user, m->address);
  delete m;
}

// The three faces of a buffer (plain, 3D and listener) resolve to one record, so they share one
// reference count and one state. Callers that care which face was passed ask for it through face.
dsound_buffer *find_object(uint32_t self, uint32_t *face = nullptr) {
  return static_cast<dsound_buffer *>(ds_lookup(self, DS_KIND_BUFFER, face));
}

// A secondary without a voice is lost: either shutdown took the voice away or it was never made.
// The primary never has one, so it is excluded here and is never reported as lost.
bool lost(const dsound_buffer *b) {
  return !b->primary && !b->voice;
}

// Method arguments arrive as raw 32-bit words, so a float is recovered by its bits and not by
// value: 0x3F800000 becomes 1.0.
float f32(uint32_t word) {
  float f;
  std::memcpy(&f, &word, 4);
  return f;
}

// Reads {wFormatTag, nChannels, nSamplesPerSec, ..., wBitsPerSample}; 0 when unreadable, else the
// format tag with the format.
int read_wave_format(uint32_t address, audio_format_t *format, uint16_t *tag) {
  // The fields sit at byte offsets 0, 2, 4 and 14; bytes 8 to 13, the derived byte rate and block
  // size, are skipped and not checked. The copies go through memcpy because a guest address need
  // not be aligned. Nothing is validated here: callers test the tag, the format and the rate.
  const uint8_t *w = static_cast<const uint8_t *>(ds_ptr(address, 16, 0));
  if (!w) return 0;
  uint16_t channels, bits;
  std::memcpy(tag, w, 2);
  std::memcpy(&channels, w + 2, 2);
  std::memcpy(&format->rate, w + 4, 4);
  std::memcpy(&bits, w + 14, 2);
  format->channels = channels;
  format->bits = bits;
  return 1;
}

// These limits are the same 100 and 200000 that GetCaps reports to the guest, so change both
// together.
bool rate_in_range(uint32_t rate) {
  return rate >= 100 && rate <= 200000;
}

// Builds the part common to primary, secondary and duplicate buffers: record, slot, guest object,
// device reference and list entry. Each failure undoes the steps before it and returns null, and
// nothing is counted or linked until all allocations have succeeded. The caller still has to fill
// in the format and the voice.
dsound_buffer *new_buffer(dsound_device *device, uint32_t flags) {
  dsound_buffer *b = new (std::nothrow) dsound_buffer{};
  if (!b) return nullptr;
  uint16_t generation = 0;
  if (!ds_slot_add(DS_KIND_BUFFER, b, &b->slot, &generation)) {
    delete b;
    return nullptr;
  }
  b->guest = g_ds.host.alloc(g_ds.host.user, 24);
  if (!b->guest) {
    ds_slot_free(b->slot);
    delete b;
    return nullptr;
  }
  // The guest object is three 8-byte pairs of method table address and handle, one for each face.
  // The handle keeps the face in bits 0 and 1, the slot from bit 2 and the generation from bit 16:
  // slot 5, generation 3, face 1 gives 0x30015. ds_lookup takes it apart the same way.
  const uint32_t handle = b->slot << 2 | uint32_t(generation) << 16;
  for (uint32_t face = 0; face < 3; ++face) {
    ds_write32(b->guest + 8 * face, g_ds.vtables[1 + face]);
    ds_write32(b->guest + 8 * face + 4, handle | face);
  }
  b->refs = 1;
  b->device = device;
  // The buffer holds its device, so a guest may release the device first and b->device stays valid
  // until buffer_release.
  ++device->refs;
  b->flags = flags;
  audio_source_default(&b->applied);
  // Both copies start equal, so the first immediate setter, which copies the whole deferred
  // source, brings in nothing but defaults and its own change.
  b->deferred = b->applied;
  b->next = g_ds.buffers;
  g_ds.buffers = b;
  dsound_counts_t &c = g_ds.counts;
  ++c.buffers_created;
  if (++c.buffers_alive > c.buffers_peak) c.buffers_peak = c.buffers_alive;
  return b;
}

// Undoes new_buffer, for a count that has reached zero or a creation that failed halfway. A null
// voice is skipped. The samples are not released here, because b->memory may be shared with
// duplicates; sample_block_release returns them.
void buffer_release(dsound_buffer *b) {
  for (dsound_buffer **at = &g_ds.buffers; *at; at = &(*at)->next)
    if (*at == b) {
      *at = b->next;
      break;
    }
  ++g_ds.counts.buffers_released;
  --g_ds.counts.buffers_alive;
  if (b->voice) audio_voice_destroy(b->voice);
  // The device's pointer to its primary is not counted, so it has to be cleared here. This comes
  // before the unref below, which may delete the device when this buffer held the last reference.
  if (b->device->primary == b) b->device->primary = nullptr;
  ds_device_unref(b->device);
  ds_slot_free(b->slot);
  g_ds.host.release(g_ds.host.user, b->guest);
  delete b;
}

// Recomputes the left and right gains from the applied listener and the applied source; deferred
// values have no effect here. Buffers without 3D control keep their plain gain, and lost ones have
// no voice to update.
void refresh(dsound_buffer *b) {
  if (!(b->flags & DSBCAPS_CTRL3D) || !b->voice) return;
  float left, right;
  audio_spatial_gains(&b->device->applied, &b->applied, &left, &right);
  audio_voice_set_spatial(b->voice, left, right);
}

// The common head of the 3D setters: the buffer, or null for a bad this or dwApply above 1.
dsound_buffer *source_of(uint32_t self, uint32_t apply) {
  // An apply of 0 means immediate and 1 means deferred. Callers read b only after testing it for
  // null.
  dsound_buffer *b = find_object(self);
  return b && apply <= 1 ? b : nullptr;
}

// Applies the deferred source when the change is immediate.
uint32_t source_changed(dsound_buffer *b, uint32_t apply) {
  // The setters always write to deferred first. An immediate change copies the whole structure, so
  // it also brings in earlier deferred ones: SetPosition with apply 1, then SetMinDistance with
  // apply 0, makes both take effect.
  if (apply == 0) {
    b->applied = b->deferred;
    refresh(b);
  }
  return DS_OK;
}

void listener_changed(dsound_device *d, uint32_t apply) {
  // The listener belongs to the device, so a change alters the gains of each 3D buffer on it.
  // Sources with deferred changes of their own keep them pending; only CommitDeferredSettings
  // applies those.
  if (apply != 0) return;
  d->applied = d->deferred;
  for (dsound_buffer *b = g_ds.buffers; b; b = b->next)
    if (b->device == d) refresh(b);
}

}  // namespace

// Forgets the voices without destroying them, so it must run after the output has closed and
// destroyed them itself. From then on lost() is true for each secondary, and buffer_release skips
// audio_voice_destroy.
void ds_buffers_lost(void) {
  for (dsound_buffer *b = g_ds.buffers; b; b = b->next) b->voice = nullptr;
}

// CreateSoundBuffer(this, lpcDSBufferDesc, ppDSBuffer, pUnkOuter)
uint32_t h_device_create_sound_buffer(const uint32_t *a) {
  const uint32_t self = a[0], desc_address = a[1], out = a[2], outer = a[3];
  // Zeroing the result first proves that the address is writable and leaves the guest a null
  // pointer on each later failure.
  if (!out || !ds_write32(out, 0)) return DS_E_INVALIDARG;
  if (outer) return DSERR_NOAGGREGATION;
  uint32_t size = 0;
  // The two sizes are the description without and with the 16-byte 3D algorithm GUID: five words
  // or nine. With the short form the remaining words of desc stay zero.
  if (!desc_address || !ds_read32(desc_address, &size) || (size != 20 && size != 36)) return DS_E_INVALIDARG;
  const void *src = ds_ptr(desc_address, size, 0);
  if (!src) return DS_E_INVALIDARG;
  uint32_t desc[9] = {};  // dwSize, dwFlags, dwBufferBytes, dwReserved, lpwfxFormat, guid3DAlgorithm
  std::memcpy(desc, src, size);
  const uint32_t flags = desc[1], bytes = desc[2], wave = desc[4];
  if (g_ds.shut_down || !g_ds.mixer) return DSERR_NODRIVER;
  dsound_device *d = static_cast<dsound_device *>(ds_lookup(self, DS_KIND_DEVICE, nullptr));
  if (!d) return DS_E_INVALIDARG;

  dsound_buffer *b;
  if (flags & DSBCAPS_PRIMARYBUFFER) {
    // A primary takes its format from SetFormat and has no samples, so a description that gives
    // either is refused.
    if (wave || bytes) return DS_E_INVALIDARG;
    // A device has at most one primary. A second request returns the same object with one more
    // reference, and the flags of the first request stay in force.
    if (d->primary) {
      b = d->primary;
      ++b->refs;
    } else {
      b = new_buffer(d, flags);
      if (!b) return DS_E_OUTOFMEMORY;
      b->primary = 1;
      // The rate matches the 22050 with which h_create opens the output.
      b->format = {22050, 1, 8};
      d->primary = b;
    }
  } else {
    if (!wave) return DS_E_INVALIDARG;
    audio_format_t format{};
    uint16_t tag = 0;
    if (!read_wave_format(wave, &format, &tag) || tag != 1 || !audio_format_valid(format) ||
        !rate_in_range(format.rate))
      return DSERR_BADFORMAT;
    // The size must hold whole frames: with 4-byte frames, 1002 bytes leaves a remainder of 2 and
    // is refused. The format was validated above, before its block size is used as a divisor.
    if (bytes < 4 || bytes > 0x0FFFFFFF || bytes % audio_format_block(format) != 0) return DS_E_INVALIDARG;
    // A 3D voice gets its left and right gains from its position, so a stereo source or a separate
    // pan control cannot be combined with it.
    if ((flags & DSBCAPS_CTRL3D) && (format.channels == 2 || (flags & DSBCAPS_CTRLPAN)))
      return DS_E_INVALIDARG;
    if (flags & DSBCAPS_LOCHARDWARE) return DSERR_ALLOCATED;  // there are no hardware voices
    b = new_buffer(d, flags);
    if (!b) return DS_E_OUTOFMEMORY;
    b->format = format;
    const uint32_t memory = g_ds.host.alloc(g_ds.host.user, bytes);
    void *data = memory ? ds_ptr(memory, bytes, 1) : nullptr;
    // Each step runs only if the one before it succeeded, so a single test of b->voice below
    // covers every failure.
    sample_memory *record = data ? new (std::nothrow) sample_memory{memory} : nullptr;
    const audio_voice_memory_t voice_memory = {data, sample_block_release, record};
    b->voice = record ? audio_voice_create_in(g_ds.mixer, &format, bytes, &voice_memory) : nullptr;
    if (!b->voice) {
      // Without a voice nobody else owns the block, so the record and the guest memory are given
      // back here. delete accepts a null record, and buffer_release does not touch the samples.
      delete record;
      if (memory) g_ds.host.release(g_ds.host.user, memory);
      buffer_release(b);
      return DS_E_OUTOFMEMORY;
    }
    b->memory = memory;
  }
  if (!ds_write32(out, b->guest)) {
    // The count decides, because b may be an existing primary that others still hold; only a new
    // buffer drops to zero.
    if (--b->refs == 0) buffer_release(b);
    return DS_E_INVALIDARG;
  }
  return DS_OK;
}

// DuplicateSoundBuffer(this, source, ppDuplicate)
uint32_t h_device_duplicate_sound_buffer(const uint32_t *a) {
  const uint32_t self = a[0], source = a[1], out = a[2];
  if (!out || !ds_write32(out, 0)) return DS_E_INVALIDARG;
  uint32_t face = 0;
  dsound_buffer *src = find_object(source, &face);
  dsound_device *d = static_cast<dsound_device *>(ds_lookup(self, DS_KIND_DEVICE, nullptr));
  // The source must be passed by its plain buffer face, and a primary has no samples to share.
  if (!src || face != 0 || !d || src->primary) return DS_E_INVALIDARG;
  if (lost(src) || g_ds.shut_down || !g_ds.mixer) return DSERR_BUFFERLOST;
  dsound_buffer *b = new_buffer(d, src->flags);
  if (!b) return DS_E_OUTOFMEMORY;
  b->format = src->format;
  b->volume = src->volume;
  b->frequency = src->frequency;
  // The duplicate shares the source's samples: no guest memory is allocated, and a write through
  // either buffer is heard in both. Volume, frequency and 3D settings are copied once and are
  // independent afterwards.
  b->memory = src->memory;
  b->applied = src->applied;
  b->deferred = src->deferred;
  b->voice = audio_voice_duplicate(g_ds.mixer, src->voice);
  if (!b->voice) {
    buffer_release(b);
    return DS_E_OUTOFMEMORY;
  }
  // The copied settings live in the record and are set on the new voice explicitly. refresh comes
  // last, as it needs the voice, the device and the applied source in place.
  audio_voice_set_frequency(b->voice, b->frequency);
  audio_voice_set_gain(b->voice, audio_volume_gain(b->volume));
  refresh(b);
  if (!ds_write32(out, b->guest)) {
    buffer_release(b);
    return DS_E_INVALIDARG;
  }
  return DS_OK;
}

uint32_t h_buffer_query_interface(const uint32_t *a) {
  const uint32_t self = a[0], riid = a[1], out = a[2];
  if (!out || !ds_write32(out, 0)) return DS_E_POINTER;
  dsound_buffer *b = find_object(self);
  if (!b) return DS_E_INVALIDARG;
  if (!riid) return DS_E_NOINTERFACE;
  // Which faces a buffer offers depends on its kind: with 3D control a secondary answers as a 3D
  // buffer and a primary as the listener. Without that flag only the plain face is available.
  const bool ctrl3d = (b->flags & DSBCAPS_CTRL3D) != 0;
  uint32_t face;
  if (ds_guid_is(riid, k_iid_unknown) || ds_guid_is(riid, k_iid_buffer))
    face = 0;
  else if (ds_guid_is(riid, k_iid_3d_buffer) && !b->primary && ctrl3d)
    face = 1;
  else if (ds_guid_is(riid, k_iid_3d_listener) && b->primary && ctrl3d)
    face = 2;
  else
    return DS_E_NOINTERFACE;
  ++b->refs;
  // The result needs no check, since the same address took a zero above. Face 2 of an object at
  // 0x1000 is returned as 0x1010.
  ds_write32(out, b->guest + 8 * face);
  return DS_OK;
}

uint32_t h_buffer_add_ref(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  return b ? ++b->refs : 0;
}

uint32_t h_buffer_release(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b) return 0;
  // The count is kept in a local because buffer_release deletes b.
  const uint32_t refs = --b->refs;
  if (refs == 0) buffer_release(b);
  return refs;
}

uint32_t h_buffer_get_current_position(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b) return DS_E_INVALIDARG;
  if (b->primary) return DSERR_INVALIDCALL;
  if (lost(b)) return DSERR_BUFFERLOST;
  // Either output may be null, but both are checked before anything is written, so a failed call
  // changes neither.
  if ((a[1] && !ds_ptr(a[1], 4, 1)) || (a[2] && !ds_ptr(a[2], 4, 1))) return DS_E_INVALIDARG;
  uint32_t play = 0, write = 0;
  audio_voice_positions(b->voice, &play, &write);
  if (a[1]) ds_write32(a[1], play);
  if (a[2]) ds_write32(a[2], write);
  return DS_OK;
}

uint32_t h_buffer_get_volume(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b || !a[1] || !ds_ptr(a[1], 4, 1)) return DS_E_INVALIDARG;
  if (!(b->flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  ds_write32(a[1], uint32_t(b->volume));
  return DS_OK;
}

uint32_t h_buffer_get_status(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b || !a[1] || !ds_ptr(a[1], 4, 1)) return DS_E_INVALIDARG;
  uint32_t status;
  // The primary has no voice to ask, so its status comes from the flag that Play and Stop set.
  if (b->primary)
    status = b->playing ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
  else if (lost(b))
    status = DSBSTATUS_BUFFERLOST;
  else
    status = audio_voice_status(b->voice);
  ds_write32(a[1], status);
  return DS_OK;
}

// Lock(this, dwOffset, dwBytes, ppvAudioPtr1, pdwAudioBytes1, ppvAudioPtr2, pdwAudioBytes2, dwFlags)
uint32_t h_buffer_lock(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b) return DS_E_INVALIDARG;
  const uint32_t p1 = a[3], n1 = a[4], p2 = a[5], n2 = a[6], flags = a[7];
  // The outputs are cleared before any check, so a failed Lock leaves the guest with null pointers
  // and zero sizes.
  for (uint32_t out : {p1, n1, p2, n2})
    if (out) ds_write32(out, 0);
  if (!p1 || !n1 || !ds_ptr(p1, 4, 1) || !ds_ptr(n1, 4, 1)) return DS_E_INVALIDARG;
  if (b->primary) return DSERR_INVALIDCALL;
  if (lost(b)) return DSERR_BUFFERLOST;
  uint32_t offset = a[1], length = a[2];
  if (flags & DSBLOCK_FROMWRITECURSOR) audio_voice_positions(b->voice, nullptr, &offset);
  // This is tested after the write cursor flag and overrides its offset when both are set.
  if (flags & DSBLOCK_ENTIREBUFFER) {
    offset = 0;
    length = audio_voice_size(b->voice);
  }
  void *host1 = nullptr, *host2 = nullptr;
  uint32_t first = 0, second = 0;
  if (!audio_voice_lock(b->voice, offset, length, &host1, &first, &host2, &second)) return DS_E_INVALIDARG;
  // The host pointers from the mixer mean nothing to the guest, so the addresses are rebuilt from
  // b->memory. The second part is what wraps past the end and starts at the beginning: locking 200
  // bytes at offset 900 of a 1000-byte buffer gives 100 at b->memory + 900 and 100 at b->memory.
  ds_write32(p1, b->memory + offset);
  ds_write32(n1, first);
  if (host2 && p2) ds_write32(p2, b->memory);
  if (n2) ds_write32(n2, second);
  return DS_OK;  // the guest writes straight into the memory the mixer reads
}

// Play(this, dwReserved1, dwPriority, dwFlags)
uint32_t h_buffer_play(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  // a[1] is reserved and must be zero; the priority in a[2] is ignored.
  if (!b || a[1] != 0) return DS_E_INVALIDARG;
  if (b->primary) {
    if (a[3] != DSBPLAY_LOOPING) return DS_E_INVALIDARG;
    b->playing = 1;  // the output always plays
    return DS_OK;
  }
  if (lost(b)) return DSERR_BUFFERLOST;
  audio_voice_play(b->voice, (a[3] & DSBPLAY_LOOPING) != 0);
  return DS_OK;
}

uint32_t h_buffer_set_current_position(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b) return DS_E_INVALIDARG;
  if (b->primary) return DSERR_INVALIDCALL;
  if (lost(b)) return DSERR_BUFFERLOST;
  return audio_voice_set_position(b->voice, a[1]) ? DS_OK : DS_E_INVALIDARG;
}

uint32_t h_buffer_set_format(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b) return DS_E_INVALIDARG;
  // Only the primary has a settable format, and the device must be above cooperative level 1,
  // where h_create starts it.
  if (!b->primary) return DSERR_INVALIDCALL;
  if (b->device->level <= 1) return DSERR_PRIOLEVELNEEDED;
  audio_format_t format{};
  uint16_t tag = 0;
  if (!a[1] || !read_wave_format(a[1], &format, &tag) || tag != 1 || !audio_format_valid(format) ||
      !rate_in_range(format.rate))
    return DS_E_INVALIDARG;
  b->format = format;
  // The output is always stereo float: only the rate matters.
  if (g_ds.mixer && format.rate != audio_mixer_rate(g_ds.mixer)) g_ds.output->set_rate(format.rate);
  return DS_OK;
}

uint32_t h_buffer_set_volume(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b) return DS_E_INVALIDARG;
  if (!(b->flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  const int32_t volume = int32_t(a[1]);
  // Volume is an attenuation in hundredths of a decibel: 0 is full level and -10000 is -100 dB.
  if (volume < -10000 || volume > 0) return DS_E_INVALIDARG;
  // The value is stored even without a mixer or a voice, so GetVolume still returns it. For a
  // primary it drives the master gain of the one mixer, which all devices share.
  b->volume = volume;
  if (b->primary && g_ds.mixer) audio_mixer_set_master_gain(g_ds.mixer, audio_volume_gain(volume));
  if (b->voice) audio_voice_set_gain(b->voice, audio_volume_gain(volume));
  return DS_OK;
}

uint32_t h_buffer_set_frequency(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b) return DS_E_INVALIDARG;
  if (b->primary) return DSERR_INVALIDCALL;
  if (!(b->flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  // audio_resolve_frequency serves here only as a range check; 0xFFFFFFFF marks a refused value.
  // The guest's own word is stored, so a duplicate is given the same request.
  if (audio_resolve_frequency(a[1], 0) == 0xFFFFFFFFu) return DS_E_INVALIDARG;
  b->frequency = a[1];
  if (b->voice) audio_voice_set_frequency(b->voice, a[1]);
  return DS_OK;
}

uint32_t h_buffer_stop(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b) return DS_E_INVALIDARG;
  if (b->primary) {
    b->playing = 0;
    return DS_OK;
  }
  if (lost(b)) return DSERR_BUFFERLOST;
  audio_voice_stop(b->voice);
  return DS_OK;
}

uint32_t h_buffer_unlock(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b) return DS_E_INVALIDARG;
  if (b->primary) return DSERR_INVALIDCALL;
  // a[1] and a[3] are the two pointers from Lock. One of them is enough, and the byte counts are
  // not looked at.
  if (!a[1] && !a[3]) return DS_E_INVALIDARG;
  return lost(b) ? DSERR_BUFFERLOST : DS_OK;  // the samples are already in place
}

uint32_t h_buffer_restore(const uint32_t *a) {
  dsound_buffer *b = find_object(a[0]);
  if (!b) return DS_E_INVALIDARG;
  return lost(b) ? DSERR_BUFFERLOST : DS_OK;  // a lost buffer stays lost
}

// SetConeAngles(this, dwInsideConeAngle, dwOutsideConeAngle, dwApply)
uint32_t h_3d_set_cone_angles(const uint32_t *a) {
  dsound_buffer *b = source_of(a[0], a[3]);
  if (!b || a[1] > 360 || a[2] > 360) return DS_E_INVALIDARG;
  b->deferred.inside_angle = a[1];
  b->deferred.outside_angle = a[2];
  return source_changed(b, a[3]);
}

// SetConeOrientation(this, x, y, z, dwApply)
uint32_t h_3d_set_cone_orientation(const uint32_t *a) {
  dsound_buffer *b = source_of(a[0], a[4]);
  if (!b) return DS_E_INVALIDARG;
  // The vector is stored as given, with no normalizing or range check.
  for (int i = 0; i < 3; ++i) b->deferred.orientation[i] = f32(a[1 + i]);
  return source_changed(b, a[4]);
}

// SetConeOutsideVolume(this, lConeOutsideVolume, dwApply)
uint32_t h_3d_set_cone_outside_volume(const uint32_t *a) {
  dsound_buffer *b = source_of(a[0], a[2]);
  const int32_t volume = int32_t(a[1]);
  if (!b || volume < -10000 || volume > 0) return DS_E_INVALIDARG;
  b->deferred.outside_volume = volume;
  return source_changed(b, a[2]);
}

// SetMinDistance(this, flMinDistance, dwApply)
uint32_t h_3d_set_min_distance(const uint32_t *a) {
  dsound_buffer *b = source_of(a[0], a[2]);
  const float distance = f32(a[1]);
  // NaN needs its own test, because distance < 0 is false for it.
  if (!b || distance < 0 || std::isnan(distance)) return DS_E_INVALIDARG;
  b->deferred.min_distance = distance;
  return source_changed(b, a[2]);
}

// SetPosition(this, x, y, z, dwApply)
uint32_t h_3d_set_position(const uint32_t *a) {
  dsound_buffer *b = source_of(a[0], a[4]);
  if (!b) return DS_E_INVALIDARG;
  for (int i = 0; i < 3; ++i) b->deferred.position[i] = f32(a[1 + i]);
  return source_changed(b, a[4]);
}

// SetOrientation(this, xFront, yFront, zFront, xTop, yTop, zTop, dwApply)
uint32_t h_listener_set_orientation(const uint32_t *a) {
  dsound_buffer *b = source_of(a[0], a[7]);
  if (!b) return DS_E_INVALIDARG;
  // The listener's state is kept in the device and not in the primary buffer, so refresh reaches
  // it from any buffer through b->device.
  audio_listener_t &l = b->device->deferred;
  for (int i = 0; i < 3; ++i) {
    l.front[i] = f32(a[1 + i]);
    l.top[i] = f32(a[4 + i]);
  }
  listener_changed(b->device, a[7]);
  return DS_OK;
}

// SetPosition(this, x, y, z, dwApply) of the listener
uint32_t h_listener_set_position(const uint32_t *a) {
  dsound_buffer *b = source_of(a[0], a[4]);
  if (!b) return DS_E_INVALIDARG;
  for (int i = 0; i < 3; ++i) b->device->deferred.position[i] = f32(a[1 + i]);
  listener_changed(b->device, a[4]);
  return DS_OK;
}

uint32_t h_listener_commit(const uint32_t *a) {
  dsound_buffer *self = find_object(a[0]);
  if (!self) return DS_E_INVALIDARG;
  dsound_device *d = self->device;
  // The listener is applied before the loop because refresh reads it; in the other order the gains
  // would come from the old listener.
  d->applied = d->deferred;
  for (dsound_buffer *b = g_ds.buffers; b; b = b->next)
    if (b->device == d && (b->flags & DSBCAPS_CTRL3D)) {
      // Unlike an immediate listener setter, this also applies each source's pending values, so
      // one call makes a whole batch of deferred moves audible.
      b->applied = b->deferred;
      refresh(b);
    }
  return DS_OK;
}
