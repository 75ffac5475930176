#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "dvh_alloc.h"
#include "dvh_save.h"
#include "dvh_scene.h"
#include "leveldata_fixtures.h"

namespace {

struct Adapted {
  Bytes out;
  bool returned = false;
  dvh_scene_report_t report{};
};

Adapted adapt(const Bytes &in) {
  Adapted a;
  size_t size = 7;
  uint8_t *out = dvh_scene_adapt(in.data(), in.size(), &size, &a.report);
  a.returned = out != nullptr;
  if (out) a.out.assign(out, out + size);
  if (!out) {
    EXPECT_EQ(size, 0u);
  }
  free(out);
  return a;
}

bool has_note(const dvh_scene_report_t &r, const std::string &note) {
  for (int i = 0; i < r.note_count; ++i)
    if (note == r.notes[i]) return true;
  return false;
}

// The data of the first section of a name in a container.
Bytes section(const Bytes &b, const std::string &name) {
  uint32_t count = get32(b, 8), names = get32(b, 20), name_size = get32(b, 16);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = get32(b, 48 + 32 * i);
    for (uint32_t at = names; at + 12 < names + name_size;) {
      uint32_t length = get32(b, at + 4);
      if (get32(b, at) == id && name == reinterpret_cast<const char *>(&b[at + 12])) {
        uint32_t offset = get32(b, 48 + 32 * i + 8), size = get32(b, 48 + 32 * i + 12);
        return Bytes(b.begin() + offset, b.begin() + offset + size);
      }
      at += 12 + length;
    }
  }
  return {};
}

// Typed by hand, with a block of zeros: a version-23 scene of three sections whose entries name
// their sections at +0 (with offsets and sizes at +8 and +12) and carry a wrong id at +28.
Bytes hand_scene() {
  Bytes b = from_hex(R"(
    BE BA CE 0A  00 00 00 00  03 00 00 00  03 00 00 00   # magic, total size (set below), 3 sections, 3 names
    2F 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00   # name table size 47, its offset (set below)
    0A 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00      # container version 10
    01 00 00 00  00 00 00 00  90 00 00 00  14 05 00 00  00 00 00 00 00 00 00 00 00 00 00 00  03 00 00 00
    02 00 00 00  00 00 00 00  A4 05 00 00  04 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00  01 00 00 00
    03 00 00 00  00 00 00 00  A8 05 00 00  04 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00  02 00 00 00
    # 144: Header, 1300 bytes: version 23, "w.grf" in the first world slot
    17 00 00 00  77 2E 67 72 66 00
  )");
  b.resize(144 + 1300, 0);
  b[144 + 1284] = 7;  // a flag the adapter turns into 1
  Bytes rest = from_hex(R"(
    00 00 00 00   # 1444: Partitions
    00 00 00 00   # 1448: Hierarchy
    # 1452: names: id, length with the zero, 4 unread, text
    01 00 00 00  07 00 00 00  00 00 00 00  48 65 61 64 65 72 00                  # Header
    02 00 00 00  0B 00 00 00  00 00 00 00  50 61 72 74 69 74 69 6F 6E 73 00      # Partitions
    03 00 00 00  0A 00 00 00  00 00 00 00  48 69 65 72 61 72 63 68 79 00         # Hierarchy
  )");
  b.insert(b.end(), rest.begin(), rest.end());
  put32(b, 4, uint32_t(b.size()));
  put32(b, 20, 1452);
  return b;
}

TEST(SceneAdapter, HandFixture) {
  Bytes in = hand_scene();
  ASSERT_EQ(in.size(), 1452u + 19 + 23 + 22);
  put32(in, 16, uint32_t(in.size() - 1452));
  EXPECT_EQ(dvh_scene_version(in.data(), in.size()), 23);
  Adapted a = adapt(in);
  ASSERT_TRUE(a.returned) << a.report.reason;
  EXPECT_EQ(a.report.note_count, 1);
  Bytes header = section(a.out, "Header");
  ASSERT_EQ(header.size(), 1300u);
  EXPECT_EQ(get32(header, 0), 22u);
  EXPECT_EQ(get32(header, 1284), 1u);
  EXPECT_EQ(section(a.out, "Partitions").size(), 4u);
  dvh_save_info_t info;
  EXPECT_TRUE(dvh_save_inspect(a.out.data(), a.out.size(), &info)) << info.reason;
  EXPECT_STREQ(info.worlds[0], "w.grf");
}

TEST(SceneAdapter, EdgeCases) {
  auto lines = fixture_lines("scene_case");
  ASSERT_GE(lines.size(), 16u);
  for (const FixtureLine &f : lines) {
    SCOPED_TRACE(f.file);
    Bytes in = read_file(fixture_path(f.file));
    Adapted a = adapt(in);
    std::string reason = f["reason"] == "-" ? "" : f["reason"];
    EXPECT_EQ(a.report.version, f.number("version"));
    EXPECT_EQ(std::string(a.report.reason), reason);
    dvh_scene_report_t again;
    EXPECT_EQ(dvh_scene_readable(in.data(), in.size(), &again), reason.empty() ? 1 : 0);
    if (f["as_is"] == "1" || !reason.empty()) {
      EXPECT_FALSE(a.returned) << "read as it is, or refused";
      continue;
    }
    ASSERT_TRUE(a.returned);
    char message[128];
    EXPECT_TRUE(dvh_save_container(a.out.data(), a.out.size(), message, sizeof message)) << message;
    if (f.file == "adapt_render_v3.scn") {
      EXPECT_EQ(section(a.out, "4C56C6CC"), section(in, "4C56C6CC")) << "copied byte for byte";
    }
    if (f.file == "adapt_ai_v24.scn") {
      EXPECT_EQ(section(a.out, "A9AC56AE"), section(in, "A9AC56AE"));
    }
  }
}

TEST(SceneAdapter, NewerVersionsAreRewritten) {
  for (int version = 23; version <= 26; ++version) {
    SCOPED_TRACE(version);
    Bytes in = read_file(fixture_path("scene_v" + std::to_string(version) + ".scn"));
    EXPECT_EQ(dvh_scene_version(in.data(), in.size()), version);
    Adapted a = adapt(in);
    ASSERT_TRUE(a.returned) << a.report.reason;
    char message[128];
    EXPECT_TRUE(dvh_save_container(a.out.data(), a.out.size(), message, sizeof message)) << message;
    EXPECT_EQ(get32(a.out, 4), a.out.size());
    Bytes header = section(a.out, "Header");
    ASSERT_GE(header.size(), 1300u);
    EXPECT_EQ(get32(header, 0), version <= 25 ? 22u : 26u);
    EXPECT_LE(get32(header, 1284), 1u);
    const dvh_scene_report_t &r = a.report;
    EXPECT_EQ(std::string(r.notes[0]),
              "version " + std::to_string(version) +
                  ": states of triggers with CE or KRV actions are read as far as the 1998 actions go");
    EXPECT_TRUE(has_note(r, "colour tables of CE's fog or water (0x2) are left out"));
    EXPECT_TRUE(has_note(r, "water: a CE setting without a counterpart is left out"));
    EXPECT_TRUE(has_note(r, "swapped textures of 1 animated mesh(es) are left out"));
    EXPECT_TRUE(has_note(r, "timed CE actions under way (0x15) are left out"));
    EXPECT_TRUE(has_note(r, "keys a level turned off (CE) stay on"));
    EXPECT_TRUE(has_note(r, "the state of CE scripts (20 bytes) is left out"));
    EXPECT_TRUE(has_note(r, "the second stowed object's own placement is left out"));
    EXPECT_EQ(has_note(r, "2 of 12 active animals start inactive"), version >= 25);
    Bytes render_in = section(in, "4C56C6CC"), render_out = section(a.out, "4C56C6CC");
    EXPECT_EQ(get32(render_out, 0), 3u);
    EXPECT_EQ(render_in.size() - render_out.size(), (1 + 64 + 1 + 1 + 2) * 4u)
        << "the extension flags, 64 colour words, the CE water setting, the swap count and its 2 words";
    Bytes ai_out = section(a.out, "A9AC56AE");
    EXPECT_EQ(ai_out.size(), version >= 25 ? (5 + 10 + 1 + 3) * 4u : section(in, "A9AC56AE").size());
    EXPECT_EQ(section(in, "9FB57F53").size() - section(a.out, "9FB57F53").size(), 28u);
  }
}

TEST(SceneAdapter, VersionSearch) {
  Bytes b(8, 0);
  EXPECT_EQ(dvh_scene_version(b.data(), 7), 0);
  const char text[] = "\x11\0\0\0levels\\A.GRF";
  Bytes v(4, 0);
  v.insert(v.end(), text, text + sizeof text - 1);
  EXPECT_EQ(dvh_scene_version(v.data(), v.size()), 17);
  put32(v, 4, 0);
  EXPECT_EQ(dvh_scene_version(v.data(), v.size()), 0) << "a value of 0 gives no version";
  Adapted a = adapt(Bytes(64, 0));
  EXPECT_STREQ(a.report.reason, "its scene version could not be read");
}

TEST(SceneAdapter, EveryAllocationFailureRefuses) {
  Bytes in = read_file(fixture_path("scene_v25.scn"));
  int n = 1;
  for (;; ++n) {
    dvh_alloc_fail_at(n);
    Adapted a = adapt(in);
    dvh_alloc_fail_at(0);
    if (a.returned) break;
    EXPECT_STREQ(a.report.reason, n == 1 ? "out of memory" : a.report.reason) << n;
    EXPECT_NE(a.report.reason[0], '\0') << n;
    ASSERT_LT(n, 40);
  }
  EXPECT_GE(n, 2);
}

}  // namespace
