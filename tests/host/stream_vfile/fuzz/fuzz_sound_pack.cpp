// Fuzz target: an untrusted sound pack. Its corrected view, its merge over a small base pack and
// over itself, and its caption scan never read out of bounds, and a merge never writes more
// than 8,192 entries or 65,536 impact records; the same bytes as text tables are read too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dvh_l10n_tables.h"
#include "dvh_tr.h"
#include "stream_vfile.h"

namespace {

// Borrows the bytes: they must outlive each pack or merge that reads through it.
struct Buffer {
  const uint8_t *data;
  size_t size;
};

int read_buffer(void *user, uint64_t offset, void *out, uint64_t length) {
  const Buffer *b = static_cast<const Buffer *>(user);
  // The offset is checked first so that the subtraction cannot go below zero. Adding instead could
  // wrap: offset 10 plus a length of 2^64 - 1 gives 9, which would pass for a 12-byte buffer.
  if (offset > b->size || length > b->size - offset) return 0;
  std::memcpy(out, b->data + offset, length);
  return 1;
}

uint32_t get32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// One entry over a 38-byte record.
std::vector<uint8_t> small_pack() {
  std::vector<uint8_t> p(24 + 56 + 38, 0);
  const uint32_t header[6] = {336, 1, 24, 0, 0, 1};
  std::memcpy(p.data(), header, sizeof header);
  // The record starts at 24 + 56 = 80 and is a 36-byte header with 2 zero bytes of payload, 38 in
  // all.
  const uint32_t entry[3] = {0x1234, 80, 38};
  std::memcpy(&p[24], entry, sizeof entry);
  const uint32_t record[9] = {0x524F4257, 110, 36, 0, 2, 2, 22050, 0x110, 36};
  std::memcpy(&p[80], record, sizeof record);
  // The directory entry repeats the record's 36-byte header from its byte 20 on, which fills it
  // exactly: 20 + 36 = 56.
  std::memcpy(&p[24 + 20], record, sizeof record);
  return p;
}

void check_merge(const stream_source_t *sources, uint32_t count) {
  kva_merge_stats_t stats;
  kva_merge *merge = kva_merge_open(sources, count, &stats);
  // Refusing the sources is a valid result; once a merge opens, every check below must hold, and
  // abort is what makes the fuzzer report a failure.
  if (!merge) return;
  uint8_t header[24];
  if (kva_merge_read(merge, 0, header, 24) != 24) std::abort();
  if (get32(header + 20) > 8192 || get32(header + 12) > 65536) std::abort();
  // Reading the whole merge touches each of its parts, so a size that promises more than can be
  // read shows up as a short count.
  std::vector<uint8_t> all(kva_merge_size(merge));
  if (kva_merge_read(merge, 0, all.data(), all.size()) != int64_t(all.size())) std::abort();
  kva_merge_close(merge);
}

void ignore_caption(void *, uint32_t, const void *block, size_t length) {
  // The scan may only hand over blocks that the line parser accepts.
  if (dvh_caption_lines(block, length, nullptr, nullptr) < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Buffer input{data, size};
  const uint8_t restored_record[40] = {'W', 'B', 'O', 'R', 110, 0, 0, 0, 36};
  const stream_restored_sample restored = {0x1234, restored_record, sizeof restored_record, "-"};
  const uint8_t block[13] = {13, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0};
  // The fix takes its code from bytes 24 to 27, where the first entry starts when the directory
  // follows the header. A fixed code would rarely match one in a random input. Inputs under 28
  // bytes use 0.
  const stream_caption_fix fix = {size >= 28 ? get32(data + 24) : 0, block, sizeof block};
  stream_pack *view = stream_pack_open(read_buffer, &input, size, &restored, 1, &fix, 1, nullptr);
  if (view) {
    std::vector<uint8_t> all(stream_pack_size(view));
    if (stream_pack_read(view, 0, all.data(), all.size()) != int64_t(all.size())) std::abort();
    stream_pack_close(view);
  }
  dvh_kva_captions(read_buffer, &input, size, ignore_caption, nullptr, nullptr);
  const std::vector<uint8_t> base = small_pack();
  Buffer base_buffer{base.data(), base.size()};
  const stream_source_t over_base[2] = {{read_buffer, &base_buffer, base.size()},
                                        {read_buffer, &input, size}};
  check_merge(over_base, 2);
  // The input is base and addition at once, so its codes meet their own duplicates.
  const stream_source_t over_itself[3] = {over_base[1], over_base[1], over_base[1]};
  check_merge(over_itself, 3);
  // The results are ignored, because refusing the bytes is as good as reading them.
  dvh_caption_lines(data, size, nullptr, nullptr);
  dvh_l10n_read_subtitles(data, size, nullptr, nullptr);
  dvh_l10n_read_strings(data, size, nullptr, nullptr);
  dvh_tr_parse(data, size, nullptr, nullptr);
  uint32_t counts[5];
  dvh_gs_parse(data, size, 1251, 1, nullptr, nullptr, counts);
  return 0;
}
