/*
 * Replaces the game's heap reserve and commit functions so that each engine heap is recorded, can
 * be larger for a custom level and is followed by a guard range. heap_reserve rewrites the size on
 * the guest stack, runs the original and records the range; heap_commit finds the record by
 * address and trims the request, or stops the level when the heap is full. Level data comes
 * through the callbacks in s_level, which are set before engine_heaps_install reads the limits.
 * When the session ends, s_limits is cleared and the original sizes apply again. The file also
 * raises a few buffer sizes for the session and supplies and reports missing textures.
 */
#include "engine_heaps.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dvh_edition.h"
#include "engine_heap_rules.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "lx_contract.h"
#include "lx_crash.h"
#include "lx_log.h"

namespace {

constexpr uint32_t kPage = 4096;
// 128 MB; engine_heaps_region_bytes knows the texture pool by this exact size.
constexpr uint32_t kTexturePool = 0x8000000;
constexpr uint32_t kEngineBuffer = 0x100000;
constexpr uint32_t kSessionBuffer = 0x400000;
constexpr float kCullDefault = -0.05f;
constexpr int kCapTerrainCull = 15;
// The game's heap functions are plain C functions: the caller pops the arguments, so a
// replacement that answers by itself only takes its return slot off the stack.
constexpr uint32_t kReturnSlot = 4;

// Every callback in here may be null; the code tests each one before calling it, so an empty
// record means no custom level.
engine_heaps_level_t s_level = {};

struct Limits {
  session_limits_t heap;  // what the heap rules read
  uint32_t texture_pool_mb;
};
Limits s_limits;

int s_reserve_replaced = 0, s_guarded = 0;
// The functions that were replaced, filled in by the override install and called to do the real
// work.
lx_native_fn s_reserve = nullptr, s_commit = nullptr;

engine_heap_record_t s_records[ENGINE_HEAP_RECORDS];
// s_ring is the next record to overwrite once the table is full.
uint32_t s_record_count = 0, s_ring = 0;

// Non-zero only while this code has changed the game's cull value, which tells restore_cull
// whether there is anything to put back.
float s_cull_distance = 0.0f;
// Both count events of which only the first is logged, as they can recur often.
uint32_t s_full_warnings = 0, s_left_out = 0;

// The path of the texture now being looked for, kept between the game's attempts. The array after
// it holds hashes of names already reported.
char s_asked[260];
uint32_t s_reported[ENGINE_TEXTURE_REPORTS];
uint32_t s_reported_count = 0;
int s_more_reported = 0;

int level_active() {
  return s_level.active ? s_level.active() : 0;
}
uint32_t level_limit(const char *key) {
  return s_level.limit ? s_level.limit(key) : 0;
}
// Never returns null, so the result can go straight to a %s.
const char *text_or_empty(const char *(*fn)(void)) {
  const char *t = fn ? fn() : nullptr;
  return t ? t : "";
}
void save_buffer(uint32_t bytes) {
  if (s_level.save_set_buffer) s_level.save_set_buffer(bytes);
}

bool read_float(uint32_t address, float *value) {
  uint32_t bits;
  if (!address || !guest_read32(address, &bits)) return false;
  std::memcpy(value, &bits, 4);
  return true;
}

bool write_float(uint32_t address, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return address && guest_write32(address, bits);
}

void restore_cull() {
  if (s_cull_distance != 0.0f) write_float(dvh_gva[ENGINE_SLOT_TERRAIN_CULL], kCullDefault);
  s_cull_distance = 0.0f;
}

// With the limits cleared the heap functions no longer enlarge or stop anything. The records stay,
// so commits in heaps reserved earlier are still kept inside them.
void session_ended() {
  restore_cull();
  s_limits = Limits{};
  save_buffer(kEngineBuffer);
  s_full_warnings = s_left_out = 0;
}

void textures_ended() {
  s_asked[0] = 0;
  s_reported_count = 0;
  s_more_reported = 0;
}

// Returns to the game with eax as the answer, without running the translated function.
void answer(uint32_t eax) {
  g_eax = eax;
  // The stack top holds the return address, so adding 4 is the game's own return; the arguments
  // stay for the caller to pop.
  g_esp += kReturnSlot;
}

// Half-open ranges with 64-bit ends, so an end plus guard near the top of the address space does
// not wrap.
bool overlaps(uint32_t a0, uint64_t a1, uint32_t b0, uint64_t b1) {
  return a0 < b1 && b0 < a1;
}

void add_record(const engine_heap_record_t &r, uint32_t guard) {
  // An old record that overlaps the new range describes a heap that is gone, as its addresses were
  // handed out again. The last record fills the gap and i stays put, so the moved record is tested
  // too.
  for (uint32_t i = 0; i < s_record_count;) {
    const engine_heap_record_t &o = s_records[i];
    if (overlaps(o.start, uint64_t(o.end) + guard, r.start, uint64_t(r.end) + guard)) {
      s_records[i] = s_records[--s_record_count];
      continue;
    }
    ++i;
  }
  if (s_record_count < ENGINE_HEAP_RECORDS) {
    s_records[s_record_count++] = r;
  } else {
    s_records[s_ring] = r;
    s_ring = (s_ring + 1) % ENGINE_HEAP_RECORDS;
  }
}

const engine_heap_record_t *record_holding(uint32_t address) {
  for (uint32_t i = 0; i < s_record_count; ++i)
    if (address >= s_records[i].start && address < s_records[i].end) return &s_records[i];
  return nullptr;
}

const engine_heap_record_t *guard_holding(uint32_t address) {
  for (uint32_t i = 0; i < s_record_count; ++i)
    if (address >= s_records[i].end && uint64_t(address) < uint64_t(s_records[i].end) + ENGINE_HEAP_GUARD)
      return &s_records[i];
  return nullptr;
}

// Both separators count: "a/b\c.bmp" gives "c.bmp". A path without a separator is returned
// unchanged, which missing_texture_attempt uses to detect a bare name.
const char *file_part(const char *path) {
  const char *part = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') part = p + 1;
  return part;
}

bool same_name(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // The loop stops at the first terminator, so this is true only when both names end together.
  return *a == *b;
}

// FNV-1a over lower-case letters, so spellings that differ only in case count as one texture.
uint32_t fnv1a_lower(const char *text) {
  uint32_t h = 0x811C9DC5u;
  for (const char *p = text; *p; ++p) {
    h ^= uint8_t(std::tolower(static_cast<unsigned char>(*p)));
    h *= 16777619u;
  }
  return h;
}

void report_missing(const char *asked) {
  lx_log("custom-level", "texture not found: %s, asked for by %s of %s", asked,
         text_or_empty(s_level.current_scene), text_or_empty(s_level.dir));
  bool other_form = false;
  engine_texture_try_t t;
  // Asks the level for each place that was searched until it has no more, with 64 as a ceiling. A
  // state outside 0..2 is shown as "not there".
  for (int i = 0; s_level.texture_try && i < 64; ++i) {
    t = engine_texture_try_t{};
    if (!s_level.texture_try(asked, i, &t)) break;
    static const char *const states[] = {"not there", "there, but not an 8 bit uncompressed BMP", "found"};
    const int state = t.state >= 0 && t.state <= 2 ? t.state : 0;
    if (state == 1) other_form = true;
    lx_log("custom-level", "  %s %s: %s%s%s", t.package ? "package" : "game   ", t.path, states[state],
           t.detail[0] ? ", " : "", t.detail);
  }
  lx_log("custom-level",
         "  %s: the level's texture set does not have it, and %s; Dravenholt CE's grey texture stands for it",
         file_part(asked),
         other_form ? "no file of that name is one the original loader takes"
                    : "no root has a file of that name");
  char other[260];
  if (s_level.texture_other && s_level.texture_other(asked, other, sizeof other))
    lx_log("custom-level",
           "  the package has %s, which none of these places is or the original loader cannot read", other);
}

}  // namespace

extern "C" {

// Copies the record, so the caller need not keep it. Call it before engine_heaps_install, which
// reads the limits through it.
void engine_heaps_set_level(const engine_heaps_level_t *level) {
  s_level = level ? *level : engine_heaps_level_t{};
}

void engine_heaps_install(void) {
  s_reserve_replaced = guest_override_install(dvh_gva[ENGINE_SLOT_RESERVE], heap_reserve, &s_reserve);
  // Commit is replaced only when reserve was, because heap_commit depends on the records
  // heap_reserve makes.
  s_guarded =
      s_reserve_replaced && guest_override_install(dvh_gva[ENGINE_SLOT_COMMIT], heap_commit, &s_commit);
  lx_crash_set_guard_probe(engine_heaps_guard);
  // Leftovers of an earlier session are undone before the new limits are read.
  restore_cull();
  s_limits = Limits{};
  s_full_warnings = s_left_out = 0;
  s_record_count = s_ring = 0;
  save_buffer(kEngineBuffer);
  if (s_level.on_end) s_level.on_end(session_ended);
  s_limits.heap.active = level_active() ? 1 : 0;
  if (s_limits.heap.active) save_buffer(kSessionBuffer);
  s_limits.heap.mesh_faces = int32_t(level_limit("mesh_faces"));
  s_limits.heap.mesh_heap_mb = int32_t(level_limit("mesh_heap_mb"));
  s_limits.heap.terrain_nodes = int32_t(level_limit("terrain_nodes"));
  s_limits.texture_pool_mb = level_limit("texture_pool_mb");
  if (s_level.requires_capability && s_level.requires_capability(kCapTerrainCull)) {
    const float distance = float(level_limit("terrain_cull_mm")) / 1000.0f;
    float value;
    const uint32_t at = dvh_gva[ENGINE_SLOT_TERRAIN_CULL];
    // The value is changed only if the game still holds exactly the expected default, so an
    // unexpected value is left alone. A limit of 500 mm gives -0.05 - 0.5 = -0.55. The distance is
    // remembered only after the write worked.
    if (distance > 0.0f && read_float(at, &value) && value == kCullDefault &&
        write_float(at, kCullDefault - distance))
      s_cull_distance = distance;
  }
  if (s_limits.heap.active && s_reserve_replaced)
    lx_log("custom-level",
           "engine limits for this session: %u polygons a mesh (1998: %u), %u MB for loaded meshes, %u more "
           "terrain "
           "nodes, %u MB for textures",
           s_limits.heap.mesh_faces ? uint32_t(s_limits.heap.mesh_faces) : 2048u, 2048u,
           s_limits.heap.mesh_heap_mb ? uint32_t(s_limits.heap.mesh_heap_mb) : 32u,
           uint32_t(s_limits.heap.terrain_nodes) * 1000u,
           s_limits.texture_pool_mb ? s_limits.texture_pool_mb : 128u);
}

void heap_reserve(void) {
  uint32_t size = 0;
  // The first argument lies just above the return address. If it cannot be read, or g_alias_entry
  // is set, the original runs with its arguments untouched.
  if (g_alias_entry || !guest_read32(g_esp + 4, &size)) return s_reserve();
  const engine_heap_plan_t plan = engine_heap_for(size, dvh_gva);
  const char *name = engine_heap_name(size);
  uint64_t session = engine_session_heap_bytes(&s_limits.heap, size, 1);
  uint64_t reserve = session;
  const bool active = s_limits.heap.active != 0;
  if (active) {
    // The sum is made in 64 bits and must not exceed 0xFFFFF000, the largest size that still
    // rounds to a page without wrapping. The session size is tried first, then the size the game
    // asked for; if neither fits with its guard, the level is stopped.
    if (session + ENGINE_HEAP_GUARD <= 0xFFFFF000u &&
        guest_reservation_fits(uint32_t(session + ENGINE_HEAP_GUARD))) {
      reserve = session + ENGINE_HEAP_GUARD;
    } else if (size != session && uint64_t(size) + ENGINE_HEAP_GUARD <= 0xFFFFF000u &&
               guest_reservation_fits(size + ENGINE_HEAP_GUARD)) {
      lx_log("custom-level", "warning: no address space for %u bytes, %u reserved instead",
             uint32_t(session > 0xFFFFFFFFu ? 0xFFFFFFFFu : session), size);
      reserve = uint64_t(size) + ENGINE_HEAP_GUARD;
      // The record must end where the smaller heap ends, not where the larger one would have.
      session = size;
    } else {
      level_allocation_failed(name, 0, uint32_t(session > 0xFFFFFFFFu ? 0xFFFFFFFFu : session));
      return answer(0);  // reached only when the stop returns (no run to end)
    }
  }
  // The new size replaces the argument in place, so the original function reserves it without
  // knowing.
  if (!guest_write32(g_esp + 4, uint32_t(reserve))) return answer(0);
  s_reserve();
  const uint32_t start = g_eax;
  if (!start) return;
  engine_heap_record_t r{};
  r.start = start;
  // The end is rounded up to a page and leaves out the guard: a start of 0x10000000 with 2,480,000
  // bytes gives 0x1025E000.
  const uint64_t end = (uint64_t(start) + session + kPage - 1) & ~uint64_t(kPage - 1);
  r.end = uint32_t(end > 0xFFFFF000u ? 0xFFFFF000u : end);
  r.name = name;
  // For these two heap sizes the game keeps an element count 8 bytes below the capacity variable.
  // heap_commit uses it to tell a scene that can go on from one that cannot.
  if ((plan.size == 2480000 || plan.size == 80000) && plan.capacity_variable && plan.capacity) {
    r.count_address = plan.capacity_variable - 8;
    r.element_size = plan.size / plan.capacity;
  }
  // Without an active level no guard was reserved, so none is counted in the overlap test.
  add_record(r, active ? ENGINE_HEAP_GUARD : 0);
}

void heap_commit(void) {
  uint32_t at = 0, size = 0;
  // The arguments are the address and the byte count. With no record to compare against, the
  // original handles the call.
  if (g_alias_entry || s_record_count == 0 || !guest_read32(g_esp + 4, &at) ||
      !guest_read32(g_esp + 8, &size))
    return s_commit();
  const bool active = s_limits.heap.active != 0;
  const engine_heap_record_t *r = record_holding(at);
  // A commit that starts exactly at a full heap's end is no longer inside the record, so it is
  // traced back through the guard. This applies only while a level is active, as only then is a
  // guard reserved.
  if (!r && active) r = guard_holding(at);
  if (!r) return s_commit();
  const uint32_t capacity = r->end - r->start;
  const bool overflows = engine_heap_overflow(at, size, r->end) != 0;
  if (active && overflows) {
    uint32_t count = 0;
    // If the heap has room for as many elements as the game counts, the level goes on and the
    // request is trimmed below. With 1,000,000 bytes and 100 bytes an element, a count of 10,000
    // passes and 10,001 stops the level.
    if (r->count_address && r->element_size && guest_read32(r->count_address, &count) &&
        capacity / r->element_size >= count) {
      if (s_left_out++ == 0)
        lx_log("custom-level",
               "ENGINE_LIMIT_EXCEEDED: %s hold %u bytes; a shape without room is left out of the frame "
               "(later ones "
               "are not logged)",
               r->name, capacity);
    } else {
      // The address may lie in the guard, so the amount in use is capped at the heap's capacity.
      const uint32_t used = at - r->start;
      level_limit_exceeded(r->name, r->start, used < capacity ? used : capacity, size, capacity);
      return answer(0);  // reached only when the stop returns (no run to end)
    }
  }
  const uint32_t bytes = engine_heap_commit_bytes(at, size, r->end, kPage);
  if (bytes != size) {
    // The trimmed size goes back into the guest's argument, where the original reads it.
    guest_write32(g_esp + 8, bytes);
    if (overflows && s_full_warnings++ == 0)
      lx_log("graphics",
             "warning: an engine heap is full: %u bytes asked for at 0x%08X, %u left of its %u (later ones "
             "are not "
             "logged)",
             size, at, at < r->end ? r->end - at : 0u, capacity);
  }
  // Nothing is left to commit, so the game gets its own address back as if the call had worked,
  // and the original is not run.
  if (bytes == 0) return answer(at);
  s_commit();
}

uint32_t engine_heaps_region_bytes(uint32_t size) {
  if (!s_limits.heap.active || size != kTexturePool) return size;
  // The limit is in MB: 256 becomes 268,435,456 bytes. A limit of 128 or less, or none, keeps the
  // game's own size.
  const uint64_t wanted = uint64_t(s_limits.texture_pool_mb) << 20;
  if (wanted <= kTexturePool) return size;
  if (wanted <= 0xFFFFF000u && guest_reservation_fits(uint32_t(wanted))) return uint32_t(wanted);
  lx_log("custom-level", "warning: no address space for a texture pool of %llu bytes, %u reserved instead",
         static_cast<unsigned long long>(wanted), kTexturePool);
  return size;
}

uint32_t engine_heaps_buffer_bytes(uint32_t size) {
  // Matches the save buffer size set at install, so only a request of exactly 1 MB becomes 4 MB,
  // and only during a session.
  return s_limits.heap.active && size == kEngineBuffer ? kSessionBuffer : size;
}

int engine_heaps_guard(uint32_t guest_address) {
  if (!s_limits.heap.active) return 0;
  // An address inside a recorded heap is never a guard hit, even when it is close behind another
  // heap's end.
  return !record_holding(guest_address) && guard_holding(guest_address) ? 1 : 0;
}

int engine_heaps_enlarged(void) {
  return s_reserve_replaced && !engine_limits_original() ? 1 : 0;
}

void level_limit_exceeded(const char *heap, uint32_t start, uint32_t in_use, uint32_t asked,
                          uint32_t capacity) {
  lx_log("custom-level",
         "ENGINE_LIMIT_EXCEEDED: %s at 0x%08X holds %u bytes, %u are in use and %u more were asked for; "
         "nothing of "
         "them was written",
         heap, start, capacity, in_use, asked);
  lx_log("custom-level", "CONTROLLED_LOAD_FAILURE: %s of %s", text_or_empty(s_level.current_scene),
         text_or_empty(s_level.package));
  // The level may supply its own wording; otherwise a fixed text is used. host_stop_level can
  // return, which is why the callers still answer 0 afterwards.
  const char *message = s_level.gate_message ? s_level.gate_message(4) : nullptr;
  host_stop_level(message ? message : "the custom level needs more room than the engine holds");
}

void level_allocation_failed(const char *what, uint32_t address, uint32_t size) {
  lx_log("custom-level", "ALLOCATION_FAILED: %s, %u bytes at 0x%08X", what, size, address);
  lx_log("custom-level", "CONTROLLED_LOAD_FAILURE: %s of %s", text_or_empty(s_level.current_scene),
         text_or_empty(s_level.package));
  const char *message = s_level.gate_message ? s_level.gate_message(4) : nullptr;
  host_stop_level(message ? message : "the custom level needs more room than the engine holds");
}

// Returns 0 when the path is no texture request of the level and 1 when it is. A result of 1 with
// a null texture means the game's search should go on.
int missing_texture_attempt(const char *path, const void **texture, uint32_t *size) {
  if (texture) *texture = nullptr;
  if (!path || !s_level.is_texture_request || !s_level.is_texture_request(path)) return 0;
  if (s_level.on_end) s_level.on_end(textures_ended);
  const char *part = file_part(path);
  if (part != path) {
    // The game tries the folders first: remember the name, let its lookup go on.
    if (!same_name(part, file_part(s_asked))) std::snprintf(s_asked, sizeof s_asked, "%.259s", path);
    return 1;
  }
  // A bare name with no matching folder attempt before it is remembered as it stands.
  if (!same_name(part, file_part(s_asked))) std::snprintf(s_asked, sizeof s_asked, "%.259s", path);
  uint32_t asker = 0;
  char name[16] = {};
  // Reads a text pointer from a fixed depth of the guest stack, so it relies on being called at
  // that one point of the game's loader. If the pointer or text cannot be read, the ordinary
  // substitute is chosen.
  const bool bump = guest_read32(g_esp + 0x74, &asker) && guest_read_string(asker, name, sizeof name) &&
                    std::strncmp(name, "BUMP_LOAD", 9) == 0;
  uint32_t bytes = 0;
  const void *substitute = s_level.missing_texture ? s_level.missing_texture(bump ? 1 : 0, &bytes) : nullptr;
  if (texture) *texture = substitute;
  if (size) *size = substitute ? bytes : 0;
  // The hash covers the remembered path with its folder, so the same file name first asked for in
  // another folder is reported separately.
  const uint32_t hash = fnv1a_lower(s_asked);
  bool known = false;
  for (uint32_t i = 0; i < s_reported_count; ++i) known = known || s_reported[i] == hash;
  if (!known) {
    if (s_reported_count < ENGINE_TEXTURE_REPORTS) {
      s_reported[s_reported_count++] = hash;
      report_missing(s_asked);
    } else if (!s_more_reported) {
      // Once the table is full, a single line says so and later misses are silent, though they
      // still get the substitute.
      s_more_reported = 1;
      lx_log("custom-level", "more textures were not found: only the first %d are reported",
             ENGINE_TEXTURE_REPORTS);
    }
  }
  // The search for this texture is over, so the next request starts with no remembered path.
  s_asked[0] = 0;
  return 1;
}

void engine_heaps_log(void) {
  // These two sizes are the keys by which engine_heap_for finds the polygon and vertex heaps.
  const engine_heap_plan_t polygons = engine_heap_for(2480000, dvh_gva);
  const engine_heap_plan_t vertices = engine_heap_for(3200000, dvh_gva);
  lx_log("graphics",
         "  scene heaps: capacity %u polygons and %u vertices per scene (1998: %u and %u), commits kept "
         "inside each "
         "heap's reservation",
         polygons.capacity, vertices.capacity, polygons.capacity, vertices.capacity);
}

uint32_t engine_heaps_record_count(void) {
  return s_record_count;
}

const engine_heap_record_t *engine_heaps_record(uint32_t index) {
  // The pointer goes into the live table, and add_record can move or overwrite entries, so use it
  // before the next heap is reserved.
  return index < s_record_count ? &s_records[index] : nullptr;
}

// The game's original engine limits are kept: the heaps keep their 1998 element counts and
// only a custom level's session sizes them.
int engine_limits_original(void) {
  return 1;
}
int engine_limits_modern(void) {
  return 0;
}
void engine_limits_keep_original(void) {}

}  // extern "C"
