/*
 * Maps texture ids to replacement picture files and hands those pictures out under a per-frame and
 * a total byte limit. dvh_texhw_name records an id with its picture and optional normal map;
 * lookups then turn the id into a 1-based name id, which dvh_texhw_picture loads. All of this
 * shares one table, without locking. dvh_texhw_frame must be called regularly to restart the frame
 * allowance, or loading stalls. A changed generation tells the renderer that the pictures it holds
 * are out of date.
 */
#include "dvh_texhw.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "dvh_alloc.h"
#include "dvh_custom_level.h"

namespace {

constexpr uint32_t kLargestSide = 2048;
constexpr uint32_t kSmallestSide = 64;
constexpr int kKinds = 4;

struct Entry {
  uint32_t id;
  int32_t name;    // 1-based, 0 none
  int32_t normal;  // 1-based, 0 none
};

// One picture file, shared by the ids that use it. failed and loaded are kept per kind, while
// largest_side, the size cap found when memory ran short, applies to all kinds.
struct Name {
  char *path;
  uint8_t failed[kKinds];
  uint8_t loaded[kKinds];
  uint32_t largest_side;
};

struct Table {
  Entry *entries;
  int32_t entry_count;
  int32_t entry_capacity;
  int32_t sorted;
  Name *names;
  int32_t name_count;
  int32_t logged;
  int32_t normal_count;
  int32_t may_reset;
  uint64_t resident;
  uint64_t frame_bytes;
};

Table t;
uint32_t g_generation;
dvh_texhw_log_fn g_log;

void message(const char *text, const char *path) {
  if (!g_log || t.logged >= DVH_TEXHW_MAX_MESSAGES) return;
  char line[1200];
  // Counted before the text is built, so the last message allowed is the one that carries the
  // notice.
  ++t.logged;
  snprintf(line, sizeof line, "%s%s%s", text, path,
           t.logged == DVH_TEXHW_MAX_MESSAGES ? " (later ones are not logged)" : "");
  g_log(line);
}

// The 1-based id of a picture path, added when new; 0 when the table is full or memory is out.
int32_t name_of(const char *path) {
  for (int32_t i = 0; i < t.name_count; ++i)
    if (strcmp(t.names[i].path, path) == 0) return i + 1;
  if (t.name_count >= DVH_TEXHW_MAX_NAMES) return 0;
  if (!t.names) {
    // Allocated once at full size, so the array never moves and references to its entries stay
    // good until the reset.
    t.names = static_cast<Name *>(dvh_alloc_zero(DVH_TEXHW_MAX_NAMES, sizeof(Name)));
    if (!t.names) return 0;
  }
  const size_t length = strlen(path);
  char *copy = static_cast<char *>(dvh_alloc(length + 1, 1));
  if (!copy) return 0;
  memcpy(copy, path, length + 1);
  Name &n = t.names[t.name_count];
  n = Name{};
  n.path = copy;
  n.largest_side = kLargestSide;
  return ++t.name_count;
}

bool grow() {
  if (t.entry_count < t.entry_capacity) return true;
  const int64_t capacity = t.entry_capacity ? int64_t(t.entry_capacity) * 2 : 256;
  if (capacity > DVH_TEXHW_MAX_ENTRIES) return false;
  Entry *grown = static_cast<Entry *>(dvh_alloc_again(t.entries, uint64_t(capacity), sizeof(Entry)));
  if (!grown) return false;
  t.entries = grown;
  t.entry_capacity = int32_t(capacity);
  return true;
}

const Entry *lookup(uint32_t id) {
  if (t.entry_count == 0) return nullptr;
  // Adding an entry only clears the sorted flag; the sort waits for the next lookup, so a run of
  // additions costs one sort.
  if (!t.sorted) {
    std::sort(t.entries, t.entries + t.entry_count,
              [](const Entry &a, const Entry &b) { return a.id < b.id; });
    t.sorted = 1;
  }
  const Entry *begin = t.entries, *end = t.entries + t.entry_count;
  const Entry *at = std::lower_bound(begin, end, id, [](const Entry &e, uint32_t v) { return e.id < v; });
  return at != end && at->id == id ? at : nullptr;
}

// Every loaded picture is forgotten: the renderer drops what it made and asks again.
void reset_budget() {
  for (int32_t i = 0; i < t.name_count; ++i) {
    memset(t.names[i].loaded, 0, sizeof t.names[i].loaded);
    t.names[i].largest_side = kLargestSide;
  }
  ++g_generation;
  t.resident = 0;
  // Only a newly named texture allows another reset. Without this, pictures that together exceed
  // the budget would keep pushing each other out.
  t.may_reset = 0;
}

}  // namespace

extern "C" {

void dvh_texhw_name(uint32_t id, const dvh_groff_texture *texture) {
  if (!texture || !dvh_custom_level_requires(2)) return;
  // Has the table emptied when the level ends.
  dvh_custom_level_on_end(dvh_texhw_reset);
  char path[1024];
  if (!dvh_custom_level_texhw(texture->name, "", path, sizeof path)) return;
  const int32_t name = name_of(path);
  if (!name || !grow()) return;
  int32_t normal = 0;
  char normal_path[1024];
  if (dvh_custom_level_texhw(texture->name, ".norm", normal_path, sizeof normal_path))
    normal = name_of(normal_path);
  t.entries[t.entry_count++] = Entry{id, name, normal};
  if (normal) ++t.normal_count;
  t.sorted = 0;
  t.may_reset = 1;
}

int32_t dvh_texhw_find(uint32_t id) {
  const Entry *e = lookup(id);
  return e ? e->name : 0;
}

int32_t dvh_texhw_normal(uint32_t id) {
  const Entry *e = lookup(id);
  return e ? e->normal : 0;
}

int dvh_texhw_active(void) {
  return t.entry_count > 0;
}

int dvh_texhw_normals(void) {
  return t.normal_count > 0;
}

// Returns 1 with a picture the caller then owns, 0 when there is none, and -1 when this frame's
// allowance is used up and the call should be repeated later.
int dvh_texhw_picture(int32_t name_id, int kind, dvh_picture *picture) {
  if (!picture) return 0;
  *picture = dvh_picture{};
  if (name_id < 1 || name_id > t.name_count || kind < 0 || kind >= kKinds) return 0;
  Name &n = t.names[name_id - 1];
  if (n.failed[kind]) return 0;
  // Checked before loading, so a frame can pass the limit by at most its last picture.
  if (t.frame_bytes >= DVH_TEXHW_FRAME_BYTES) return -1;
  if (!dvh_picture_load(n.path, picture)) {
    message("texhw: the picture cannot be read and the level's own texture stays: ", n.path);
    // An unreadable file fails for every kind, whereas lack of room further down marks only the
    // kind asked for.
    memset(n.failed, 1, sizeof n.failed);
    return 0;
  }
  if (kind == DVH_TEXHW_OPAQUE) {
    // Sets the fourth byte of each pixel, its alpha, to full.
    for (uint64_t at = 3; at < picture->bytes; at += 4) picture->pixels[at] = 255;
    picture->has_alpha = 0;
  }
  t.frame_bytes += picture->bytes;
  if (dvh_picture_complete(picture, kind == DVH_TEXHW_BINARY)) {
    // A picture loaded before is already in the resident total, so it is only cut to the
    // remembered size and not counted again.
    if (n.loaded[kind]) {
      dvh_picture_limit(picture, n.largest_side);
    } else {
      if (t.resident + picture->bytes > DVH_TEXHW_BUDGET && t.resident != 0 && t.may_reset) reset_budget();
      // Halves the cap until the picture fits or the cap is 64: from 2048 that is at most five
      // steps. The cap stays with the name, so later loads come out no larger.
      while (n.largest_side > kSmallestSide && t.resident + picture->bytes > DVH_TEXHW_BUDGET) {
        n.largest_side /= 2;
        dvh_picture_limit(picture, n.largest_side);
      }
      dvh_picture_limit(picture, n.largest_side);
    }
  }
  if (!n.loaded[kind]) {
    if (t.resident + picture->bytes > DVH_TEXHW_BUDGET) {
      message("texhw: no room is left for ", n.path);
      n.failed[kind] = 1;
      dvh_picture_free(picture);
      return 0;
    }
    t.resident += picture->bytes;
  }
  n.loaded[kind] = 1;
  return 1;
}

void dvh_texhw_frame(void) {
  t.frame_bytes = 0;
}

uint32_t dvh_texhw_generation(void) {
  return g_generation;
}

void dvh_texhw_reset(void) {
  for (int32_t i = 0; i < t.name_count; ++i) free(t.names[i].path);
  free(t.names);
  free(t.entries);
  // The generation and the log function live outside the table and so survive; the raised
  // generation makes name ids handed out earlier stale.
  t = Table{};
  ++g_generation;
}

void dvh_texhw_set_log(dvh_texhw_log_fn log) {
  g_log = log;
}

void dvh_texhw_counts(dvh_texhw_counts_t *counts) {
  if (!counts) return;
  *counts =
      dvh_texhw_counts_t{t.entry_count, t.name_count, t.normal_count, t.logged, t.resident, t.frame_bytes};
}

}  // extern "C"
