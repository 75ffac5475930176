/*
 * Rewrites saved scenes of formats 23 to 26 into the older layout and reports what was dropped or
 * why a file was refused. dvh_scene_adapt finds the version, gives older files to dvh_save_state
 * for checking alone, and hands the rest to adapt, which validates the section table and lets
 * convert pick a rewriter by section name. Output goes through Out, whose failure flag is sticky,
 * so writers append freely and adapt tests the flag afterwards. dvh_save_state also checks the
 * finished file before the caller gets it.
 */
#include "dvh_scene.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "dvh_alloc.h"
#include "dvh_groff_internal.h"
#include "dvh_save.h"

using dvh::groff::rd32;

namespace {

constexpr uint32_t k_magic = 0x0ACEBABE;
constexpr int k_newest = 26;
constexpr uint32_t k_section_limit = 4u << 20;

// The output buffer, grown by doubling.
struct Out {
  uint8_t *data = nullptr;
  uint64_t size = 0, room = 0;
  // Once set it stays set: reserve then returns false and put writes nothing, while data still
  // holds the last good block for adapt to free.
  bool failed = false;
  bool reserve(uint64_t more) {
    if (failed) return false;
    if (size + more <= room) return true;
    uint64_t want = room ? room : 4096;
    while (want < size + more) want *= 2;
    uint8_t *grown = static_cast<uint8_t *>(dvh_alloc_again(data, want, 1));
    if (!grown) return !(failed = true);
    data = grown;
    room = want;
    return true;
  }
  void put(const void *bytes, uint64_t n) {
    if (n && reserve(n)) {
      memcpy(data + size, bytes, n);
      size += n;
    }
  }
  void word(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    put(b, 4);
  }
};

struct Report {
  dvh_scene_report_t *r;
  void note(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (r->note_count >= 12) return;
    va_list args;
    va_start(args, format);
    vsnprintf(r->notes[r->note_count++], sizeof r->notes[0], format, args);
    va_end(args);
  }
  bool refuse(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    vsnprintf(r->reason, sizeof r->reason, format, args);
    va_end(args);
    return false;
  }
};

// Words of a section: a word past the end reads as 0 and marks the section ended.
struct Words {
  const uint8_t *p;
  uint32_t size, at = 0;
  bool ended = false;
  uint32_t next() {
    // One to three stray bytes at the end count as ended too. Moving at to size makes later reads
    // fail the same way, so callers can test ended once after a batch of reads.
    if (size - at < 4) {
      ended = true;
      at = size;
      return 0;
    }
    uint32_t v = rd32(p + at);
    at += 4;
    return v;
  }
  uint32_t left() const { return size - at; }
};

bool render(const uint8_t *d, uint32_t size, Out &out, Report &rep) {
  if (size < 4) return rep.refuse("render section version %u", 0u);
  uint32_t version = rd32(d);
  if (version > 4) return rep.refuse("render section version %u", version);
  if (version < 4) {
    out.put(d, size);
    return true;
  }
  Words w{d, size};
  auto copy = [&](uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) out.word(w.next());
  };
  w.next();
  out.word(3);
  uint32_t a = w.next();
  out.word(a);
  if (a == 1) copy(15);
  copy(6);
  uint32_t b = w.next();
  out.word(b);
  if (b == 2) copy(10);
  if (b == 1) copy(22);
  copy(2);
  uint32_t c = w.next();
  // c is consumed but not written, and neither are its words: c = 2 skips 64 of them.
  if (c > 3) return rep.refuse("render section: unknown extension 0x%X", c);
  if (c) {
    for (uint32_t i = 0; i < 32 * c; ++i) w.next();
    rep.note("colour tables of CE's fog or water (0x%X) are left out", c);
  }
  copy(5);
  uint32_t water = w.next();
  // Tested before water is used, because a section that ran out would yield 0 and be reported as
  // an unknown block version.
  if (w.ended) return rep.refuse("the render section ends inside a value");
  if (water == 1) {
    out.word(1);
    copy(11);
  } else if (water == 2) {
    out.word(1);
    if (w.next()) rep.note("water: a CE setting without a counterpart is left out");
    for (int i = 1; i <= 11; ++i) {
      uint32_t v = w.next();
      float f;
      memcpy(&f, &v, 4);
      if (i == 6 || i == 7) {
        if (f < 0) return rep.refuse("render section: water decay %g", double(f));
        // The 256th root scaled by 65536: 1.0 becomes 65536, while 0 stays 0.
        if (f != 0) f = float(pow(double(f), 1.0 / 256.0) * 65536.0);
        memcpy(&v, &f, 4);
      } else if (i == 8 || i == 9) {
        f *= 65536.0f;
        memcpy(&v, &f, 4);
      }
      out.word(v);
    }
  } else {
    return rep.refuse("render section: water block version %u", water);
  }
  copy(5);
  if (w.ended) return rep.refuse("the render section ends inside a value");
  uint32_t swapped = 0;
  // Each round takes 7 words plus a swap count that is not written, then skips 8 bytes per swap. A
  // remainder too short for a record sets ended and is refused.
  while (w.left() > 0) {
    copy(7);
    uint32_t swaps = w.next();
    if (w.ended) return rep.refuse("the render section ends inside a value");
    if (swaps > w.left() / 8)
      return rep.refuse("render section: %u texture swaps in an animated mesh", swaps);
    for (uint32_t i = 0; i < 2 * swaps; ++i) w.next();
    if (swaps) ++swapped;
  }
  if (swapped) rep.note("swapped textures of %u animated mesh(es) are left out", swapped);
  return true;
}

bool ai(const uint8_t *d, uint32_t size, int version, Out &out, Report &rep) {
  if (version < 25) {
    out.put(d, size);
    return true;
  }
  Words w{d, size};
  for (int i = 0; i < 5; ++i) out.word(w.next());
  uint32_t n = w.next();
  if (n > size / 4) return rep.refuse("AI section: %u active animals", n);
  // The count is not written; the output has ten fixed slots. With n = 3, three values and seven
  // zeros go out; with n = 12, ten values go out and the loop below skips two.
  for (uint32_t i = 0; i < 10; ++i) out.word(i < n ? w.next() : 0);
  for (uint32_t i = 10; i < n; ++i) w.next();
  if (n > 10) rep.note("%u of %u active animals start inactive", n - 10, n);
  uint32_t m = w.next();
  if (m > size / 4) return rep.refuse("AI section: %u listed animals", m);
  out.word(m);
  for (uint32_t i = 0; i < m; ++i) out.word(w.next());
  // The section must be used up exactly; ended is tested as well because running out also sets at
  // to size.
  if (w.ended || w.at != size) return rep.refuse("AI section: %u bytes, %u read", size, w.at);
  return true;
}

bool player(const uint8_t *d, uint32_t size, int version, Out &out, Report &rep) {
  uint64_t count_at;
  // count_at is the offset of the joint count. It depends on the version and, above 25, on bit 0
  // of the word at 36. When that bit is set, the length at 40 moves it: length 100 puts the count
  // at 180, so 184 bytes are needed.
  if (version <= 25) {
    if (size < 76) return rep.refuse("the player section is %u bytes", size);
    count_at = 72;
  } else {
    if (size < 40) return rep.refuse("the player section is %u bytes", size);
    if (!(rd32(d + 36) & 1)) {
      if (size < 80) return rep.refuse("the player section is %u bytes", size);
      count_at = 76;
    } else {
      if (size < 44 || size - 44 < rd32(d + 40)) return rep.refuse("the player section is %u bytes", size);
      count_at = uint64_t(rd32(d + 40)) + 80;
      if (size < count_at + 4) return rep.refuse("the player section is %u bytes", size);
    }
  }
  uint32_t joints = rd32(d + count_at);
  if (joints > size / 48) return rep.refuse("player section: %u joints", joints);
  uint64_t p = count_at + 48ull * joints;
  if (size < p + 240) return rep.refuse("the player section ends inside a value");
  // The values 0x80 and 0x81 mark a record that is 28 bytes longer, hence the minimum of 268 below
  // instead of 240.
  uint8_t mark = d[p + 11];
  if (mark != 0x80 && mark != 0x81) {
    out.put(d, size);
    return true;
  }
  if (size < p + 268) return rep.refuse("the player section ends inside a value");
  out.put(d, p + 11);
  uint8_t plain = mark & 0x7F;
  // The mark keeps its low bits, so 0x81 becomes 1. After the next 112 bytes, the 28 bytes from p
  // + 124 to p + 151 are skipped.
  out.put(&plain, 1);
  out.put(d + p + 12, 112);
  out.put(d + p + 152, size - (p + 152));
  rep.note("the second stowed object's own placement is left out");
  return true;
}

bool convert(const char *name, const uint8_t *d, uint32_t size, int version, Out &out, Report &rep) {
  if (strcmp(name, "Header") == 0) {
    if (size < 1300) return rep.refuse("the header section is %u bytes", size);
    uint64_t at = out.size;
    out.put(d, size);
    if (out.failed) return true;
    // Taken after the put, which may have moved the buffer. A failed put returns true above
    // because adapt tests out.failed itself.
    uint8_t *h = out.data + at;
    if (version <= 25) h[0] = 22, h[1] = h[2] = h[3] = 0;
    h[1284] = h[1284] ? 1 : 0;
    h[1285] = h[1286] = h[1287] = 0;
    return true;
  }
  if (strcmp(name, "4C56C6CC") == 0) return render(d, size, out, rep);
  if (strcmp(name, "A9AC56AE") == 0) return ai(d, size, version, out, rep);
  if (strcmp(name, "9FB57F53") == 0) return player(d, size, version, out, rep);
  // This test and the two after it add a note and nothing else; the section still reaches the
  // plain copy at the end. Size is tested first so that a short section is not read past its end.
  if (strcmp(name, "190DAD34") == 0 && size >= 4 && rd32(d))
    rep.note("timed CE actions under way (0x%X) are left out", rd32(d));
  if (strcmp(name, "4B642136") == 0 && size >= 12 && (rd32(d + 4) != 0xFFFFFFFFu || (rd32(d + 8) & 1)))
    rep.note("keys a level turned off (CE) stay on");
  if (strcmp(name, "1C1CA6D4") == 0 && size > 16)
    rep.note("the state of CE scripts (%u bytes) is left out", size);
  out.put(d, size);
  return true;
}

// The section's name by id, cut to 15 characters; false when the name table has none.
bool section_name(const uint8_t *b, uint64_t table, uint64_t table_size, uint32_t id, char (&name)[16]) {
  uint64_t at = table, end = table + table_size;
  // Each entry has 12 bytes ahead of its name. Testing the length against what is left keeps at
  // from passing end; when an id occurs twice, the first entry wins.
  while (end - at >= 12) {
    uint32_t entry_id = rd32(b + at), length = rd32(b + at + 4);
    if (length > end - at - 12) return false;
    if (entry_id == id) {
      size_t n = strnlen(reinterpret_cast<const char *>(b + at + 12), std::min<uint32_t>(length, 15));
      memcpy(name, b + at + 12, n);
      name[n] = '\0';
      return true;
    }
    at += 12 + length;
  }
  return false;
}

uint8_t *adapt(const uint8_t *b, size_t size, size_t *out_size, Report &rep) {
  int version = rep.r->version;
  if (size < 48 || rd32(b) != k_magic) return rep.refuse("not a scene file"), nullptr;
  uint32_t count = rd32(b + 8), names = rd32(b + 12);
  if (count < 1 || count > 65536 || names > 65536 || (size - 48) / 32 < count)
    return rep.refuse("%u sections do not fit the file", count), nullptr;
  uint64_t table = rd32(b + 20), table_size = rd32(b + 16);
  if (table > size || table_size > size - table)
    return rep.refuse("the symbol table lies outside the file"), nullptr;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = b + 48 + 32ull * i;
    uint64_t offset = rd32(e + 8), length = rd32(e + 12);
    if (offset > size || length > size - offset)
      return rep.refuse("section %u lies outside the file", i), nullptr;
    sum += length;
    // A total above the file size means that sections must share bytes. The test also bounds the
    // input that convert has to process.
    if (sum > size) return rep.refuse("its sections overlap"), nullptr;
    if (length > k_section_limit) return rep.refuse("section %u is %u bytes", i, uint32_t(length)), nullptr;
  }
  rep.note("version %d: states of triggers with CE or KRV actions are read as far as the 1998 actions go",
           version);
  Out out;
  // Header and section table go out first with their old offsets and lengths, so that each entry
  // can be patched in place once its section is written.
  out.put(b, 48 + 32ull * count);
  int headers = 0;
  for (uint32_t i = 0; i < count && !out.failed; ++i) {
    const uint8_t *e = b + 48 + 32ull * i;
    char name[16];
    if (!section_name(b, table, table_size, rd32(e), name)) {
      free(out.data);
      return rep.refuse("section %u has no name", i), nullptr;
    }
    const uint8_t *d = b + rd32(e + 8);
    uint32_t length = rd32(e + 12);
    // Exactly one section must be a header that starts with the version dvh_scene_version found by
    // searching, which confirms that find.
    if (strcmp(name, "Header") == 0 && length >= 1300 && int(rd32(d)) == version) ++headers;
    uint64_t start = out.size;
    if (!convert(name, d, length, version, out, rep)) {
      free(out.data);
      return nullptr;
    }
    if (out.failed) break;
    uint8_t *entry = out.data + 48 + 32ull * i;
    uint64_t written = out.size - start;
    for (int k = 0; k < 4; ++k) {
      entry[8 + k] = uint8_t(start >> (8 * k));
      entry[12 + k] = uint8_t(written >> (8 * k));
    }
  }
  // Skipped after a failed allocation, because the loop then stopped early and headers may be too
  // low.
  if (!out.failed && headers != 1) {
    free(out.data);
    return rep.refuse("its header section is not version %d's", version), nullptr;
  }
  uint64_t names_at = out.size;
  out.put(b + table, table_size);
  if (out.failed || out.size >= (1ull << 32)) {
    free(out.data);
    return rep.refuse("out of memory"), nullptr;
  }
  for (int k = 0; k < 4; ++k) {
    out.data[4 + k] = uint8_t(out.size >> (8 * k));
    out.data[20 + k] = uint8_t(names_at >> (8 * k));
  }
  if (!dvh_save_state(out.data, out.size, rep.r->reason, sizeof rep.r->reason)) {
    free(out.data);
    return nullptr;
  }
  *out_size = out.size;
  return out.data;
}

}  // namespace

extern "C" int dvh_scene_version(const void *bytes, size_t size) {
  if (!bytes || size <= 7) return 0;
  const uint8_t *b = static_cast<const uint8_t *>(bytes);
  // Works without the section table: finds .grf in either case, walks back over printable
  // characters to the start of the path and reads the four bytes before it. For the bytes 1A 00 00
  // 00 followed by "a.grf" the walk stops at offset 4 and the result is 26. A value outside 1 to
  // 255 is passed over and the search goes on.
  for (size_t at = 4; at + 4 <= size; ++at) {
    if (b[at] != '.' || strncasecmp(reinterpret_cast<const char *>(b + at), ".grf", 4) != 0) continue;
    size_t start = at;
    while (start > 4 && at - start < 261 && b[start - 1] >= 0x20 && b[start - 1] <= 0x7E) --start;
    if (start == at) continue;
    uint32_t v = rd32(b + start - 4);
    if (v >= 1 && v <= 255) return int(v);
  }
  return 0;
}

extern "C" uint8_t *dvh_scene_adapt(const void *bytes, size_t size, size_t *out_size,
                                    dvh_scene_report_t *report) {
  dvh_scene_report_t local;
  if (!report) report = &local;
  memset(report, 0, sizeof *report);
  size_t dummy;
  if (!out_size) out_size = &dummy;
  *out_size = 0;
  Report rep{report};
  const uint8_t *b = static_cast<const uint8_t *>(bytes);
  report->version = b ? dvh_scene_version(b, size) : 0;
  if (report->version == 0) return rep.refuse("its scene version could not be read"), nullptr;
  if (report->version <= 22) {
    dvh_save_state(b, size, report->reason, sizeof report->reason);
    return nullptr;
  }
  if (report->version > k_newest)
    return rep.refuse("scene version %d is newer than %d", report->version, k_newest), nullptr;
  return adapt(b, size, out_size, rep);
}

extern "C" int dvh_scene_readable(const void *bytes, size_t size, dvh_scene_report_t *report) {
  dvh_scene_report_t local;
  if (!report) report = &local;
  // Does the full conversion and throws the result away, so it costs as much as dvh_scene_adapt,
  // and running out of memory counts as unreadable.
  size_t n = 0;
  free(dvh_scene_adapt(bytes, size, &n, report));
  return report->reason[0] == '\0';
}
