// Records laid out in guest memory for the front end's tests: a bump allocator over an area the
// test reserved, word and rectangle access, strings and 16-bit game picture objects.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "fe_scene.h"
#include "gm_memory.h"
#include "lx_contract.h"

struct GuestRecords {
  uint32_t area = 0;  // the test's 8 MiB of guest memory
  uint32_t next = 0;  // its next free address

  // Fresh guest memory with the test's area in it; 0 when it cannot be made.
  int open_area(const char *name) {
    gm_shutdown();
    if (gm_init(nullptr, 0) != 1) return 0;
    g_mem_base = gm_base();
    area = next = gm_alloc_pages(0x00300000, 0x00800000, name);
    return area != 0;
  }

  uint32_t alloc(uint32_t size) {
    const uint32_t at = next;
    next += (size + 15) & ~15u;
    std::memset(gm_ptr(at, size), 0, size);
    return at;
  }
  static void poke(uint32_t va, uint32_t value) { std::memcpy(gm_ptr(va, 4), &value, 4); }
  static uint32_t peek(uint32_t va) {
    uint32_t v = 0;
    std::memcpy(&v, gm_ptr(va, 4), 4);
    return v;
  }
  static void poke_rect(uint32_t va, fe_rect r) {
    poke(va, uint32_t(r.x0)), poke(va + 4, uint32_t(r.y0)), poke(va + 8, uint32_t(r.x1)),
        poke(va + 12, uint32_t(r.y1));
  }
  static fe_rect peek_rect(uint32_t va) {
    return {int32_t(peek(va)), int32_t(peek(va + 4)), int32_t(peek(va + 8)), int32_t(peek(va + 12))};
  }
  uint32_t text(const char *s) {
    const uint32_t n = uint32_t(std::strlen(s)) + 1, at = alloc(n);
    std::memcpy(gm_ptr(at, n), s, n);
    return at;
  }
  // A game picture object over a copy of the pixels.
  uint32_t picture(int32_t w, int32_t h, const std::vector<uint16_t> &pixels) {
    const uint32_t object = alloc(32), data = alloc(uint32_t(pixels.size() * 2));
    std::memcpy(gm_ptr(data, uint32_t(pixels.size() * 2)), pixels.data(), pixels.size() * 2);
    poke(object + 8, uint32_t(w)), poke(object + 12, uint32_t(h)), poke(object + 16, 16);
    poke(object + 20, uint32_t(w)), poke(object + 24, data);
    return object;
  }
  static size_t count(const std::string &haystack, const std::string &needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
  }
};
