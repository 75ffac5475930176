// Folder listings behind FindFirstFileA / FindNextFileA / FindClose and the C runtime's
// _findfirst / _findnext / _findclose: one sorted list of matching names per find handle.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "dvh_vpath.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "kernel32_internal.h"
#include "lx_log.h"
#include "lx_paths.h"

namespace {

// Expands a guest wildcard pattern into a sorted snapshot of names when a search opens, then hands
// out one entry per call. find_open splits the pattern, collects matches through a callback, and
// stores the list in a handle-table record that owns the names from then on. next_entry advances
// the record's cursor and examines the file at that moment, so names date from the open while
// sizes and times are current. The Win32 and C runtime entry points share both steps and differ in
// record layout and in how they report failure.
constexpr uint32_t kFindDataSize = 320;
// Both sizes end in a fixed name field: 44 + 260 + 14 bytes padded to 320 for the Win32 record, 20
// + 260 = 280 for this one.
constexpr uint32_t kFinddataTSize = 280;
// The 100-nanosecond ticks between 1601, where FILETIME counts from, and 1970.
constexpr uint64_t kEpochFiletime = 116444736000000000ull;

// Folds ASCII letters only, whatever the locale; bytes above 127 must match exactly.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// Walks both strings together and recurses at a star. For "S*.SAV" and "SLOT1.SAV" the S matches,
// then the star tries "LOT1.SAV", "OT1.SAV" and so on until ".SAV" fits.
int match_here(const char *pattern, const char *name) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      while (pattern[1] == '*') ++pattern;
      // A closing star also takes an empty remainder, which the loop below would not try. There
      // the next pattern character is a literal or '?', and neither can match nothing.
      if (!pattern[1]) return 1;
      for (const char *rest = name; *rest; ++rest)
        if (match_here(pattern + 1, rest)) return 1;
      return 0;
    }
    // The name ended first, so '?' stands for exactly one character: "A?" does not take "A".
    if (!*name) return 0;
    if (*pattern != '?' && lower(*pattern) != lower(*name)) return 0;
  }
  return *name == 0;
}

// State passed through the user pointer of dvh_fs_list. The first count entries of names are owned
// copies; failed stays set once an allocation fails.
struct listing {
  const char *pattern;
  char **names;
  int32_t count;
  int32_t capacity;
  int failed;
};

// The callback returns nothing, so running out of memory is noted in failed, later names are
// skipped, and find_open reports it.
void collect(const char *name, int, void *user) {
  listing *l = static_cast<listing *>(user);
  if (l->failed || !hle_find_match(l->pattern, name)) return;
  if (l->count == l->capacity) {
    const int32_t capacity = l->capacity ? l->capacity * 2 : 16;
    // The result goes to a separate pointer because a failed realloc leaves the old block valid,
    // and free_names still needs it.
    char **grown = static_cast<char **>(realloc(l->names, sizeof(char *) * size_t(capacity)));
    if (!grown) {
      l->failed = 1;
      return;
    }
    l->names = grown;
    l->capacity = capacity;
  }
  char *copy = strdup(name);
  if (!copy) {
    l->failed = 1;
    return;
  }
  l->names[l->count++] = copy;
}

void free_names(char **names, int32_t count) {
  for (int32_t i = 0; i < count; ++i) free(names[i]);
  free(names);
}

uint64_t fail(uint32_t error, uint32_t value) {
  hle_set_last_error(error);
  return value;
}

// Opens a find list; its handle, or 0 with the last error set.
uint32_t find_open(uint32_t pattern_va) {
  const char *pattern = k_guest_text(pattern_va);
  dvh_vpath *vpath = hle_vpath();
  if (!pattern || !vpath) return uint32_t(fail(K_ERROR_INVALID_PARAMETER, 0));
  const char *slash = nullptr;
  for (const char *p = pattern; *p; ++p)
    if (*p == '\\' || *p == '/') slash = p;
  char folder[1024];
  const char *name_part = pattern;
  if (slash) {
    // The folder keeps its separator: "saves\*.sav" gives "saves\" and "*.sav", and a pattern in
    // the root keeps "\" instead of an empty folder.
    const size_t length = size_t(slash - pattern) + 1;
    if (length > 1023) return uint32_t(fail(K_ERROR_INVALID_PARAMETER, 0));
    memcpy(folder, pattern, length);
    folder[length] = 0;
    name_part = slash + 1;
  } else {
    snprintf(folder, sizeof folder, ".");
  }
  char host[1024];
  if (dvh_vpath_resolve(vpath, folder, 0, host, sizeof host) != DVH_VPATH_OK)
    return uint32_t(fail(K_ERROR_PATH_NOT_FOUND, 0));
  listing l{name_part, nullptr, 0, 0, 0};
  if (!dvh_fs_list(host, collect, &l)) {
    free_names(l.names, l.count);
    return uint32_t(fail(K_ERROR_PATH_NOT_FOUND, 0));
  }
  if (l.failed) {
    free_names(l.names, l.count);
    return uint32_t(fail(K_ERROR_NOT_ENOUGH_MEMORY, 0));
  }
  // Save searches, in any letter case, pass each name through the save_listed hook so that refused
  // files stay hidden from the guest. With no hook set, every name whose path fits is kept.
  if (strcasecmp(name_part, "SAVEGAME.*") == 0) {
    if (l.count == 0) return uint32_t(fail(K_ERROR_FILE_NOT_FOUND, 0));
    int32_t kept = 0;
    for (int32_t i = 0; i < l.count; ++i) {
      char joined[1024], reason[160] = "";
      const int fits = snprintf(joined, sizeof joined, "%s/%s", host, l.names[i]) < int(sizeof joined);
      const auto listed = k_hooks().save_listed;
      if (fits && (!listed || listed(joined, reason, sizeof reason))) {
        // Compacts in place. kept never passes i, so no unread entry is overwritten: with the
        // second of three names refused, the third moves to index 1 and count becomes 2.
        l.names[kept++] = l.names[i];
        continue;
      }
      lx_log("save", "%s is not listed: %s", l.names[i], fits ? reason : "the path is too long");
      free(l.names[i]);
    }
    l.count = kept;
  }
  // The filter can empty a list that had matches, leaving just the pointer array to free.
  if (l.count == 0) {
    free(l.names);
    return uint32_t(fail(K_ERROR_FILE_NOT_FOUND, 0));
  }
  std::sort(l.names, l.names + l.count, [](const char *a, const char *b) { return strcasecmp(a, b) < 0; });
  k_handle record;
  record.kind = HLE_HANDLE_FIND;
  record.names = l.names;
  record.count = l.count;
  snprintf(record.folder, sizeof record.folder, "%s", host);
  const uint32_t handle = k_slot_add(record);
  if (!handle) {
    // A full table has not taken the record, so the names still belong to this function.
    free_names(l.names, l.count);
    return uint32_t(fail(K_ERROR_NOT_ENOUGH_MEMORY, 0));
  }
  return handle;
}

// What one entry tells about itself; attributes 1 and the 1970 times when it cannot be examined.
struct entry_facts {
  uint32_t attributes;
  uint64_t size;
  int64_t ctime, atime, mtime;
};

entry_facts examine(const char *folder, const char *name) {
  char joined[2100];
  snprintf(joined, sizeof joined, "%s/%s", folder, name);
  struct stat st;
  if (stat(joined, &st) != 0) return entry_facts{1, 0, 0, 0, 0};
  // Judged by the owner's write bit alone, not by whether this process could write.
  const uint32_t readonly = (st.st_mode & S_IWUSR) ? 0 : 1;
  // A folder is 0x10, or 0x11 when read-only. The normal attribute 0x80 is valid only on its own,
  // so it is used when no other applies.
  const uint32_t attributes = S_ISDIR(st.st_mode) ? 0x10 | readonly : readonly ? 0x01 : 0x80;
  return entry_facts{attributes, uint64_t(st.st_size), st.st_ctim.tv_sec, st.st_atim.tv_sec,
                     st.st_mtim.tv_sec};
}

// memcpy lets the fields sit at unaligned offsets, such as the 64-bit times at 4, 12 and 20.
void put32(uint8_t *p, uint32_t v) {
  memcpy(p, &v, 4);
}
void put64(uint8_t *p, uint64_t v) {
  memcpy(p, &v, 8);
}
// One second after the 1970 epoch gives 116444736010000000.
uint64_t filetime(int64_t seconds) {
  return uint64_t(seconds * 10000000ll) + kEpochFiletime;
}

// Takes the name at the cursor into a WIN32_FIND_DATAA (win32) or _finddata_t; 0 when the
// list is exhausted (error 18) or the destination is not writable (error 87).
int next_entry(k_handle *h, uint32_t destination, int win32) {
  if (h->cursor >= h->count) {
    hle_set_last_error(K_ERROR_NO_MORE_FILES);
    return 0;
  }
  const char *name = h->names[h->cursor++];
  uint8_t *out =
      static_cast<uint8_t *>(gm_ptr_checked(destination, win32 ? kFindDataSize : kFinddataTSize, 1));
  if (!out) {
    hle_set_last_error(K_ERROR_INVALID_PARAMETER);
    return 0;
  }
  const entry_facts f = examine(h->folder, name);
  // At most 259 bytes, so the zeroed 260-byte name field keeps its terminator.
  const size_t length = std::min<size_t>(strlen(name), 259);
  if (win32) {
    memset(out, 0, kFindDataSize);
    put32(out, f.attributes);
    put64(out + 4, filetime(f.ctime));
    put64(out + 12, filetime(f.atime));
    put64(out + 20, filetime(f.mtime));
    // The high half of the size comes first in this record: 0x100000005 is stored as 1, then 5.
    put32(out + 28, uint32_t(f.size >> 32));
    put32(out + 32, uint32_t(f.size));
    memcpy(out + 44, name, length);
  } else {
    memset(out, 0, kFinddataTSize);
    put32(out, f.attributes);
    put32(out + 4, uint32_t(f.ctime));
    put32(out + 8, uint32_t(f.atime));
    put32(out + 12, uint32_t(f.mtime));
    put32(out + 16, uint32_t(f.size));
    memcpy(out + 20, name, length);
  }
  return 1;
}

}  // namespace

extern "C" {

int hle_find_match(const char *pattern, const char *name) {
  if (!pattern || !name) return 0;
  if (match_here(pattern, name)) return 1;
  // As on Windows, a trailing ".*" also takes a name without an extension ("*.*" is every name).
  const size_t length = strlen(pattern);
  // Reached after the full pattern has failed. "SAVE*.*" does not match "SAVEGAME" directly, but
  // the shortened "SAVE*" does.
  if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*' && !strchr(name, '.')) {
    char shorter[1024];
    if (length - 2 >= sizeof shorter) return 0;
    memcpy(shorter, pattern, length - 2);
    shorter[length - 2] = 0;
    return match_here(shorter, name);
  }
  return 0;
}

uint64_t k_FindFirstFileA(const uint32_t *args, void *) {
  K_TRACE("FindFirstFileA pattern \"%s\", data %#x", k_guest_text(args[0]) ? k_guest_text(args[0]) : "?",
          args[1]);
  const uint32_t handle = find_open(args[0]);
  if (!handle) return 0xFFFFFFFFu;
  // find_open never returns a handle for an empty list, so the cursor starts on an existing entry.
  next_entry(k_slot(handle, HLE_HANDLE_FIND), args[1], 1);
  return handle;
}

uint64_t k_FindNextFileA(const uint32_t *args, void *) {
  k_handle *h = k_slot(args[0], HLE_HANDLE_FIND);
  if (!h) return fail(K_ERROR_INVALID_HANDLE, 0);
  return next_entry(h, args[1], 1);
}

uint64_t k_FindClose(const uint32_t *args, void *) {
  // The kind is passed so that a file or thread handle is refused here; k_slot_close tests it
  // again under the table lock.
  if (!k_slot(args[0], HLE_HANDLE_FIND) || !k_slot_close(args[0], HLE_HANDLE_FIND))
    return fail(K_ERROR_INVALID_HANDLE, 0);
  return 1;
}

uint64_t io__findfirst(const uint32_t *args, void *) {
  const uint32_t handle = find_open(args[0]);
  if (!handle) return 0xFFFFFFFFu;
  next_entry(k_slot(handle, HLE_HANDLE_FIND), args[1], 0);
  return handle;
}

uint64_t io__findnext(const uint32_t *args, void *) {
  k_handle *h = k_slot(args[0], HLE_HANDLE_FIND);
  if (!h) return 0xFFFFFFFFu;
  // _findnext reports through its result only.
  const uint32_t kept = hle_last_error();
  const int ok = next_entry(h, args[1], 0);
  hle_set_last_error(kept);
  return ok ? 0 : 0xFFFFFFFFu;
}

uint64_t io__findclose(const uint32_t *args, void *) {
  if (!k_slot(args[0], HLE_HANDLE_FIND) || !k_slot_close(args[0], HLE_HANDLE_FIND)) return 0xFFFFFFFFu;
  return 0;
}

}  // extern "C"
