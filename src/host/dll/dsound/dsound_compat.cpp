// The DirectSound layer's core: the 72 numbered methods, the gate and its mutex, the method
// tables in guest memory, the slot table, the IDirectSound methods and the shutdown.
#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "dsound_internal.h"
#include "lx_log.h"

// The state shared by the buffer and device methods. dsound_compat_call holds g_ds.mutex around
// each handler, so the handlers use it without locking.
dsound_layer g_ds;

namespace {

using handler_fn = uint32_t (*)(const uint32_t *args);

uint32_t h_create(const uint32_t *a);
uint32_t h_device_query_interface(const uint32_t *a);
uint32_t h_device_add_ref(const uint32_t *a);
uint32_t h_device_release(const uint32_t *a);
uint32_t h_device_get_caps(const uint32_t *a);
uint32_t h_device_set_cooperative_level(const uint32_t *a);
uint32_t h_device_compact(const uint32_t *a);
uint32_t h_device_get_speaker_config(const uint32_t *a);
uint32_t h_device_set_speaker_config(const uint32_t *a);
uint32_t h_device_initialize(const uint32_t *a);
// Methods the game was not seen calling.
uint32_t h_unsupported(const uint32_t *) {
  // dsound_compat_call compares against this function and answers for it before taking the mutex,
  // so it is in effect a marker in the table.
  return DS_E_NOTIMPL;
}

// One row of the method table. words counts the 32-bit argument words, the object pointer
// included: AddRef has 1 and Lock has 8.
struct Method {
  const char *name;
  uint32_t words;
  handler_fn fn;
};

constexpr handler_fn U = h_unsupported;

// The row index is the method number, and within an interface the rows follow the order of its COM
// method table. Install gives the guest thunks by these numbers, so moving or inserting a row
// redirects calls unless k_interfaces and the number ranges below change too.
const Method k_methods[DSOUND_METHODS] = {
    {"Create", 3, h_create},
    // IDirectSound, 1..11
    {"DeviceQueryInterface", 3, h_device_query_interface},
    {"DeviceAddRef", 1, h_device_add_ref},
    {"DeviceRelease", 1, h_device_release},
    {"DeviceCreateSoundBuffer", 4, h_device_create_sound_buffer},
    {"DeviceGetCaps", 2, h_device_get_caps},
    {"DeviceDuplicateSoundBuffer", 3, h_device_duplicate_sound_buffer},
    {"DeviceSetCooperativeLevel", 3, h_device_set_cooperative_level},
    {"DeviceCompact", 1, h_device_compact},
    {"DeviceGetSpeakerConfig", 2, h_device_get_speaker_config},
    {"DeviceSetSpeakerConfig", 2, h_device_set_speaker_config},
    {"DeviceInitialize", 2, h_device_initialize},
    // IDirectSoundBuffer, 12..32
    {"BufferQueryInterface", 3, h_buffer_query_interface},
    {"BufferAddRef", 1, h_buffer_add_ref},
    {"BufferRelease", 1, h_buffer_release},
    {"BufferGetCaps", 2, U},
    {"BufferGetCurrentPosition", 3, h_buffer_get_current_position},
    {"BufferGetFormat", 4, U},
    {"BufferGetVolume", 2, h_buffer_get_volume},
    {"BufferGetPan", 2, U},
    {"BufferGetFrequency", 2, U},
    {"BufferGetStatus", 2, h_buffer_get_status},
    {"BufferInitialize", 3, U},
    {"BufferLock", 8, h_buffer_lock},
    {"BufferPlay", 4, h_buffer_play},
    {"BufferSetCurrentPosition", 2, h_buffer_set_current_position},
    {"BufferSetFormat", 2, h_buffer_set_format},
    {"BufferSetVolume", 2, h_buffer_set_volume},
    {"BufferSetPan", 2, U},
    {"BufferSetFrequency", 2, h_buffer_set_frequency},
    {"BufferStop", 1, h_buffer_stop},
    {"BufferUnlock", 5, h_buffer_unlock},
    {"BufferRestore", 1, h_buffer_restore},
    // IDirectSound3DBuffer, 33..53
    {"Buffer3DQueryInterface", 3, h_buffer_query_interface},
    {"Buffer3DAddRef", 1, h_buffer_add_ref},
    {"Buffer3DRelease", 1, h_buffer_release},
    {"Buffer3DGetAllParameters", 2, U},
    {"Buffer3DGetConeAngles", 3, U},
    {"Buffer3DGetConeOrientation", 2, U},
    {"Buffer3DGetConeOutsideVolume", 2, U},
    {"Buffer3DGetMaxDistance", 2, U},
    {"Buffer3DGetMinDistance", 2, U},
    {"Buffer3DGetMode", 2, U},
    {"Buffer3DGetPosition", 2, U},
    {"Buffer3DGetVelocity", 2, U},
    {"Buffer3DSetAllParameters", 3, U},
    {"Buffer3DSetConeAngles", 4, h_3d_set_cone_angles},
    {"Buffer3DSetConeOrientation", 5, h_3d_set_cone_orientation},
    {"Buffer3DSetConeOutsideVolume", 3, h_3d_set_cone_outside_volume},
    {"Buffer3DSetMaxDistance", 3, U},
    {"Buffer3DSetMinDistance", 3, h_3d_set_min_distance},
    {"Buffer3DSetMode", 3, U},
    {"Buffer3DSetPosition", 5, h_3d_set_position},
    {"Buffer3DSetVelocity", 5, U},
    // IDirectSound3DListener, 54..71
    {"ListenerQueryInterface", 3, h_buffer_query_interface},
    {"ListenerAddRef", 1, h_buffer_add_ref},
    {"ListenerRelease", 1, h_buffer_release},
    {"ListenerGetAllParameters", 2, U},
    {"ListenerGetDistanceFactor", 2, U},
    {"ListenerGetDopplerFactor", 2, U},
    {"ListenerGetOrientation", 3, U},
    {"ListenerGetPosition", 2, U},
    {"ListenerGetRolloffFactor", 2, U},
    {"ListenerGetVelocity", 2, U},
    {"ListenerSetAllParameters", 3, U},
    {"ListenerSetDistanceFactor", 3, U},
    {"ListenerSetDopplerFactor", 3, U},
    {"ListenerSetOrientation", 8, h_listener_set_orientation},
    {"ListenerSetPosition", 5, h_listener_set_position},
    {"ListenerSetRolloffFactor", 3, U},
    {"ListenerSetVelocity", 5, U},
    {"ListenerCommitDeferredSettings", 1, h_listener_commit},
};

// {method count, first number} of the four interfaces.
constexpr uint32_t k_interfaces[4][2] = {{11, 1}, {21, 12}, {21, 33}, {18, 54}};

// Prepares for a new install after a shutdown. Objects that the guest never released still have
// records in the slot table, and these are deleted here; free slots match neither kind. The host
// is not called. The mutex and lines_logged are kept, so the lock survives and the start lines are
// logged only once.
void reset_after_shutdown() {
  for (uint32_t i = 0; i < g_ds.slot_count; ++i) {
    dsound_slot &slot = g_ds.slots[i];
    if (slot.kind == DS_KIND_DEVICE) delete static_cast<dsound_device *>(slot.record);
    if (slot.kind == DS_KIND_BUFFER) delete static_cast<dsound_buffer *>(slot.record);
  }
  std::free(g_ds.slots);
  g_ds.slots = nullptr;
  g_ds.slot_count = g_ds.slot_capacity = g_ds.free_head = 0;
  g_ds.buffers = nullptr;
  g_ds.mixer = nullptr;
  g_ds.installed = g_ds.shut_down = 0;
  g_ds.counts = dsound_counts_t{};
}

dsound_device *device_of(uint32_t self) {
  return static_cast<dsound_device *>(ds_lookup(self, DS_KIND_DEVICE, nullptr));
}

// Runs only when the count reaches zero. Each buffer holds a reference to its device, so no buffer
// can still point to it.
void free_device(dsound_device *d) {
  ds_slot_free(d->slot);
  g_ds.host.release(g_ds.host.user, d->guest);
  delete d;
}

// DirectSoundCreate(lpGuid, ppDS, pUnkOuter)
uint32_t h_create(const uint32_t *a) {
  const uint32_t guid = a[0], out = a[1], outer = a[2];
  if (!out || !ds_write32(out, 0)) return DS_E_INVALIDARG;
  if (outer) return DSERR_NOAGGREGATION;
  if (!g_ds.installed) return DSERR_NODRIVER;
  // There is one output, so a null guid or one of these three identifiers selects it. Anything
  // else names a device that does not exist here.
  if (guid && !ds_guid_is(guid, k_default_playback) && !ds_guid_is(guid, k_default_voice_playback) &&
      !ds_guid_is(guid, k_guid_null))
    return DSERR_NODRIVER;
  if (g_ds.shut_down) return DSERR_NODRIVER;
  // The output is opened by the first create and not by install, so a program that never uses
  // DirectSound opens no audio device. Later devices share the mixer, and it stays open after the
  // last one is released, until shutdown. A failed open leaves g_ds.mixer null, so the next create
  // tries again.
  if (!g_ds.mixer) {
    if (!g_ds.output) return DSERR_NODRIVER;
    g_ds.mixer = g_ds.output->open(22050);
    if (!g_ds.mixer) {
      lx_log("audio", "the SDL3 audio device could not be opened: DirectSound reports no driver");
      return DSERR_NODRIVER;
    }
    if (!g_ds.lines_logged) {
      char line[160];
      audio_backend_line(line, sizeof line, audio_mixer_rate(g_ds.mixer), g_ds.output->name());
      host_log("audio", "%s", line);
      host_log("audio", "DirectSound compatibility active");
      g_ds.lines_logged = 1;
    }
  }
  dsound_device *d = new (std::nothrow) dsound_device{};
  if (!d) return DS_E_OUTOFMEMORY;
  uint16_t generation = 0;
  if (!ds_slot_add(DS_KIND_DEVICE, d, &d->slot, &generation)) {
    delete d;
    return DS_E_OUTOFMEMORY;
  }
  // A device has a single face, so its guest object is one 8-byte pair: method table address, then
  // handle. The face bits in the handle stay zero.
  d->guest = g_ds.host.alloc(g_ds.host.user, 8);
  if (!d->guest) {
    ds_slot_free(d->slot);
    delete d;
    return DS_E_OUTOFMEMORY;
  }
  ds_write32(d->guest, g_ds.vtables[0]);
  ds_write32(d->guest + 4, d->slot << 2 | uint32_t(generation) << 16);
  d->refs = 1;
  // Level 1 is the lowest: Compact and the primary's SetFormat fail until SetCooperativeLevel
  // raises it.
  d->level = 1;
  d->speaker = 4;
  audio_listener_default(&d->applied);
  // Pending and applied listener start equal, so an immediate setter that changes one field copies
  // defaults for the rest.
  d->deferred = d->applied;
  ++g_ds.counts.devices_created;
  if (!ds_write32(out, d->guest)) {
    // The count is 1 at this point, so this frees the slot, the guest object and the record.
    ds_device_unref(d);
    return DS_E_INVALIDARG;
  }
  return DS_OK;
}

uint32_t h_device_query_interface(const uint32_t *a) {
  const uint32_t self = a[0], riid = a[1], out = a[2];
  if (!out || !ds_write32(out, 0)) return DS_E_POINTER;
  dsound_device *d = device_of(self);
  if (!d) return DS_E_INVALIDARG;
  if (!riid || !(ds_guid_is(riid, k_iid_unknown) || ds_guid_is(riid, k_iid_directsound)))
    return DS_E_NOINTERFACE;
  ++d->refs;
  ds_write32(out, d->guest);
  return DS_OK;
}

uint32_t h_device_add_ref(const uint32_t *a) {
  dsound_device *d = device_of(a[0]);
  return d ? ++d->refs : 0;
}

uint32_t h_device_release(const uint32_t *a) {
  dsound_device *d = device_of(a[0]);
  return d ? ds_device_unref(d) : 0;
}

uint32_t h_device_get_caps(const uint32_t *a) {
  uint8_t *caps = static_cast<uint8_t *>(ds_ptr(a[1], 96, 1));
  uint32_t size = 0;
  // The guest must store the structure size in its first word before the call. The comma
  // expression reads it only once caps is known to be non-null.
  if (!caps || (std::memcpy(&size, caps, 4), size != 96)) return DS_E_INVALIDARG;
  const uint32_t head[5] = {96, 0xF1F, 100, 200000, 1};  // size, flags, min and max rate, primaries
  // The five head words fill 20 bytes; the other 76 are reported as zero, which covers the
  // hardware buffer and memory counts.
  std::memset(caps, 0, 96);
  std::memcpy(caps, head, sizeof head);
  return DS_OK;
}

uint32_t h_device_set_cooperative_level(const uint32_t *a) {
  dsound_device *d = device_of(a[0]);
  if (!d || a[2] < 1 || a[2] > 4) return DS_E_INVALIDARG;
  d->level = a[2];  // the window is not used: nothing is held exclusively
  return DS_OK;
}

uint32_t h_device_compact(const uint32_t *a) {
  dsound_device *d = device_of(a[0]);
  if (!d) return DS_E_INVALIDARG;
  // There is nothing to compact, so only the cooperative level is checked.
  return d->level <= 1 ? DSERR_PRIOLEVELNEEDED : DS_OK;
}

uint32_t h_device_get_speaker_config(const uint32_t *a) {
  dsound_device *d = device_of(a[0]);
  if (!d || !a[1] || !ds_write32(a[1], d->speaker)) return DS_E_INVALIDARG;
  return DS_OK;
}

uint32_t h_device_set_speaker_config(const uint32_t *a) {
  dsound_device *d = device_of(a[0]);
  // Only the low byte, the speaker layout, is checked; the bits above it may carry the geometry.
  // 0x00140004 has low byte 4, passes, and comes back whole from GetSpeakerConfig.
  const uint32_t low = a[1] & 0xFF;
  if (!d || low < 1 || low > 8) return DS_E_INVALIDARG;
  d->speaker = a[1];
  return DS_OK;
}

uint32_t h_device_initialize(const uint32_t *) {
  // DirectSoundCreate returns a device that is ready for use, so there is nothing left to
  // initialize.
  return DSERR_ALREADYINITIALIZED;
}

// Holds the mutex for a scope, so each return path of the function that declares it unlocks.
struct MutexGuard {
  MutexGuard() { SDL_LockMutex(g_ds.mutex); }
  ~MutexGuard() { SDL_UnlockMutex(g_ds.mutex); }
};

}  // namespace

// Guest memory is reached through here. The host's resolve decides whether length bytes at the
// address can be read or, with write set, written; null means they cannot, and callers turn that
// into an error code. Address 0 is refused without asking the host.
void *ds_ptr(uint32_t address, uint32_t length, int write) {
  if (!address || !g_ds.host.resolve) return nullptr;
  return g_ds.host.resolve(g_ds.host.user, address, length, write);
}

int ds_read32(uint32_t address, uint32_t *value) {
  const void *p = ds_ptr(address, 4, 0);
  if (!p) return 0;
  std::memcpy(value, p, 4);
  return 1;
}

// Writes nothing and returns 0 when the address does not resolve. The handlers use this as the
// test of an output pointer, by storing a zero in it first.
int ds_write32(uint32_t address, uint32_t value) {
  void *p = ds_ptr(address, 4, 1);
  if (!p) return 0;
  std::memcpy(p, &value, 4);
  return 1;
}

// An identifier that cannot be read matches nothing, so callers handle it like an unknown one.
int ds_guid_is(uint32_t address, const uint8_t guid[16]) {
  const void *p = ds_ptr(address, 16, 0);
  return p && std::memcmp(p, guid, 16) == 0;
}

// Freed slots are reused first; otherwise the table grows. realloc may move the table, so no
// reference to a slot may be kept across this call. The records are allocated separately and stay
// where they are.
int ds_slot_add(uint32_t kind, void *record, uint32_t *slot, uint16_t *generation) {
  uint32_t index;
  // free_head and next_free hold an index plus one, so that 0 can mean the end of the list:
  // freeing slot 5 stores 6, and the next add takes slot 5 again.
  if (g_ds.free_head) {
    index = g_ds.free_head - 1;
    g_ds.free_head = g_ds.slots[index].next_free;
  } else {
    if (g_ds.slot_count >= DS_MAX_SLOTS) return 0;
    if (g_ds.slot_count == g_ds.slot_capacity) {
      // Capacity goes 64, 128, 256 and so on. If realloc fails, the old table is still valid and
      // stays in use.
      const uint32_t capacity = g_ds.slot_capacity ? 2 * g_ds.slot_capacity : 64;
      void *grown = std::realloc(g_ds.slots, sizeof(dsound_slot) * capacity);
      if (!grown) return 0;
      g_ds.slots = static_cast<dsound_slot *>(grown);
      // The new part is cleared so that unused slots begin with generation 0, which the increment
      // below reads.
      std::memset(static_cast<void *>(g_ds.slots + g_ds.slot_capacity), 0,
                  sizeof(dsound_slot) * (capacity - g_ds.slot_capacity));
      g_ds.slot_capacity = capacity;
    }
    index = g_ds.slot_count++;
  }
  dsound_slot &s = g_ds.slots[index];
  s.kind = kind;
  s.record = record;
  s.next_free = 0;
  // Each use of a slot gets a new number, from 1 to 65535 and then 1 again. Zero is skipped, so
  // the handle of a live object never has an empty upper half.
  s.generation = s.generation == 65535 ? 1 : uint16_t(s.generation + 1);
  *slot = index;
  *generation = s.generation;
  return 1;
}

void ds_slot_free(uint32_t slot) {
  dsound_slot &s = g_ds.slots[slot];
  s.kind = DS_KIND_FREE;
  s.record = nullptr;
  s.next_free = g_ds.free_head;  // the generation stays, so a stale handle never matches again
  g_ds.free_head = slot + 1;
}

// Turns a guest object address into its record, or null. The handle in the object's second word
// gives slot, face and generation; then the slot must agree on kind and generation, and the record
// on the address. A released object, one of another kind or a stray address therefore gives null,
// which the methods report as an error.
void *ds_lookup(uint32_t self, uint32_t kind, uint32_t *face) {
  const uint8_t *object = static_cast<const uint8_t *>(ds_ptr(self, 8, 0));
  if (!object) return nullptr;
  uint32_t handle;
  std::memcpy(&handle, object + 4, 4);
  const uint32_t slot = (handle >> 2) & 0x3FFF, f = handle & 3;
  if (slot >= g_ds.slot_count) return nullptr;
  const dsound_slot &s = g_ds.slots[slot];
  // The kind is compared before the record is cast or read: it determines the record's type, and a
  // free slot has a null record.
  if (s.kind != kind || s.generation != handle >> 16) return nullptr;
  const uint32_t guest = kind == DS_KIND_DEVICE ? static_cast<dsound_device *>(s.record)->guest
                                                : static_cast<dsound_buffer *>(s.record)->guest;
  // The address must be the very face that the handle names: with the object at 0x1000, face 2 is
  // accepted only at 0x1010. Devices have face 0 alone, buffers 0 to 2.
  if (guest + 8 * f != self || (kind == DS_KIND_DEVICE ? f != 0 : f > 2)) return nullptr;
  if (face) *face = f;
  return s.record;
}

uint32_t ds_device_unref(dsound_device *d) {
  // The count is returned from a local because free_device deletes d.
  const uint32_t refs = --d->refs;
  if (refs == 0) free_device(d);
  return refs;
}

extern "C" {

int dsound_compat_install(const audio_backend_t *output, const dsound_host_t *host) {
  // This comes before the checks, so an install after a shutdown starts from an empty state. While
  // a mixer is open the install is refused, because live voices depend on the current output and
  // host.
  if (g_ds.shut_down) reset_after_shutdown();
  if (!output || !host || !host->resolve || !host->alloc || !host->release || !host->method_address ||
      g_ds.mixer)
    return 0;
  // The mutex is created once and kept through shutdown and later installs. Its existence tells
  // the other entry points that an install has been attempted.
  if (!g_ds.mutex && !(g_ds.mutex = SDL_CreateMutex())) return 0;
  MutexGuard lock;
  g_ds.output = output;
  g_ds.host = *host;
  bool ok = true;
  // Builds the four method tables in guest memory, one thunk address per method. The first failed
  // allocation, thunk or write ends the loop and leaves installed at 0, so DirectSoundCreate
  // reports no driver.
  for (uint32_t i = 0; i < 4 && ok; ++i) {
    const uint32_t count = k_interfaces[i][0], first = k_interfaces[i][1];
    const uint32_t table = host->alloc(host->user, 4 * count);
    ok = table != 0;
    for (uint32_t m = 0; m < count && ok; ++m) {
      // The number is first + m: entry 13 of the 3D buffer table is method 46,
      // Buffer3DSetConeAngles, stored 52 bytes into the table.
      const uint32_t thunk = host->method_address(host->method_user, first + m);
      ok = thunk != 0 && ds_write32(table + 4 * m, thunk);
    }
    g_ds.vtables[i] = ok ? table : 0;
  }
  g_ds.installed = ok ? 1 : 0;
  return int(g_ds.installed);
}

uint32_t dsound_compat_call(uint32_t number, const uint32_t *args) {
  // Numbers past the table and unsupported methods are answered without the lock and without
  // touching guest memory, even before an install.
  if (number >= DSOUND_METHODS || k_methods[number].fn == h_unsupported) return DS_E_NOTIMPL;
  if (!g_ds.mutex) return DSERR_NODRIVER;
  MutexGuard lock;
  return k_methods[number].fn(args);
}

// Closes the output but leaves devices and buffers alive, so the guest can still release them.
// Buffers report lost from now on and new ones are refused; the records that remain are deleted by
// the next install.
void dsound_compat_shutdown(void) {
  if (!g_ds.mutex) return;
  MutexGuard lock;
  g_ds.shut_down = 1;
  if (g_ds.mixer) {
    // Returning the samples runs sample_block_release, which calls the host, so the host's memory
    // must still be usable when shutdown is called.
    g_ds.output->close();  // destroys the mixer: every voice gives its samples back
    g_ds.mixer = nullptr;
  }
  // This runs under the same lock as the close, so no method can see a pointer to a voice that is
  // already destroyed.
  ds_buffers_lost();
  const dsound_counts_t &c = g_ds.counts;
  host_log_perf("audio", "buffers created %u, released %u, peak %u, still alive %u", c.buffers_created,
                c.buffers_released, c.buffers_peak, c.buffers_alive);
}

void dsound_compat_counts(dsound_counts_t *out) {
  if (!g_ds.mutex) {
    *out = g_ds.counts;
    return;
  }
  // The whole structure is copied under the lock, so the created, released and alive figures
  // belong to the same moment.
  MutexGuard lock;
  *out = g_ds.counts;
}

audio_mixer *dsound_compat_mixer(void) {
  // Null until the first successful create and again after shutdown. The output owns the mixer, so
  // the pointer must not be used past its close.
  return g_ds.mixer;
}

int dsound_compat_is_device(uint32_t address) {
  if (!g_ds.mutex) return 0;
  MutexGuard lock;
  return g_ds.installed && device_of(address) ? 1 : 0;
}

uint32_t dsound_compat_vtable(uint32_t interface_index) {
  // Index 0 is the device, then come the buffer, the 3D buffer and the listener; new_buffer relies
  // on this order when it takes table 1 + face.
  return interface_index < 4 ? g_ds.vtables[interface_index] : 0;
}

// True once each method row has a handler, the unsupported marker included, and all four guest
// tables exist.
int dsound_compat_vtables_complete(void) {
  for (const Method &m : k_methods)
    if (!m.fn) return 0;
  for (uint32_t table : g_ds.vtables)
    if (!table) return 0;
  return 1;
}

uint32_t dsound_method_words(uint32_t number) {
  return number < DSOUND_METHODS ? k_methods[number].words : 0;
}

const char *dsound_method_name(uint32_t number) {
  return number < DSOUND_METHODS ? k_methods[number].name : "?";
}

int dsound_method_interface(uint32_t number) {
  // The limits are the last numbers of the interfaces in k_interfaces. Create, number 0, falls in
  // with the device, and there is no upper check.
  return number <= 11 ? 0 : number <= 32 ? 1 : number <= 53 ? 2 : 3;
}

int dsound_method_slot(uint32_t number) {
  const int n = int(number);
  // Subtracts the first number of the interface, so method 60 gives slot 6 of the listener table.
  // Create belongs to no table and gives -1.
  return n <= 11 ? n - 1 : n <= 32 ? n - 12 : n <= 53 ? n - 33 : n - 54;
}

int audio_is_dsound_library(const char *path) {
  if (!path) return 0;
  // Compares only what follows the last slash or backslash, without regard to case, so
  // C:\WINDOWS\DSOUND.DLL matches. A path that ends in a separator leaves an empty name and does
  // not.
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return SDL_strcasecmp(name, "dsound.dll") == 0;
}

int audio_is_dsound_create(const char *name) {
  // GetProcAddress also accepts an ordinal in place of the name, passed as a value up to 0xFFFF.
  // Such a value is not a string, so it is ruled out before strcmp reads it; null is covered as
  // well.
  return reinterpret_cast<uintptr_t>(name) > 0xFFFF && std::strcmp(name, "DirectSoundCreate") == 0;
}

}  // extern "C"
