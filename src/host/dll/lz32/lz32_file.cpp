// LZOpenFileA and friends: whole-file copies in 16 slots, the save gate, SZDD expansion, the
// corrections of stored files and the neighbours' adaptations at open time.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dvh_file_open.h"
#include "dvh_save.h"
#include "dvh_szdd.h"
#include "dvh_vpath.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "lx_log.h"
#include "lz32.h"

namespace {

// One open file. The slot owns data (malloc'ed) until LZClose or the shutdown frees it, and
// position stays within 0 to size.
struct slot {
  int32_t used;
  uint8_t *data;
  int64_t size;
  int64_t position;
};

slot s_slots[LZ_MAX_FILES];
hle_lz32_hooks_t s_hooks;

constexpr uint64_t kBad = LZ_ERROR_BADINHANDLE;

// Handles run from 1024 to 1039, so 1026 means slot 2. A handle outside the range or of a closed
// slot gives null.
slot *slot_of(uint32_t handle) {
  if (handle < LZ_HANDLE_BASE || handle >= LZ_HANDLE_BASE + LZ_MAX_FILES) return nullptr;
  slot *s = &s_slots[handle - LZ_HANDLE_BASE];
  return s->used ? s : nullptr;
}

// Reads the whole host file under the cap; 1 with malloc'ed bytes (at least one allocated).
int read_whole(const char *host, uint8_t **bytes, size_t *size) {
  // Not a regular file (a named pipe would hold the call until something wrote into it): refused.
  char why[160];
  const int fd = dvh_open_file(host, O_RDONLY, 0, why, sizeof why);
  if (fd == -2) lx_log("hle", "LZOpenFileA: %s %s: not opened", host, why);
  if (fd < 0) return 0;
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0 || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return 0;
  }
  // Tested before the allocation, so an oversized file costs no memory.
  if (uint64_t(end) > LZ_FILE_CAP) {
    lx_log("hle", "LZOpenFileA: %s is %lld bytes, more than the %u read into memory; not opened", host,
           static_cast<long long>(end), unsigned(LZ_FILE_CAP));
    close(fd);
    return 0;
  }
  // malloc(0) may answer null, which would look like a failed allocation; an empty file therefore
  // gets one byte.
  uint8_t *data = static_cast<uint8_t *>(malloc(end ? size_t(end) : 1));
  size_t done = 0;
  // read may deliver less than asked, so it repeats until the size is reached. A file that shrank
  // meanwhile ends the loop early and is refused below.
  while (data && done < size_t(end)) {
    const ssize_t got = read(fd, data + done, size_t(end) - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  close(fd);
  if (!data || done != size_t(end)) {
    free(data);
    return 0;
  }
  *bytes = data;
  *size = done;
  return 1;
}

// A file read at open: its bytes as stored and as the game will read them (the same block when it
// was not compressed).
struct stored_file {
  uint8_t *bytes;
  size_t size;
  // Equal to bytes for an uncompressed file; compare the two before freeing, or the block is freed
  // twice.
  uint8_t *expanded;
  size_t expanded_size;
};

// The expand callback of the correct hook. It gives a separate copy, so the hook can change or
// free it without touching the block held here.
uint8_t *expanded_copy(void *context, size_t size) {
  const stored_file *file = static_cast<const stored_file *>(context);
  if (size != file->expanded_size) return nullptr;
  uint8_t *copy = static_cast<uint8_t *>(malloc(size ? size : 1));
  if (copy) memcpy(copy, file->expanded, size);
  return copy;
}

}  // namespace

extern "C" {

void hle_lz32_set_hooks(const hle_lz32_hooks_t *hooks) {
  s_hooks = hooks ? *hooks : hle_lz32_hooks_t{};
}

int z_szdd_expand(const uint8_t *bytes, size_t size, uint8_t **out, size_t *out_size) {
  if (!dvh_szdd_is(bytes, size)) return 0;
  uint32_t declared;
  // The SZDD header keeps the expanded size at offset 10 in little-endian order; memcpy avoids an
  // unaligned read.
  memcpy(&declared, bytes + 10, 4);
  if (declared > LZ_FILE_CAP) return -1;
  size_t expanded_size = 0;
  uint8_t *expanded = dvh_szdd_expand(bytes, size, &expanded_size);
  // A truncated file expands short: the game would read past what is there.
  if (!expanded || expanded_size != declared) {
    free(expanded);
    return -1;
  }
  *out = expanded;
  *out_size = expanded_size;
  return 1;
}

int z_is_save_name(const char *guest_name) {
  return dvh_save_is_name(guest_name) || dvh_save_is_temporary(guest_name);
}

uint64_t z_LZOpenFileA(const uint32_t *args, void *) {
  const char *name = args[0] ? gp_string(args[0], 261) : nullptr;
  dvh_vpath *vpath = hle_vpath();
  if (!name || !vpath) return kBad;
  char host[1024];
  int served = 0;
  if (dvh_vpath_resolve_read(vpath, name, host, sizeof host, &served) != DVH_VPATH_OK) return kBad;
  int free_slot = -1;
  for (int i = 0; i < LZ_MAX_FILES && free_slot < 0; ++i)
    if (!s_slots[i].used) free_slot = i;
  // The gate runs before the file is read and before the full-table test, so a damaged save is
  // logged even when no slot is free.
  if (z_is_save_name(name) && s_hooks.save_gate) {
    char reason[160] = "";
    if (!s_hooks.save_gate(host, reason, sizeof reason)) {
      lx_log("save", "%s is damaged and was not read: %s", name, reason);
      return kBad;
    }
  }
  if (free_slot < 0) return kBad;
  uint8_t *bytes = nullptr;
  size_t size = 0;
  if (!read_whole(host, &bytes, &size)) return kBad;
  uint8_t *expanded = nullptr;
  size_t expanded_size = 0;
  const int expansion = z_szdd_expand(bytes, size, &expanded, &expanded_size);
  if (expansion < 0) {
    lx_log("hle", "LZOpenFileA: %s is compressed but damaged; not opened", host);
    free(bytes);
    return kBad;
  }
  // The corrections are checked against the stored bytes; the expanded ones are kept meanwhile.
  stored_file stored{bytes, size, expansion > 0 ? expanded : bytes, expansion > 0 ? expanded_size : size};
  if (s_hooks.correction_wanted && s_hooks.correct && s_hooks.correction_wanted(name)) {
    size_t corrected_size = 0;
    if (uint8_t *corrected = s_hooks.correct(name, bytes, size, expanded_copy, &stored, &corrected_size)) {
      if (stored.expanded != stored.bytes) free(stored.expanded);
      stored.expanded = corrected;
      stored.expanded_size = corrected_size;
    }
  }
  // After an expansion or a correction the stored bytes are a block of their own and no longer
  // needed; otherwise the same block goes on into the slot.
  if (stored.expanded != stored.bytes) free(stored.bytes);
  bytes = stored.expanded;
  size = stored.expanded_size;
  // The hook may have replaced bytes, so the failure path frees whatever block the pointer holds
  // now.
  if (s_hooks.adapt && !s_hooks.adapt(name, host, served, &bytes, &size)) {
    free(bytes);
    return kBad;
  }
  // The slot is filled only after every step has succeeded, so a failed open leaves none in use.
  s_slots[free_slot] = slot{1, bytes, int64_t(size), 0};
  if (args[1]) {
    // The name is cut to 127 characters and a terminator. If the structure cannot be written, the
    // open still succeeds.
    if (uint8_t *of = static_cast<uint8_t *>(gm_ptr_checked(args[1], LZ_OFSTRUCT_SIZE, 1))) {
      memset(of, 0, LZ_OFSTRUCT_SIZE);
      of[0] = LZ_OFSTRUCT_SIZE;
      of[1] = 1;
      snprintf(reinterpret_cast<char *>(of + 8), 128, "%s", name);
    }
  }
  return LZ_HANDLE_BASE + uint32_t(free_slot);
}

uint64_t z_LZClose(const uint32_t *args, void *) {
  if (slot *s = slot_of(args[0])) {
    free(s->data);
    *s = slot{};
  }
  return 0;
}

uint64_t z_LZRead(const uint32_t *args, void *) {
  slot *s = slot_of(args[0]);
  const int32_t count = int32_t(args[2]);
  if (!s || count < 0) return kBad;
  const int64_t left = s->size - s->position;
  if (left <= 0 || count == 0) return 0;
  // With size 100, position 90 and count 32, left is 10 and n is 10; the next read answers 0. Only
  // those n bytes of the target need to be writable.
  const uint32_t n = int64_t(count) < left ? uint32_t(count) : uint32_t(left);
  void *target = gm_ptr_checked(args[1], n, 1);
  if (!target) return kBad;
  memcpy(target, s->data + s->position, n);
  s->position += n;
  return n;
}

uint64_t z_LZSeek(const uint32_t *args, void *) {
  slot *s = slot_of(args[0]);
  const int32_t offset = int32_t(args[1]);
  const uint32_t origin = args[2];
  if (!s || origin > 2) return kBad;
  const int64_t from = origin == 0 ? 0 : origin == 1 ? s->position : s->size;
  // Computed in 64 bits, so it cannot wrap. With size 100 and position 90, origin 1 and offset 20
  // give 110, cut to 100; offset -95 gives -5, which fails and leaves the position alone.
  int64_t target = from + offset;
  if (target < 0) return kBad;
  if (target > s->size) target = s->size;
  s->position = target;
  return uint32_t(target);
}

void hle_lz32_shutdown(void) {
  // Unused slots hold a null pointer, which free accepts.
  for (slot &s : s_slots) {
    free(s.data);
    s = slot{};
  }
}

int lx_lz32_open_count(void) {
  int n = 0;
  // used is 0 or 1, so the sum is the number of open slots.
  for (const slot &s : s_slots) n += s.used;
  return n;
}

}  // extern "C"
