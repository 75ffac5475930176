// Host thunks and the guest COM object table.
#include "ht_thunk.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "gm_memory.h"
#include "rt_fast.h"

namespace {

using thunk_t = ht_thunk_t;

// A null host marks the slot as free. The guest address is kept so that a tag read from guest
// memory can be checked against it.
struct object_slot_t {
  void *host;
  uint32_t guest;
};

object_slot_t *s_objects;
// Slots at or above this index have not been handed out since the last reset, so scans and clears
// stop here.
uint32_t s_high_water;
uint32_t s_lowest_free;  // no slot below it is free
uint32_t s_live;
pthread_rwlock_t s_lock = PTHREAD_RWLOCK_INITIALIZER;

inline const thunk_t *thunk_of(uint32_t address) {
  return rt_thunk(address);
}

// The caller holds the write lock. Both tables are allocated together or not at all, so a non-null
// ht_records implies that s_objects exists too.
int table_ready_locked(void) {
  if (ht_records) return 1;
  thunk_t *t = (thunk_t *)calloc(HT_MAX_THUNKS, sizeof(thunk_t));
  object_slot_t *o = (object_slot_t *)calloc(HT_MAX_OBJECTS, sizeof(object_slot_t));
  if (!t || !o) {
    free(t);
    free(o);
    return 0;
  }
  s_objects = o;
  // Published last and with release order, because thunk lookups run without s_lock.
  __atomic_store_n(&ht_records, t, __ATOMIC_RELEASE);
  return 1;
}

// The slot of a live guest object; caller holds the lock. -1 when none.
int object_slot(uint32_t object) {
  if (!s_objects) return -1;
  // The address may be any guest value, so the two header words (method table, tag) are checked as
  // readable before the tag is fetched.
  const uint8_t *p = (const uint8_t *)gm_ptr_checked(object, 8, 0);
  if (!p) return -1;
  uint32_t tag;
  memcpy(&tag, p + 4, 4);
  if ((tag >> 24) != 0x48) return -1;
  uint32_t slot = tag & 0xFFFFFF;
  // The tag alone proves nothing, since the guest can write or copy it. Tag 0x48000005 names slot
  // 5, but it counts only if slot 5 is bound and records this very address.
  if (slot >= s_high_water || s_objects[slot].guest != object || !s_objects[slot].host) return -1;
  return (int)slot;
}

}  // namespace

ht_thunk_t *ht_records;
// Grows by one per registration and drops only in ht_reset, so a thunk address keeps its meaning
// until then.
uint32_t ht_record_count;

extern "C" int ht_init(void) {
  pthread_rwlock_wrlock(&s_lock);
  int ok = table_ready_locked();
  pthread_rwlock_unlock(&s_lock);
  return ok;
}

// The name pointer is stored as given, so the text must outlive the record.
extern "C" uint32_t ht_register(const char *name, hle_fn_t callback, uint32_t argc, uint32_t kind,
                                void *user) {
  if (!callback || argc > HT_MAX_ARGS || kind > HT_RAW) return 0;
  pthread_rwlock_wrlock(&s_lock);
  uint32_t address = 0;
  if (table_ready_locked() && ht_record_count < HT_MAX_THUNKS) {
    ht_records[ht_record_count] = thunk_t{name, callback, user, argc, kind};
    // Index 3 gives 0x7F000030; the last index, 0xFEFFF, gives 0x7FFEFFF0, just below GM_THUNK_HI.
    address = HT_THUNK_BASE + 16 * ht_record_count;
    // Raised only after the record is filled, so a reader that sees the new count without the lock
    // also sees a complete record.
    __atomic_store_n(&ht_record_count, ht_record_count + 1, __ATOMIC_RELEASE);
  }
  pthread_rwlock_unlock(&s_lock);
  return address;
}

extern "C" int ht_is_thunk(uint32_t address) {
  return thunk_of(address) != nullptr;
}

extern "C" int ht_is_raw(uint32_t address) {
  const thunk_t *t = thunk_of(address);
  return t && t->kind == HT_RAW;
}

extern "C" const char *ht_name(uint32_t address) {
  const thunk_t *t = thunk_of(address);
  return t ? t->name : nullptr;
}

extern "C" uint32_t ht_argc(uint32_t address) {
  const thunk_t *t = thunk_of(address);
  return t ? t->argc : 0;
}

extern "C" uint32_t ht_count(void) {
  return __atomic_load_n(&ht_record_count, __ATOMIC_ACQUIRE);
}

extern "C" int ht_invoke_ex(uint32_t address, uint32_t *esp, uint32_t this_value, uint32_t *eax,
                            uint32_t *edx) {
  return rt_thunk_invoke(thunk_of(address), esp, this_value, eax, edx);
}

extern "C" int ht_invoke(uint32_t address, uint32_t *esp, uint32_t *eax, uint32_t *edx) {
  return ht_invoke_ex(address, esp, 0, eax, edx);
}

extern "C" void ht_call_raw(uint32_t address) {
  const thunk_t *t = thunk_of(address);
  if (t && t->kind == HT_RAW) t->callback(nullptr, t->user);
}

extern "C" uint32_t ht_vtable(const ht_method_t *rows, uint32_t count, void *user) {
  // The upper limit keeps the table at 256 KiB or less, so count * 4 cannot overflow.
  if (!rows || count == 0 || count > 0x10000) return 0;
  uint32_t table = gm_heap_alloc(count * 4, 1);
  if (!table) return 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t thunk = rows[i].fn ? ht_register(rows[i].name, rows[i].fn, rows[i].argc, HT_STDCALL, user) : 0;
    if (!thunk) {
      gm_heap_free(table);
      return 0;
    }
    memcpy(gm_base() + table + 4 * i, &thunk, 4);
  }
  return table;
}

extern "C" uint32_t ht_object_new(uint32_t vtable, uint32_t size, void *host) {
  if (size < 8 || !host) return 0;
  uint32_t object = gm_heap_alloc(size, 1);
  if (!object) return 0;
  pthread_rwlock_wrlock(&s_lock);
  int64_t slot = -1;
  if (table_ready_locked()) {
    // With slots 0 to 4 live and 2 freed, the scan starts at 2 and takes it. The next call starts
    // at 3, finds nothing free and extends the table with slot 5.
    for (uint32_t i = s_lowest_free; i < s_high_water; i++)
      if (!s_objects[i].host) {
        slot = i;
        break;
      }
    if (slot < 0 && s_high_water < HT_MAX_OBJECTS) slot = s_high_water++;
    if (slot >= 0) s_lowest_free = (uint32_t)slot + 1;
  }
  if (slot >= 0) {
    s_objects[slot] = object_slot_t{host, object};
    s_live++;
  }
  pthread_rwlock_unlock(&s_lock);
  if (slot < 0) {
    gm_heap_free(object);
    return 0;
  }
  // The slot is known only now. Until the tag is stored the zero-filled word fails the check in
  // object_slot.
  uint32_t tag = HT_OBJECT_TAG + (uint32_t)slot;
  memcpy(gm_base() + object, &vtable, 4);
  memcpy(gm_base() + object + 4, &tag, 4);
  return object;
}

extern "C" void *ht_object_host(uint32_t object) {
  pthread_rwlock_rdlock(&s_lock);
  int slot = object_slot(object);
  void *host = slot >= 0 ? s_objects[slot].host : nullptr;
  pthread_rwlock_unlock(&s_lock);
  return host;
}

extern "C" uint32_t ht_object_of(const void *host) {
  if (!host) return 0;
  pthread_rwlock_rdlock(&s_lock);
  uint32_t object = 0;
  // A linear scan; if several objects share a host record, the one in the lowest slot is returned.
  for (uint32_t i = 0; s_objects && i < s_high_water; i++)
    if (s_objects[i].host == host) {
      object = s_objects[i].guest;
      break;
    }
  pthread_rwlock_unlock(&s_lock);
  return object;
}

extern "C" int ht_object_free(uint32_t object) {
  pthread_rwlock_wrlock(&s_lock);
  int slot = object_slot(object);
  if (slot >= 0) {
    // Unbinding under the write lock lets just one caller go on to free the block; a repeated free
    // finds no slot and returns 0. The host record itself is left to its owner.
    s_objects[slot] = object_slot_t{nullptr, 0};
    s_live--;
    if ((uint32_t)slot < s_lowest_free) s_lowest_free = (uint32_t)slot;
  }
  pthread_rwlock_unlock(&s_lock);
  if (slot < 0) return 0;
  memset(gm_base() + object + 4, 0, 4);
  gm_heap_free(object);
  return 1;
}

extern "C" uint32_t ht_object_count(void) {
  pthread_rwlock_rdlock(&s_lock);
  uint32_t n = s_live;
  pthread_rwlock_unlock(&s_lock);
  return n;
}

extern "C" void ht_reset(void) {
  pthread_rwlock_wrlock(&s_lock);
  // Saved before the count is zeroed, because it sizes the clear below. Both tables stay
  // allocated, and new thunks start again at HT_THUNK_BASE, so addresses kept from before may name
  // other functions.
  uint32_t count_before = ht_record_count;
  __atomic_store_n(&ht_record_count, 0, __ATOMIC_RELEASE);
  if (ht_records) memset(ht_records, 0, sizeof(thunk_t) * count_before);
  if (s_objects) memset(s_objects, 0, sizeof(object_slot_t) * s_high_water);
  s_high_water = 0;
  s_lowest_free = 0;
  s_live = 0;
  pthread_rwlock_unlock(&s_lock);
}
