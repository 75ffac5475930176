/*
 * Applies data corrections to known level and world files, and hooks one game function to steer a
 * flag it receives. A file is looked up by name in the row tables; its size and SHA-256 must match
 * the row, and the words to be replaced must hold their expected values. Changes go into a
 * separate buffer, never the caller's bytes, and a mismatch returns null. The switch set by
 * patch117_configure governs patch117_file_wanted and the hook, but patch117_level_bytes does not
 * consult it, so callers ask patch117_file_wanted first.
 */
#include "patch117.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "dvh_edition.h"
#include "dvh_hash.h"
#include "dvh_time.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "lx_contract.h"
#include "lx_log.h"

namespace {

constexpr const char *kChannel = "patch117";
constexpr uint32_t kMagic = 0x0ACEBABEu;
constexpr uint32_t kDedupeMs = 5000;
constexpr const char *kTerrainSection = "7CB6A2D";
constexpr uint32_t kTerrainSize = 72;
constexpr uint32_t kTerrainBefore[2] = {0x41000000u, 0x41A00000u};  // 8 and 20
constexpr uint32_t kTerrainAfter[2] = {0x41200000u, 0x42480000u};   // 10 and 50

// No retail digest is known here, and a row may not apply without its own: the tables are empty.
const patch117_level_t *g_levels;
uint32_t g_level_count;
const patch117_world_t *g_worlds;
uint32_t g_world_count;

int32_t g_on;
// Row and time of the last successful level correction, used only to keep repeated log lines down.
const patch117_level_t *g_last_level;
uint32_t g_last_time;
// The flag of the add-child call now running, and how many such calls are nested.
uint32_t g_flag;
uint32_t g_depth;
lx_native_fn g_add_child;

// Cuts after the last slash, backslash or colon, so "d:maps\a.bin" gives "a.bin"; a path without
// any of them comes back whole.
const char *file_name(const char *path) {
  const char *part = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == ':' || *p == '\\') part = p + 1;
  return part;
}

// Case is ignored and the first matching row wins.
template <typename Row>
const Row *row_of(const Row *rows, uint32_t count, const char *path) {
  if (!path) return nullptr;
  const char *name = file_name(path);
  for (uint32_t i = 0; i < count; ++i)
    if (strcasecmp(rows[i].file, name) == 0) return &rows[i];
  return nullptr;
}

// The cheap size test spares hashing files that cannot match. The digest comparison is
// case-sensitive, so a row must use the letter case dvh_sha256_buffer_hex writes.
bool retail(const uint8_t *bytes, size_t size, uint32_t expected_size, const char *digest) {
  if (!bytes || size != expected_size || !digest) return false;
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(bytes, size, hex);
  return strcmp(hex, digest) == 0;
}

// `ok` is only ever cleared, so a caller can make several reads and test once. The 64-bit position
// keeps sums of 32-bit file values from wrapping past the bounds test.
uint32_t get32(const uint8_t *b, size_t size, uint64_t at, bool *ok) {
  if (at + 4 > size) {
    *ok = false;
    return 0;
  }
  uint32_t v;
  memcpy(&v, b + at, 4);
  return v;
}

// The data of the named section in the file's own layout: its offset and size, or false.
bool find_section(const uint8_t *b, size_t size, const char *name, uint32_t *offset, uint32_t *length) {
  bool ok = true;
  if (get32(b, size, 0, &ok) != kMagic || !ok) return false;
  const uint32_t sections = get32(b, size, 8, &ok), names = get32(b, size, 12, &ok);
  uint64_t at = get32(b, size, 20, &ok);
  if (!ok) return false;
  // The terminator is part of the comparison, so a name that merely starts with the wanted one
  // does not match.
  const size_t wanted = strlen(name) + 1;
  bool found = false;
  uint32_t id = 0;
  for (uint32_t i = 0; i < names && !found; ++i) {
    // A name record is 12 bytes, with the id at 0 and the name's length at 4, followed by the name
    // itself; the next record starts right after it.
    const uint32_t name_id = get32(b, size, at, &ok), name_length = get32(b, size, at + 4, &ok);
    if (!ok || at + 12 + uint64_t(name_length) > size) return false;
    if (name_length == wanted && memcmp(b + at + 12, name, wanted) == 0) {
      found = true;
      id = name_id;
    }
    at += 12 + uint64_t(name_length);
  }
  if (!found) return false;
  for (uint64_t i = 0; i < sections; ++i) {
    // Section entries are 32 bytes each from offset 48. Entry 2 starts at 112, with its data
    // offset at 120 and its length at 124. A section count too large for the file ends at the
    // first read out of bounds.
    const uint64_t entry = 48 + 32 * i;
    if (get32(b, size, entry, &ok) != id || !ok) {
      if (!ok) return false;
      continue;
    }
    *offset = get32(b, size, entry + 8, &ok);
    *length = get32(b, size, entry + 12, &ok);
    return ok && uint64_t(*offset) + *length <= size;
  }
  return false;
}

// Does no bounds check: callers must have shown that 4 * count bytes lie inside the buffer.
bool words_at(const uint8_t *b, uint64_t at, const uint32_t *words, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v;
    memcpy(&v, b + at + 4 * i, 4);
    if (v != words[i]) return false;
  }
  return true;
}

void put_words(uint8_t *b, uint64_t at, const uint32_t *words, uint32_t count) {
  memcpy(b + at, words, 4 * size_t(count));
}

// Checks every correction of the level first, then writes them all; false when one mismatches.
bool correct_level(const patch117_level_t &row, uint8_t *copy, size_t size) {
  uint32_t offsets[64];
  // `offsets` has room for 64 placements; a longer row is refused as a whole.
  if (row.placement_count > 64) return false;
  for (uint32_t i = 0; i < row.placement_count; ++i) {
    uint32_t length = 0;
    if (!find_section(copy, size, row.placements[i].section, &offsets[i], &length) || length < 32 ||
        !words_at(copy, offsets[i], row.placements[i].expected, 8))
      return false;
  }
  uint32_t terrain = 0, length = 0;
  const uint32_t one = 1;
  // The section must be exactly 72 bytes and start with the word 1, followed by the two old
  // values; only those two are replaced.
  if (!find_section(copy, size, kTerrainSection, &terrain, &length) || length != kTerrainSize ||
      !words_at(copy, terrain, &one, 1) || !words_at(copy, terrain + 4, kTerrainBefore, 2))
    return false;
  // Nothing is written before this point, so a failed check leaves the copy unchanged.
  put_words(copy, terrain + 4, kTerrainAfter, 2);
  for (uint32_t i = 0; i < row.placement_count; ++i)
    put_words(copy, offsets[i], row.placements[i].replacement, 8);
  return true;
}

// Returns a malloc'd copy that the caller owns, or null when the file is to be used as it is.
uint8_t *level_bytes(const patch117_level_t &row, const char *path, const uint8_t *bytes, size_t size,
                     size_t *out_size) {
  if (!retail(bytes, size, row.size, row.sha256)) {
    lx_log(kChannel, "%s is not the retail level file: official level fixes skipped", path);
    return nullptr;
  }
  // Asks for at least one byte, since malloc(0) may return null and look like a failed allocation.
  uint8_t *copy = static_cast<uint8_t *>(malloc(size ? size : 1));
  if (!copy) return nullptr;
  memcpy(copy, bytes, size);
  if (!correct_level(row, copy, size)) {
    lx_log(kChannel, "%s: official level fixes did not match the retail data, skipped", row.code);
    free(copy);
    return nullptr;
  }
  const uint32_t now = dvh_time_ms();
  // The unsigned difference survives the millisecond counter wrapping: from 0xFFFFFF00 to 0x100 is
  // 512 ms. The 2 in the logged total stands for the two terrain words.
  if (g_last_level != &row || now - g_last_time >= kDedupeMs)
    lx_log(kChannel, "applied %d official level fixes to %s", int(2 + row.placement_count), row.code);
  g_last_level = &row;
  // Renewed on every load, so a level reloaded at gaps under five seconds is logged only the first
  // time.
  g_last_time = now;
  *out_size = size;
  return copy;
}

// The digest covers the stored bytes, while the object offsets refer to the expanded data.
// `expand` must return row.expanded_size bytes from malloc, because a mismatch frees them here and
// success hands them to the caller.
uint8_t *world_bytes(const patch117_world_t &row, const char *path, const uint8_t *bytes, size_t size,
                     patch117_expand_fn expand, void *context, size_t *out_size) {
  if (!retail(bytes, size, row.stored_size, row.sha256)) {
    lx_log(kChannel, "%s is not the retail world file: official object placements skipped", path);
    return nullptr;
  }
  uint8_t *copy = expand ? expand(context, row.expanded_size) : nullptr;
  bool matched = copy != nullptr;
  for (uint32_t i = 0; matched && i < row.object_count; ++i) {
    const patch117_object_t &o = row.objects[i];
    // Each object is 7 words, 28 bytes. All are checked before the first is written, and the
    // 64-bit sum keeps a huge offset from wrapping into range.
    matched = uint64_t(o.offset) + 28 <= row.expanded_size && words_at(copy, o.offset, o.expected, 7);
  }
  if (!matched) {
    lx_log(kChannel, "%s: official object placements did not match the retail data, skipped", row.code);
    free(copy);
    return nullptr;
  }
  for (uint32_t i = 0; i < row.object_count; ++i)
    put_words(copy, row.objects[i].offset, row.objects[i].replacement, 7);
  lx_log(kChannel, "applied %d official object placements to %s", int(row.object_count), row.code);
  *out_size = row.expanded_size;
  return copy;
}

}  // namespace

extern "C" {

void patch117_configure(int on) {
  g_on = on != 0;
  lx_log(kChannel, "official Patch 1.1 fixes: %s", g_on ? "on" : "off");
}

void patch117_install(void) {
  if (!(dvh_patch_groups & (1u << 2))) return;
  // On success `g_add_child` holds the translated body; patch117_add_child needs it to carry out
  // the call.
  if (!guest_override_install(dvh_gva[PATCH117_SLOT_ADD_CHILD], patch117_add_child, &g_add_child))
    lx_log(kChannel, "warning: CPartition::bAddChild could not be hooked: its official fix is off");
}

int patch117_file_wanted(const char *path) {
  return g_on && (row_of(g_levels, g_level_count, path) || row_of(g_worlds, g_world_count, path));
}

uint8_t *patch117_level_bytes(const char *path, const uint8_t *bytes, size_t size, patch117_expand_fn expand,
                              void *context, size_t *out_size) {
  // Zeroed first, so every null return leaves a size of 0.
  if (out_size) *out_size = 0;
  if (!path || !out_size) return nullptr;
  if (const patch117_level_t *level = row_of(g_levels, g_level_count, path))
    return level_bytes(*level, path, bytes, size, out_size);
  if (const patch117_world_t *world = row_of(g_worlds, g_world_count, path))
    return world_bytes(*world, path, bytes, size, expand, context, out_size);
  return nullptr;
}

void patch117_set_tables(const patch117_level_t *levels, uint32_t level_count, const patch117_world_t *worlds,
                         uint32_t world_count) {
  // A null table or a zero count empties both fields. The rows are not copied and must outlive
  // their use here.
  g_levels = level_count ? levels : nullptr;
  g_level_count = levels ? level_count : 0;
  g_worlds = world_count ? worlds : nullptr;
  g_world_count = worlds ? world_count : 0;
  // The log check compares row addresses, which mean nothing once the table changes.
  g_last_level = nullptr;
}

// The flag is the low byte of the second stack argument; its upper 24 bits stay as they were.
void patch117_add_child(void) {
  if (g_alias_entry || !g_add_child) {
    if (g_add_child) g_add_child();
    return;
  }
  uint32_t word = 0;
  const uint32_t at = g_esp + 8;
  // If the argument cannot be read, the body still runs with its stack untouched.
  if (!guest_read32(at, &word)) return g_add_child();
  // With the fixes on, a nested call takes the flag of the call around it: an outer 1 turns a
  // nested 0 into 1. The outermost call keeps its own, reduced to 0 or 1, so a low byte of 0x80
  // becomes 1.
  const uint32_t flag = g_on && g_depth > 0 ? (g_flag != 0) : ((word & 0xFF) != 0);
  const uint32_t previous = g_flag;
  ++g_depth;
  g_flag = flag;
  guest_write32(at, (word & 0xFFFFFF00u) | flag);
  // The body may add children of its own and re-enter this function, so flag and depth are set
  // before the call and put back after it.
  g_add_child();
  g_flag = previous;
  --g_depth;
}

// Leaves the row tables and the slot alone. lx_overrides_reset restores the slot, and must do so
// before guest code runs again: with `g_add_child` null, the hook returns without running a body.
void patch117_reset(void) {
  g_on = 0;
  g_add_child = nullptr;
  g_last_level = nullptr;
  g_last_time = 0;
  g_flag = 0;
  g_depth = 0;
}

}  // extern "C"
