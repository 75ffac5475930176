// Strings, characters, time and qsort on guest memory.
#include <cstring>
#include <ctime>
#include <vector>

#include "gm_memory.h"
#include "lx_thread.h"
#include "msvcrt_internal.h"

namespace {

int ascii_lower(int c) {
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
bool c_space(int c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The MSVC class bit of c when it is in the class (C locale, 0 to 127 only).
uint32_t class_bit(uint32_t c, bool (*in_class)(int), uint32_t bit) {
  return c <= 127 && in_class(static_cast<int>(c)) ? bit : 0;
}

// Length of the guest string at va up to limit bytes when every byte scanned is readable; the
// scan stops at the terminator or at the limit. -1 when a page fails first.
int64_t bounded_length(uint32_t va, uint32_t limit) {
  uint64_t a = va;
  const uint64_t end = static_cast<uint64_t>(va) + limit;
  while (a < end) {
    const uint64_t page_end = (a | 4095) + 1;
    const uint64_t stop = page_end < end ? page_end : end;
    const uint8_t *p = c_buf(static_cast<uint32_t>(a), static_cast<uint32_t>(stop - a), 0);
    if (!p) return -1;
    if (const void *nul = std::memchr(p, 0, static_cast<size_t>(stop - a)))
      return static_cast<int64_t>(a - va) + (static_cast<const uint8_t *>(nul) - p);
    a = stop;
  }
  return limit;
}

// qsort's swap buffer: the comparator is a guest call that may stop the run, so the buffer is
// kept per host thread rather than owned by the frame.
thread_local std::vector<uint8_t> t_swap;

struct Sort {
  uint32_t base_va, width, compare;
  bool broken;  // an element stopped being writable (the comparator freed the array)
};

int32_t compare_at(const Sort &s, uint32_t i, uint32_t j) {
  const uint32_t args[2] = {s.base_va + i * s.width, s.base_va + j * s.width};
  return static_cast<int32_t>(lx_call_guest(s.compare, LX_CDECL, 2, args, 0, nullptr));
}

// Each swap translates its two elements again: the comparator is guest code and may have
// changed the array's pages since the sort began.
void swap_at(Sort &s, uint32_t i, uint32_t j) {
  uint8_t *a = c_buf(s.base_va + i * s.width, s.width, 1);
  uint8_t *b = c_buf(s.base_va + j * s.width, s.width, 1);
  if (!a || !b) {
    s.broken = true;
    return;
  }
  std::memcpy(t_swap.data(), a, s.width);
  std::memcpy(a, b, s.width);
  std::memcpy(b, t_swap.data(), s.width);
}

void sift(Sort &s, uint32_t a, uint32_t n) {
  while (!s.broken) {
    uint32_t c = 2 * a + 1;
    if (c >= n) return;
    if (c + 1 < n && compare_at(s, c, c + 1) < 0) ++c;
    if (compare_at(s, a, c) >= 0) return;
    swap_at(s, a, c);
    a = c;
  }
}

}  // namespace

extern "C" {

uint64_t m_strlen(const uint32_t *args, void *) {
  const char *text = c_str(args[0]);
  return text ? std::strlen(text) : 0;
}

uint64_t m_strcpy(const uint32_t *args, void *) {
  const char *src = c_str(args[1]);
  if (!src) return 0;
  const uint32_t length = static_cast<uint32_t>(std::strlen(src)) + 1;
  uint8_t *dst = c_buf(args[0], length, 1);
  if (!dst) return 0;
  std::memmove(dst, src, length);
  return args[0];
}

uint64_t m_strncpy(const uint32_t *args, void *) {
  const uint32_t n = args[2];
  uint8_t *dst = c_buf(args[0], n, 1);
  if (!dst) return 0;
  const int64_t length = n ? bounded_length(args[1], n) : 0;
  if (length < 0) return 0;
  if (length > 0) std::memmove(dst, gm_base() + args[1], static_cast<size_t>(length));
  if (length < n) std::memset(dst + length, 0, static_cast<size_t>(n - length));
  return args[0];
}

uint64_t m__strdup(const uint32_t *args, void *) {
  const char *text = c_str(args[0]);
  return text ? c_heap_string(text) : 0;
}

uint64_t m_strchr(const uint32_t *args, void *) {
  const char *text = c_str(args[0]);
  if (!text) return 0;
  const char *hit = std::strchr(text, static_cast<char>(args[1] & 0xFF));
  return hit ? args[0] + static_cast<uint32_t>(hit - text) : 0;
}

uint64_t m_strpbrk(const uint32_t *args, void *) {
  const char *text = c_str(args[0]);
  const char *set = c_str(args[1]);
  if (!text || !set) return 0;
  const char *hit = std::strpbrk(text, set);
  return hit ? args[0] + static_cast<uint32_t>(hit - text) : 0;
}

uint64_t m__strcmpi(const uint32_t *args, void *) {
  const char *a = c_str(args[0]);
  const char *b = c_str(args[1]);
  if (!a || !b) return 0;
  for (size_t i = 0;; ++i) {
    const int x = ascii_lower(static_cast<uint8_t>(a[i])), y = ascii_lower(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y ? 0xFFFFFFFFu : 1u;
    if (!x) return 0;
  }
}

uint64_t m_atoi(const uint32_t *args, void *) {
  const char *p = c_str(args[0]);
  if (!p) return 0;
  while (c_space(static_cast<uint8_t>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  return negative ? 0u - value : value;
}

uint64_t m_memcpy(const uint32_t *args, void *) {
  const uint32_t n = args[2];
  if (n) {
    const uint8_t *src = c_buf(args[1], n, 0);
    uint8_t *dst = c_buf(args[0], n, 1);
    if (src && dst) std::memmove(dst, src, n);
  }
  return args[0];
}

uint64_t m_memmove(const uint32_t *args, void *) {
  return m_memcpy(args, nullptr);
}

uint64_t m_isdigit(const uint32_t *args, void *) {
  return class_bit(
      args[0], [](int c) { return c >= '0' && c <= '9'; }, 0x04);
}
uint64_t m_isspace(const uint32_t *args, void *) {
  return class_bit(args[0], c_space, 0x08);
}
uint64_t m_isxdigit(const uint32_t *args, void *) {
  return class_bit(
      args[0],
      [](int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }, 0x80);
}

uint64_t m_tolower(const uint32_t *args, void *) {
  const uint32_t c = args[0];
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
uint64_t m_toupper(const uint32_t *args, void *) {
  const uint32_t c = args[0];
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

uint64_t m_time(const uint32_t *args, void *) {
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  if (args[0]) c_write32(args[0], now);
  return now;
}

uint64_t m_qsort(const uint32_t *args, void *) {
  const uint32_t base = args[0], count = args[1], width = args[2], compare = args[3];
  if (count <= 1 || width == 0 || compare == 0) return 0;
  const uint64_t total = static_cast<uint64_t>(count) * width;
  if (total > 0xFFFFFFFFull) return 0;
  if (!c_buf(base, static_cast<uint32_t>(total), 1)) return 0;
  if (t_swap.size() < width) t_swap.resize(width);
  Sort s{base, width, compare, false};
  for (uint32_t i = count / 2; i-- > 0 && !s.broken;) sift(s, i, count);
  for (uint32_t n = count - 1; n >= 1 && !s.broken; --n) {
    swap_at(s, 0, n);
    sift(s, 0, n);
  }
  return 0;
}

}  // extern "C"
