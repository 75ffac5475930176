// Reading the 104-byte Smacker file header.
#include "smk_header.h"

#include <string.h>

namespace {

// Builds a little-endian value byte by byte, so neither alignment nor host byte order matters.
uint32_t rd32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Track descriptor bits.
constexpr uint32_t k_track_present = 0x40000000;
constexpr uint32_t k_track_16bit = 0x20000000;
constexpr uint32_t k_track_stereo = 0x10000000;
constexpr uint32_t k_track_rate = 0x00FFFFFF;

uint32_t memory_read(void *handle, uint64_t offset, void *buffer, uint32_t length) {
  const smk_memory_t *m = static_cast<const smk_memory_t *>(handle);
  // Checked first so that the subtraction cannot wrap. With size 100, offset 90 and length 32, 10
  // bytes are copied.
  if (offset >= m->size) return 0;
  uint64_t left = m->size - offset;
  uint32_t n = left < length ? uint32_t(left) : length;
  memcpy(buffer, m->bytes + offset, n);
  return n;
}

}  // namespace

extern "C" int smk_header_parse(const void *bytes, size_t length, smk_header *header) {
  memset(header, 0, sizeof *header);
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  if (!p || length < SMK_HEADER_SIZE || memcmp(p, "SMK", 3) != 0 || (p[3] != '2' && p[3] != '4')) return 0;
  header->version = uint32_t(p[3] - '0');
  header->width = rd32(p + 4);
  header->height = rd32(p + 8);
  header->frames = rd32(p + 12);
  header->frame_rate = int32_t(rd32(p + 16));
  header->flags = rd32(p + 20);
  for (int i = 0; i < SMK_TRACKS; i++) {
    uint32_t d = rd32(p + 72 + 4 * i);
    smk_track_t &t = header->tracks[i];
    // For example, 0x60005622 is a present 16-bit mono track at 22050 Hz.
    t.rate = (d & k_track_present) ? (d & k_track_rate) : 0;
    t.channels = (d & k_track_stereo) ? 2 : 1;
    t.bits = (d & k_track_16bit) ? 16 : 8;
  }
  // A refusal here leaves the parsed fields filled in. The size limit also keeps width times
  // height within 32 bits.
  return header->frames != 0 && header->width >= 1 && header->width <= SMK_MAX_SIZE && header->height >= 1 &&
         header->height <= SMK_MAX_SIZE;
}

extern "C" uint64_t smk_frame_duration_us(int32_t frame_rate) {
  // Positive values are milliseconds, negative ones units of 10 microseconds: 40 gives 40000 and
  // -6667 gives 66670. Widening before the negation keeps the lowest int32_t from overflowing.
  if (frame_rate > 0) return uint64_t(frame_rate) * 1000;
  if (frame_rate < 0) return uint64_t(-int64_t(frame_rate)) * 10;
  return 100000;
}

extern "C" uint32_t smk_shown_height(const smk_header *header) {
  // Both flags together still double only once.
  return (header->flags & (SMK_FLAG_INTERLACED | SMK_FLAG_DOUBLED)) ? header->height * 2 : header->height;
}

extern "C" void smk_memory_source(smk_source_t *source, const smk_memory_t *buffer) {
  // The cast only fits the handle's type; memory_read never writes through it.
  source->handle = const_cast<smk_memory_t *>(buffer);
  source->size = buffer->size;
  source->read = memory_read;
}
