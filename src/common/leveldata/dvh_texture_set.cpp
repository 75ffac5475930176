/*
 * Indexes a texture pool's 56-byte entries by 64-bit key, measures them against the pool limit and
 * tells whether a picture exists for a texture. dvh_texture_set_open checks the bytes and sorts
 * pairs of key and pointer, which set_find then searches by halving. The pairs point into the
 * caller's bytes, so those must outlive the set. dvh_texture_set_borrow adds a second table from
 * curved_model_key values to object numbers. dvh_texture_set_close frees both tables but not the
 * bytes.
 */
#include "dvh_texture_set.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "dvh_alloc.h"
#include "dvh_groff_internal.h"
#include "dvh_hash.h"

using namespace dvh::groff;

namespace {

constexpr uint64_t k_pool_limit = 0xE000000;

uint64_t rd64(const uint8_t *p) {
  return uint64_t(rd32(p)) | uint64_t(rd32(p + 4)) << 32;
}

// Gives the byte offset just past the texture. The last row counts by its own width instead of the
// pitch: offset 100, 3 pixels of 16 bits, 2 rows and pitch 16 give 100 + 16 + 6 = 122.
uint64_t extent(const uint8_t *e) {
  uint64_t offset = rd32(e + 4), w = rd32(e + 8), h = rd32(e + 12), pitch = rd32(e + 16), bits = rd32(e + 20);
  return offset + (h ? (h - 1) * pitch : 0) + (w * bits + 7) / 8;
}

int32_t hundredths(double v) {
  double scaled = v * 100.0;
  // A negated range test, so that NaN fails it too; casting such a value would be undefined.
  // Inside the range the cast truncates towards zero, so 1.239 gives 123.
  if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return INT32_MIN;
  return int32_t(scaled);
}

}  // namespace

namespace dvh::groff {

const uint8_t *set_find(const dvh_texture_set *set, uint64_t key) {
  if (!set) return nullptr;
  const dvh_texture_set_entry *begin = set->entries, *end = set->entries + set->count;
  // Needs the entries sorted by key. Where several entries share a key, the sort leaves open which
  // of them is found.
  const dvh_texture_set_entry *at =
      std::lower_bound(begin, end, key, [](const dvh_texture_set_entry &e, uint64_t k) { return e.key < k; });
  return at != end && at->key == key ? at->entry : nullptr;
}

bool has_picture(const dvh_texture_set *set, const uint8_t *entry) {
  if (rd32(entry + 32) == 0 || rd32(entry + 24) != 0xFFFFFFFFu) return true;
  // The entry itself did not settle it, so keys with the same low word and a high word of 1 to 11
  // are tried: low 0x1234 and high 2 form 0x200001234.
  uint64_t low = rd32(entry + 48);
  for (uint64_t high = 1; high <= 11; ++high)
    if (set_find(set, high << 32 | low)) return true;
  return false;
}

int curved_state(const dvh_texture_set *set, const Mesh &m, uint32_t polygon, uint32_t texture,
                 const uint8_t *entry) {
  const uint8_t *pg = m.polygons + 40ull * polygon;
  uint32_t count = rd32(pg), first = rd32(pg + 4);
  if (!(rd32(pg + 28) & 4) || !entry || rd32(entry + 32) == 0 || count < 3) return 0;
  if (uint64_t(first) + count > m.index_count) return 0;
  // All indices are checked before a vertex is read, so the loop below can use them directly.
  for (uint32_t i = 0; i < count; ++i)
    if (rd32(m.indices + 4ull * (first + i)) >= m.vertex_count) return 0;
  double width = rd32(entry + 8), height = rd32(entry + 12);
  double min_u = 0, min_v = 0, max_u = 0, max_v = 0;
  int32_t coords[9];
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *v = m.vertices + 32ull * rd32(m.indices + 4ull * (first + i));
    double u = double(rdf(v + 16)) * width, t = double(rdf(v + 20)) * height;
    if (i == 0 || u < min_u) min_u = u;
    if (i == 0 || u > max_u) max_u = u;
    if (i == 0 || t < min_v) min_v = t;
    if (i == 0 || t > max_v) max_v = t;
    if (i < 3) {
      uint32_t point = rd32(v);
      if (point >= m.point_count) return 0;
      for (int c = 0; c < 3; ++c) coords[i * 3 + c] = hundredths(rdf(m.points + 12ull * point + 4 * c));
    }
  }
  // The lookup key is the CRC of these sixteen words, so their order, the truncation to hundredths
  // and the wrapping 32-bit products all affect whether an entry is found. With width 256, a
  // smallest u of 0.5 is stored as 12800.
  uint32_t words[16] = {texture,
                        uint32_t(hundredths(min_u)),
                        uint32_t(hundredths(min_v)),
                        uint32_t(hundredths(max_u)),
                        uint32_t(hundredths(max_v)),
                        (polygon + 1) * texture,
                        count * texture};
  for (int i = 0; i < 9; ++i) words[7 + i] = uint32_t(coords[i]);
  uint8_t bytes[64];
  for (int i = 0; i < 16; ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8_t(words[i] >> (8 * b));
  return set_find(set, dvh_crc32(0, bytes, 64)) ? 1 : 2;
}

// Each CRC continues from the one before, so the order matters, and curved_model_key can append a
// texture hash without going through the geometry again.
uint32_t geometry_hash(const Model &m) {
  uint32_t crc = dvh_crc32(0, m.points, 12ull * m.point_count);
  crc = dvh_crc32(crc, m.faces, 12ull * m.face_count);
  return dvh_crc32(crc, m.items, (2ull * m.g + m.f) * 8);
}

uint32_t curved_model_key(uint32_t geometry, uint32_t texture) {
  uint8_t bytes[4] = {uint8_t(texture), uint8_t(texture >> 8), uint8_t(texture >> 16),
                      uint8_t(texture >> 24)};
  return dvh_crc32(geometry, bytes, 4);
}

}  // namespace dvh::groff

extern "C" dvh_texture_set *dvh_texture_set_open(const void *bytes, size_t size) {
  if (!bytes || size < 32) return nullptr;
  const uint8_t *b = static_cast<const uint8_t *>(bytes);
  uint64_t offset = rd32(b + 8), count = rd32(b + 12);
  if (offset > size || count > (size - offset) / 56) return nullptr;
  for (uint64_t i = 0; i < count; ++i)
    if (rd32(b + offset + 56 * i) != 56) return nullptr;
  // Zeroed so that curved.slots is null and dvh_texture_set_close can free it even if no table was
  // built.
  auto *set = static_cast<dvh_texture_set *>(dvh_alloc_zero(1, sizeof(dvh_texture_set)));
  if (!set) return nullptr;
  set->entries = static_cast<dvh_texture_set_entry *>(dvh_alloc(count, sizeof(dvh_texture_set_entry)));
  if (!set->entries) {
    free(set);
    return nullptr;
  }
  set->bytes = b;
  set->count = uint32_t(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t *e = b + offset + 56 * i;
    set->entries[i] = {rd64(e + 48), e};
  }
  std::sort(set->entries, set->entries + count,
            [](const dvh_texture_set_entry &x, const dvh_texture_set_entry &y) { return x.key < y.key; });
  return set;
}

extern "C" void dvh_texture_set_close(dvh_texture_set *set) {
  if (!set) return;
  free(set->entries);
  free(set->curved.slots);
  free(set);
}

extern "C" uint32_t dvh_texture_set_count(const dvh_texture_set *set) {
  return set ? set->count : 0;
}

extern "C" uint64_t dvh_texture_set_bytes(const dvh_texture_set *set) {
  if (!set) return 0;
  uint64_t most = rd32(set->bytes + 24);
  for (uint32_t i = 0; i < set->count; ++i) most = std::max(most, extent(set->entries[i].entry));
  return most;
}

extern "C" int dvh_texture_set_fault(const dvh_texture_set *set, dvh_groff_fault_t *fault) {
  if (!set) return 0;
  auto report = [&](const char *code, uint64_t value, uint32_t limit) {
    memset(fault, 0, sizeof *fault);
    fault->code = code;
    fault->value = uint32_t(std::min<uint64_t>(value, 0xFFFFFFFFu));
    fault->limit = limit;
    fault->count = 1;
    return 1;
  };
  uint32_t pool = rd32(set->bytes + 24), palettes = rd32(set->bytes + 20);
  if (pool > k_pool_limit) return report("TEXTURE_POOL_EXCEEDS_LIMIT", pool, uint32_t(k_pool_limit));
  // Entries are visited in key order, palette before extent, so the first fault reported follows
  // that order and not the file's.
  for (uint32_t i = 0; i < set->count; ++i) {
    const uint8_t *e = set->entries[i].entry;
    uint32_t palette = rd32(e + 40);
    if (palette != 0xFFFFFFFFu && palette >= palettes)
      return report("INVALID_PALETTE_INDEX", palette, palettes);
    uint64_t x = extent(e);
    if (x > k_pool_limit) return report("TEXTURE_POOL_EXCEEDS_LIMIT", x, uint32_t(k_pool_limit));
  }
  return 0;
}

extern "C" int dvh_texture_set_borrow(dvh_texture_set *set, const dvh_groff *w) {
  if (!set) return 0;
  free(set->curved.slots);
  set->curved = {};
  set->curved_flag = 0;
  uint64_t slots = 16;
  if (w)
    while (slots < 64ull * w->object_count) slots <<= 1;
  set->curved.slots = static_cast<dvh_groff_slot *>(dvh_alloc(slots, sizeof(dvh_groff_slot)));
  if (!set->curved.slots) return 0;
  memset(set->curved.slots, 0xFF, slots * sizeof(dvh_groff_slot));
  set->curved.mask = uint32_t(slots - 1);
  // Set before the world is looked at, so a null world gives an empty table that counts as built,
  // while a failed allocation leaves the flag at 0.
  set->curved_flag = 1;
  if (!w) return 1;
  uint64_t filled = 0;
  for (uint32_t i = 0; i < w->object_count; ++i) {
    View view = object_at(w, i);
    if (!is_flag_set(property_from(w, view.table, k_curved))) continue;
    const dvh_groff_section *material = material_of(w, view);
    Model model;
    if (!material || !model_of(w, view.shape, view.mapping_id, view.has_mapping, &model)) continue;
    uint32_t count = surface_count(w, material);
    uint32_t geometry = geometry_hash(model);
    for (uint32_t s = 0; s < 32 && s < count && material->size >= 4 + 12ull * count; ++s) {
      Texture t;
      if (!surface_of(w, view.table, material, s, &t)) continue;
      // The table never fills: it has 64 slots per object and each object adds at most 32 keys.
      if (filled + 1 >= slots) break;
      uint32_t key = curved_model_key(geometry, t.hash);
      if (ids_find(&set->curved, key) == k_none) ++filled;
      ids_insert(&set->curved, key, i);
    }
  }
  return 1;
}
