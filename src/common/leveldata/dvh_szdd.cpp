/*
 * Recognises SZDD data by its 14-byte header and expands its LZSS body, in which each flag bit,
 * low bit first, announces either a literal byte or a run of 3 to 18 bytes copied from a 4096-byte
 * ring of recent output.
 */
#include "dvh_szdd.h"

#include <string.h>

#include "dvh_alloc.h"

namespace {

constexpr uint8_t k_magic[8] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
constexpr size_t k_header = 14;
constexpr unsigned k_window = 4096;
constexpr unsigned k_start = 4080;

}  // namespace

extern "C" int dvh_szdd_is(const void *bytes, size_t size) {
  if (!bytes || size < k_header) return 0;
  const uint8_t *b = static_cast<const uint8_t *>(bytes);
  return memcmp(b, k_magic, 8) == 0 && b[8] == 'A';
}

extern "C" uint8_t *dvh_szdd_expand(const void *bytes, size_t size, size_t *out_size) {
  if (out_size) *out_size = 0;
  if (!dvh_szdd_is(bytes, size)) return nullptr;
  const uint8_t *in = static_cast<const uint8_t *>(bytes);
  uint32_t expected =
      uint32_t(in[10]) | uint32_t(in[11]) << 8 | uint32_t(in[12]) << 16 | uint32_t(in[13]) << 24;
  // LZSS gains at most 8 bytes of output per input byte; a header claiming more lies.
  if (size < expected / 9) return nullptr;
  uint8_t *out = static_cast<uint8_t *>(dvh_alloc(expected, 1));
  if (!out) return nullptr;

  uint8_t window[k_window];
  // Runs name absolute ring positions and may reach bytes not yet written, so the fill with spaces
  // and the start at 4080 affect the result.
  memset(window, 0x20, sizeof window);
  unsigned pos = k_start;
  size_t produced = 0, at = k_header;
  while (produced < expected && at < size) {
    unsigned flags = in[at++];
    for (int bit = 0; bit < 8 && produced < expected; ++bit, flags >>= 1) {
      if (flags & 1) {
        if (at >= size) goto done;
        uint8_t c = in[at++];
        out[produced++] = c;
        window[pos] = c;
        pos = (pos + 1) & (k_window - 1);
      } else {
        if (at + 1 >= size) goto done;
        // The bytes 0x12 and 0x3F give position 0x312 and length 15 + 3 = 18.
        unsigned from = in[at] | (in[at + 1] & 0xF0u) << 4;
        unsigned length = (in[at + 1] & 0x0Fu) + 3;
        at += 2;
        for (unsigned k = 0; k < length && produced < expected; ++k) {
          // Copied byte by byte, because a run may read what it has just written.
          uint8_t c = window[(from + k) & (k_window - 1)];
          out[produced++] = c;
          window[pos] = c;
          pos = (pos + 1) & (k_window - 1);
        }
      }
    }
  }
done:
  if (out_size) *out_size = produced;
  return out;
}
