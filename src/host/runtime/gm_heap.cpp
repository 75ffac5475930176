// The guest heap (size classes in 1 MiB chunks, large blocks in their own regions) and the
// per-thread scratch areas.
#include <string.h>

#include "gm_internal.h"
#include "gm_memory.h"

// Weak, so the address is null when no logger is linked; test it before each call.
extern "C" void lx_log(const char *channel, const char *format, ...)
    __attribute__((weak, format(printf, 2, 3)));

namespace {

const uint32_t k_chunk = 0x100000;

// One list per size class, holding the guest address of a block's header; 0 ends a list. The link
// to the next block lies in the first 4 payload bytes.
uint32_t s_free_head[64];
// The unused rest of the current chunk runs from s_carve to s_carve_end.
uint32_t s_carve;
uint32_t s_carve_end;
// Raised whenever the heap is emptied, so scratch areas of an earlier window are forgotten.
uint32_t s_generation = 1;

thread_local uint32_t t_scratch_start;
thread_local uint32_t t_scratch_cursor;
thread_local uint32_t t_scratch_generation;

// The 16 bytes in front of every payload. size is what the caller asked for, not the rounded block
// size.
struct header_t {
  uint32_t size;
  uint32_t tag;
  uint32_t size_class;
  uint32_t zero;
};

// The block's header when it is a live heap block, else null.
header_t *live_header(uint32_t address) {
  // Keeps address - 16 from wrapping below zero; the lowest header accepted lies at 0x10000.
  if (address <= 0x1000F) return nullptr;
  header_t *h = (header_t *)gm_ptr_checked(address - 16, 16, 0);
  if (!h || h->tag != GM_HEAP_TAG) return nullptr;
  if (h->size_class >= 64 && h->size_class != GM_HEAP_LARGE) return nullptr;
  return h;
}

// Classes 0 to 6 go from 32 to 128 bytes in steps of 16. After that each doubling is split into
// four: class 7 is 160, 8 is 192, 10 is 256, 11 is 320.
constexpr uint32_t class_bytes(uint32_t c) {
  return c < 7 ? 32 + 16 * c : (128u << ((c - 7) / 4)) + ((c - 7) % 4 + 1) * (128u << ((c - 7) / 4)) / 4;
}

// The class of every total in 16-byte steps: index (total + 15) / 16, up to 32,768 bytes.
struct class_table_t {
  uint8_t of[32768 / 16 + 1];
  constexpr class_table_t() : of() {
    uint32_t c = 0;
    for (uint32_t i = 0; i <= 32768 / 16; i++) {
      while (class_bytes(c) < i * 16) c++;
      // c carries over between rounds because both sizes only rise. Entry 9 (144 bytes) gets class
      // 7, the first that holds it.
      of[i] = (uint8_t)c;
    }
  }
};
constexpr class_table_t k_classes;

// Every block size is a multiple of 16, so rounding the total up to 16 keeps the class.
uint32_t class_of(uint64_t total) {
  // A request of 100 bytes has total 116, entry 8, and so class 6 with 128 bytes.
  return total > 32768 ? (uint32_t)GM_HEAP_LARGE : k_classes.of[(total + 15) / 16];
}

uint32_t round_page(uint64_t n) {
  return (uint32_t)((n + 4095) & ~4095ull);
}

uint32_t s_refused_frees;

// A double free or a foreign pointer: counted and logged, the heap left as it was.
void refuse_free(uint32_t address) {
  if (address == 0) return;  // free(NULL) is no error
  __atomic_add_fetch(&s_refused_frees, 1, __ATOMIC_RELAXED);
  if (lx_log) lx_log("heap", "free of 0x%08X refused: not a live heap block", address);
}

}  // namespace

// Only the bookkeeping is dropped. gm_init and gm_shutdown clear the region table under the same
// lock, since the chunks are regions in it.
void gm_heap_reset_locked(void) {
  memset(s_free_head, 0, sizeof s_free_head);
  s_carve = s_carve_end = 0;
  s_generation++;
}

extern "C" uint32_t gm_heap_class_size(uint32_t c) {
  return c < GM_HEAP_CLASSES ? class_bytes(c) : 0;
}

extern "C" uint32_t gm_heap_alloc(uint32_t size, int zero) {
  // The limit keeps the size with header, rounded up to 64 KiB, within 32 bits: the largest total,
  // 0xFFFEFFFF, becomes 0xFFFF0000.
  if (size > 0xFFFEFFEFu || !gm_ready()) return 0;
  uint64_t total = (uint64_t)size + 16;
  uint32_t c = class_of(total);
  uint8_t *base = gm_base();
  uint32_t block = 0;
  hos_wrlock();
  if (c != GM_HEAP_LARGE) {
    uint32_t block_size = gm_heap_class_size(c);
    if (s_free_head[c]) {
      block = s_free_head[c];
      // Pops the block: its stored link becomes the new head.
      memcpy(&s_free_head[c], base + block + 16, 4);
    } else {
      // A chunk whose rest is too small is left for a new one, and that rest is not carved later.
      if (!s_carve || (uint64_t)s_carve + block_size > s_carve_end) {
        uint32_t chunk = reserve_locked(0, k_chunk, "heap");
        if (chunk && !hos_commit(base + chunk, k_chunk, GM_READWRITE)) {
          gm_release_locked(chunk);
          chunk = 0;
        }
        if (!chunk) {
          hos_unlock_wr();
          return 0;
        }
        s_carve = chunk;
        s_carve_end = chunk + k_chunk;
      }
      block = s_carve;
      s_carve += block_size;
    }
  } else {
    // A large block starts its own region, which lets gm_heap_free release it by the block
    // address.
    block = reserve_locked(0, (uint32_t)total, "heap-large");
    if (block && !hos_commit(base + block, round_page(total), GM_READWRITE)) {
      gm_release_locked(block);
      block = 0;
    }
  }
  hos_unlock_wr();
  if (!block) return 0;
  // Written after unlocking, as the block is on no list and belongs to this call alone. The tag
  // makes a reused block live again.
  header_t h{size, GM_HEAP_TAG, c, 0};
  memcpy(base + block, &h, 16);
  // Needed for reused blocks, which still hold old data and the list link.
  if (zero) memset(base + block + 16, 0, size);
  return block + 16;
}

extern "C" void gm_heap_free(uint32_t address) {
  header_t *h = live_header(address);
  if (!h) {
    refuse_free(address);
    return;
  }
  // The tag is cleared before the lock, so a racing second free fails its checks.
  uint32_t expected = GM_HEAP_TAG;
  if (!__atomic_compare_exchange_n(&h->tag, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
    refuse_free(address);
    return;
  }
  uint32_t block = address - 16;
  uint8_t *base = gm_base();
  hos_wrlock();
  if (h->size_class == GM_HEAP_LARGE) {
    gm_release_locked(block);
  } else {
    // The smallest block has 16 payload bytes, so the link fits even after a request of size 0.
    memcpy(base + address, &s_free_head[h->size_class], 4);
    s_free_head[h->size_class] = block;
  }
  hos_unlock_wr();
}

extern "C" int gm_heap_ok(uint32_t address) {
  return live_header(address) != nullptr;
}

// Returns 0 for a live block of size 0 as well as for no block; gm_heap_ok tells them apart.
extern "C" uint32_t gm_heap_size(uint32_t address) {
  header_t *h = live_header(address);
  return h ? h->size : 0;
}

extern "C" uint32_t gm_heap_realloc(uint32_t address, uint32_t size, int zero) {
  if (address == 0) return gm_heap_alloc(size, zero);
  header_t *h = live_header(address);
  if (!h) return 0;
  // A block of 100 bytes can grow in place to 112 (128 less the header). A large one of 40000 can
  // reach 40944, the end of its last committed page.
  uint64_t capacity = h->size_class == GM_HEAP_LARGE ? (uint64_t)round_page((uint64_t)h->size + 16) - 16
                                                     : (uint64_t)gm_heap_class_size(h->size_class) - 16;
  uint32_t old_size = h->size;
  if (capacity >= size) {
    if (zero && size > old_size) memset(gm_base() + address + old_size, 0, size - old_size);
    h->size = size;
    return address;
  }
  // On failure the old block stays live and unchanged, so the caller still owns it.
  uint32_t moved = gm_heap_alloc(size, zero);
  if (!moved) return 0;
  memcpy(gm_base() + moved, gm_base() + address, old_size < size ? old_size : size);
  gm_heap_free(address);
  return moved;
}

// ---- Scratch ----

namespace {
// A thread gets its area on first use and again after the heap was reset. An area of an earlier
// generation is dropped without a free, because its address means nothing in the new heap.
int scratch_ready(void) {
  if (t_scratch_start && t_scratch_generation == __atomic_load_n(&s_generation, __ATOMIC_ACQUIRE)) return 1;
  t_scratch_start = t_scratch_cursor = 0;
  uint32_t area = gm_heap_alloc(GM_SCRATCH_SIZE, 1);
  if (!area) return 0;
  t_scratch_start = t_scratch_cursor = area;
  t_scratch_generation = __atomic_load_n(&s_generation, __ATOMIC_ACQUIRE);
  return 1;
}
}  // namespace

extern "C" uint32_t gm_scratch(uint32_t size) {
  if (!scratch_ready()) return 0;
  // Pieces start on 16 bytes: after a 5-byte piece at the area's start, the next begins at offset
  // 16.
  uint64_t piece = ((uint64_t)t_scratch_cursor + 15) & ~15ull;
  if (piece + size > (uint64_t)t_scratch_start + GM_SCRATCH_SIZE) return 0;
  t_scratch_cursor = (uint32_t)(piece + size);
  // Released space is handed out again, so it is cleared on each call.
  memset(gm_base() + piece, 0, size);
  return (uint32_t)piece;
}

extern "C" uint32_t gm_scratch_copy(const void *source, uint32_t size) {
  uint32_t piece = gm_scratch(size);
  if (piece && size) memcpy(gm_base() + piece, source, size);
  return piece;
}

extern "C" uint32_t gm_scratch_mark(void) {
  if (!t_scratch_start || t_scratch_generation != s_generation) return 0;
  return t_scratch_cursor;
}

// A mark of 0, which gm_scratch_mark gives before the thread has an area, rewinds to the start. So
// does a mark outside the area.
extern "C" uint32_t gm_scratch_release(uint32_t mark) {
  if (!t_scratch_start || t_scratch_generation != s_generation) return 0;
  if (mark == 0 || mark < t_scratch_start || mark > t_scratch_start + GM_SCRATCH_SIZE)
    t_scratch_cursor = t_scratch_start;
  else
    t_scratch_cursor = mark;
  return t_scratch_cursor;
}

extern "C" uint32_t gm_heap_refused_frees(void) {
  return __atomic_load_n(&s_refused_frees, __ATOMIC_RELAXED);
}
