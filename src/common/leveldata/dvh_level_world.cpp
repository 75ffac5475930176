/*
 * Checks worlds and prepares them for play along two separate paths. The checked read works on
 * locals alone and reports the first broken limit, while preparation may edit the caller's world
 * bytes and writes its outcome into the global g_state. Preparation opens the world, looks for a
 * texture set in the package and then in the installed game, registers the textures and repairs
 * world and set when curved bump maps are missing. A repaired set waits in g_state until the take
 * call matches its name. Preparation must therefore come before the take and needs calls, and
 * g_state has no lock.
 */
#include "dvh_level_world.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "dvh_alloc.h"
#include "dvh_custom_level.h"
#include "dvh_custom_level_internal.h"
#include "dvh_groff.h"
#include "dvh_hash.h"
#include "dvh_szdd.h"
#include "dvh_texhw.h"
#include "dvh_texture_set.h"

namespace {

using dvh_custom_level_internal::base_name_of;

using dvh_custom_level_internal::read_whole;

// set_copy is non-null only after a successful preparation that hid textures, until it is taken or
// forgotten. The record outlives the handover.
struct State {
  dvh_level_world_t record;
  uint8_t *set_copy;  // owned, handed over once
  size_t set_size;
};

State g_state;

// The whole host file under the world limit, as stored.
uint8_t *read_stored(const char *path, size_t *size) {
  *size = 0;
  return path ? reinterpret_cast<uint8_t *>(read_whole(path, DVH_LEVEL_WORLD_MAX_BYTES, size)) : nullptr;
}

// A world file's bytes, expanded when SZDD; null when unreadable or the expansion fails.
uint8_t *load(const char *path, size_t *size) {
  uint8_t *bytes = read_stored(path, size);
  // Uncompressed bytes go back as the very block that was read, so in both cases the caller frees
  // exactly one block.
  if (!bytes || !dvh_szdd_is(bytes, *size)) {
    if (!bytes) *size = 0;
    return bytes;
  }
  size_t expanded_size = 0;
  uint8_t *expanded = dvh_szdd_expand(bytes, *size, &expanded_size);
  free(bytes);
  *size = expanded ? expanded_size : 0;
  return expanded;
}

void copy_text(char *out, size_t size, const char *text) {
  // Size 0 writes nothing, so a caller without a buffer can pass null; longer text is cut and
  // still terminated.
  if (size) snprintf(out, size, "%s", text);
}

// Every texture of the world (with the set, or none) registered for replacement pictures.
bool register_textures(const dvh_groff *world, const dvh_texture_set *set, dvh_groff_texture_list *list) {
  if (!dvh_groff_textures(world, set, list)) return false;
  // Callers free the list right after using it, so the item pointer is good only during this call.
  for (uint32_t i = 0; i < list->count; ++i) dvh_texhw_name(list->items[i].hash, &list->items[i]);
  return true;
}

// Steps 4 to 7 with the set found: the texture list, the registration and the repairs.
void prepare_with_set(dvh_level_world_t &r, const dvh_groff *world, uint8_t *bytes, uint8_t *set_bytes,
                      size_t set_size, dvh_texture_set *set) {
  dvh_groff *game_world = nullptr;
  uint8_t *game_bytes = nullptr;
  if (r.game_set) {
    // A set of the installed game was made for the game's own world of that name: its curved
    // bump maps are keyed by that world's geometry.
    char host[1024];
    size_t game_size = 0;
    if (dvh_custom_level_game_file(r.world, host, sizeof host)) game_bytes = load(host, &game_size);
    if (game_bytes) game_world = dvh_groff_open(r.world, game_bytes, game_size, nullptr, 0);
    // game_world is still null when the game's file is absent, unreadable or does not open. The
    // call is made even so, and its result alone decides the failure.
    if (!dvh_texture_set_borrow(set, game_world)) r.failed = 1;
  }
  dvh_groff_texture_list list{};
  if (!r.failed && register_textures(world, set, &list)) {
    r.textures = list.count;
    r.curved = list.curved;
    r.curved_missing = list.curved_missing;
    // With 40 textures of which 3 have in_set 0, not_in_set becomes 3 and the report line prints
    // 37 of 40.
    for (uint32_t i = 0; i < list.count; ++i) r.not_in_set += list.items[i].in_set ? 0 : 1;
    dvh_groff_textures_free(&list);
    if (r.curved_missing) {
      if (!dvh_groff_hide_unusable(world, set, set_bytes, &r.hidden)) r.failed = 1;
      r.lit_flat = dvh_groff_flatten_curved(world, set, bytes);
      if (r.hidden && !r.failed) {
        // set_bytes is freed when preparation ends, so the altered set needs its own block. The
        // copy must follow the hide call to carry its edits; with nothing hidden there is no copy
        // and the take call returns null.
        g_state.set_copy = static_cast<uint8_t *>(dvh_alloc(set_size, 1));
        if (g_state.set_copy) {
          memcpy(g_state.set_copy, set_bytes, set_size);
          g_state.set_size = set_size;
        } else {
          r.failed = 1;
        }
      }
    }
  } else {
    r.failed = 1;
  }
  // The world was opened over game_bytes, so it is closed before they are freed, and only after
  // the last use of the set.
  dvh_groff_close(game_world);
  free(game_bytes);
}

}  // namespace

extern "C" {

// "ab.c.lvl" has its last dot at 4, so the result is "ab.c-130.pid"; ".lvl" has an empty stem and
// gives 0.
int dvh_level_world_set_name(const char *path, char *out, size_t size) {
  if (!path || !out) return 0;
  const char *base = base_name_of(path);
  const char *dot = strrchr(base, '.');
  const size_t stem = dot ? size_t(dot - base) : strlen(base);
  if (stem == 0) return 0;
  const int n = snprintf(out, size, "%.*s-130.pid", int(stem), base);
  // snprintf counts without the terminator: a 12-character name fails with size 12 and passes with
  // 13. On failure out may hold a cut name.
  return n > 0 && size_t(n) < size;
}

uint8_t *dvh_level_world_load(const char *path, size_t *size) {
  size_t got = 0;
  uint8_t *bytes = load(path, &got);
  if (size) *size = got;
  return bytes;
}

// Hashes the bytes without expanding them, so a compressed and a plain copy of one world give
// different values. Returning seed lets a chain over several files skip an unreadable one.
uint32_t dvh_level_world_file_hash(const char *path, uint32_t seed) {
  size_t size = 0;
  uint8_t *bytes = read_stored(path, &size);
  if (!bytes) return seed;
  const uint32_t hash = dvh_crc32(seed, bytes, size);
  free(bytes);
  return hash;
}

// Returning 1 with an error text means the world was readable but breaks a limit, so callers must
// look at both.
int dvh_level_world_read(const char *path, char *terrain, size_t terrain_size, char *error,
                         size_t error_size) {
  copy_text(terrain, terrain_size, "");
  copy_text(error, error_size, "");
  size_t size = 0;
  uint8_t *bytes = load(path, &size);
  if (!bytes) {
    copy_text(error, error_size, "it cannot be read");
    return 0;
  }
  char reason[128] = "";
  dvh_groff *world = path ? dvh_groff_open(base_name_of(path), bytes, size, reason, sizeof reason) : nullptr;
  if (!world) {
    copy_text(error, error_size, reason);
    free(bytes);
    return 0;
  }
  dvh_groff_report_t *report = static_cast<dvh_groff_report_t *>(dvh_alloc_zero(1, sizeof *report));
  if (!report || !dvh_groff_describe(world, report)) {
    copy_text(error, error_size, "out of memory");
    free(report);
    dvh_groff_close(world);
    free(bytes);
    return 0;
  }
  if (report->terrain_file[0] && terrain_size)
    snprintf(terrain, terrain_size, "%s.wtd", report->terrain_file);
  dvh_groff_fault_t fault{};
  bool faulty = report->fault_count > 0;
  if (faulty) fault = report->faults[0];
  char set_name[260], set_host[1024];
  // The set is checked only when the world itself has no fault, and only if the package holds it.
  // The length test keeps the memcpy below inside fault.subject, terminator included.
  if (!faulty && dvh_level_world_set_name(path, set_name, sizeof set_name) &&
      strlen(set_name) < sizeof fault.subject && dvh_custom_level_find(set_name, set_host, sizeof set_host)) {
    size_t set_size = 0;
    uint8_t *set_bytes = read_stored(set_host, &set_size);
    if (dvh_texture_set *set = set_bytes ? dvh_texture_set_open(set_bytes, set_size) : nullptr) {
      if (dvh_texture_set_fault(set, &fault)) {
        faulty = true;
        memcpy(fault.subject, set_name, strlen(set_name) + 1);
      }
      dvh_texture_set_close(set);
    }
    free(set_bytes);
  }
  if (faulty && error_size)
    snprintf(error, error_size, "%s %s, %u where %u fit", fault.code, fault.subject, fault.value,
             fault.limit);
  free(report);
  dvh_groff_close(world);
  free(bytes);
  return 1;
}

int dvh_level_world_prepare(const char *path, uint8_t *bytes, size_t size, dvh_level_world_t *record) {
  // Frees an untaken set and empties the record, which the later tests for empty strings rely on.
  dvh_level_world_forget();
  dvh_custom_level_on_end(dvh_level_world_forget);
  dvh_level_world_t &r = g_state.record;
  snprintf(r.world, sizeof r.world, "%s", path ? base_name_of(path) : "");
  dvh_groff *world = dvh_groff_open(r.world, bytes, size, r.error, sizeof r.error);
  dvh_groff_report_t *report = nullptr;
  if (!world) {
    r.failed = 1;
  } else {
    report = static_cast<dvh_groff_report_t *>(dvh_alloc_zero(1, sizeof *report));
    // A failure here does not return: a set is still looked up and named, but prepare_with_set
    // then skips registration and repairs.
    if (!report || !dvh_groff_describe(world, report)) r.failed = 1;
    if (report && report->terrain_file[0])
      snprintf(r.terrain, sizeof r.terrain, "%s.wtd", report->terrain_file);
  }
  free(report);
  bool with_set = false;
  char set_name[260], host[1024];
  if (world && dvh_level_world_set_name(path, set_name, sizeof set_name)) {
    int from_game = 0;
    bool found = dvh_custom_level_find(set_name, host, sizeof host);
    if (!found) {
      from_game = dvh_custom_level_game_file(set_name, host, sizeof host);
      found = from_game != 0;
    }
    size_t set_size = 0;
    uint8_t *set_bytes = found ? read_stored(host, &set_size) : nullptr;
    if (dvh_texture_set *set = set_bytes ? dvh_texture_set_open(set_bytes, set_size) : nullptr) {
      // Set only once the set has opened. One that is found but unreadable leaves r.set empty and
      // is treated like no set.
      with_set = true;
      snprintf(r.set, sizeof r.set, "%s", set_name);
      r.game_set = from_game;
      prepare_with_set(r, world, bytes, set_bytes, set_size, set);
      dvh_texture_set_close(set);
    }
    free(set_bytes);
  }
  if (world && !with_set && dvh_custom_level_requires(2)) {
    dvh_groff_texture_list list{};
    if (register_textures(world, nullptr, &list)) dvh_groff_textures_free(&list);
  }
  dvh_groff_close(world);
  // dvh_level_world_line tests the error text and not the failed flag, so every failure must leave
  // some text.
  if ((!world || r.failed) && !r.error[0]) snprintf(r.error, sizeof r.error, "out of memory");
  if (!world) r.failed = 1;
  if (record) *record = r;
  return r.failed ? 0 : 1;
}

int dvh_level_world_line(const dvh_level_world_t *r, int n, char *text, size_t size) {
  if (!r || !text || n < 0) return 0;
  if (r->error[0]) return n == 0 ? (snprintf(text, size, "%s: %s", r->world, r->error), 1) : 0;
  if (!r->set[0]) return n == 0 ? (snprintf(text, size, "%s: no texture set", r->world), 1) : 0;
  if (n == 0) {
    snprintf(text, size, "%s: %u of its %u textures are in the texture set %s, %s", r->world,
             r->textures - r->not_in_set, r->textures, r->set,
             r->game_set ? "the installed game's" : "the package's own");
    return 1;
  }
  if (n == 1 && r->curved_missing) {
    snprintf(text, size,
             "%u of its %u polygons with a curved bump map have none in that set, which was made for another "
             "build of the world: %u are lit flat, %u textures without a picture of their own are read as "
             "missing ones",
             r->curved_missing, r->curved, r->lit_flat, r->hidden);
    return 1;
  }
  return 0;
}

// Leaves g_state alone, so opening a game world does not disturb the prepared one.
void dvh_level_world_original(const char *path) {
  if (!path || !dvh_custom_level_requires(2)) return;
  size_t size = 0;
  uint8_t *bytes = load(path, &size);
  if (!bytes) return;
  if (dvh_groff *world = dvh_groff_open(base_name_of(path), bytes, size, nullptr, 0)) {
    dvh_groff_texture_list list{};
    if (register_textures(world, nullptr, &list)) dvh_groff_textures_free(&list);
    dvh_groff_close(world);
  }
  free(bytes);
}

// A name that does not match leaves the copy waiting. Clearing the pointer passes ownership to the
// caller, so a second call returns null and forgetting cannot free the block again.
uint8_t *dvh_level_world_take_set(const char *path, size_t *size) {
  if (size) *size = 0;
  if (!path || !g_state.set_copy || strcasecmp(base_name_of(path), g_state.record.set) != 0) return nullptr;
  uint8_t *block = g_state.set_copy;
  if (size) *size = g_state.set_size;
  g_state.set_copy = nullptr;
  g_state.set_size = 0;
  return block;
}

int dvh_level_world_needs(const char *path) {
  // Without the test for an empty terrain name, a path with an empty base name would match a world
  // that has no terrain.
  return path && g_state.record.terrain[0] && strcasecmp(base_name_of(path), g_state.record.terrain) == 0;
}

void dvh_level_world_forget(void) {
  // Must come before the reset, which would otherwise lose the only pointer to the block.
  free(g_state.set_copy);
  g_state = State{};
}

}  // extern "C"
