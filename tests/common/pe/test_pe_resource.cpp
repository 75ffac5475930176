// The resource-directory walk over a small directory built here: keys by id and by text, the
// first language, and reads refused at the window's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dvh_pe_resource.h"

namespace {

struct Bytes {
  std::vector<uint8_t> b;
  void u16(size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
  }
  void u32(size_t at, uint32_t v) {
    u16(at, v & 0xFFFF);
    u16(at + 2, v >> 16);
  }
  // A directory header at at with its entries (name field, offset field), the named ones first.
  void directory(size_t at, uint32_t named, const std::vector<std::pair<uint32_t, uint32_t>> &entries) {
    u16(at + 12, named);
    u16(at + 14, uint32_t(entries.size()) - named);
    for (size_t i = 0; i < entries.size(); ++i) u32(at + 16 + 8 * i, entries[i].first), u32(at + 20 + 8 * i, entries[i].second);
  }
  void name(size_t at, const char *text) {
    u16(at, uint32_t(std::strlen(text)));
    for (size_t i = 0; text[i]; ++i) u16(at + 2 + 2 * i, uint8_t(text[i]));
  }
};

constexpr uint32_t kDir = 0x80000000u;

int read_window(void *context, uint64_t offset, void *out, uint32_t size) {
  const auto &b = *static_cast<const std::vector<uint8_t> *>(context);
  if (offset > b.size() || b.size() - offset < size) return 0;
  std::memcpy(out, b.data() + offset, size);
  return 1;
}

// Root: a named type "Wave" (at 0x100) and the id types 6 (0x40) and 9 (0x180). Type 6 holds the
// ids 1 (0x60, two languages, the first 0x409 at data 0x200) and 2 (0x80, whose first language is a
// sub-directory); "Wave" holds the named "Intro" (0x140, data 0x210); type 9 holds id 3 whose
// language directory is empty (0x1A0).
std::vector<uint8_t> directory() {
  Bytes d;
  d.directory(0x00, 1, {{kDir | 0xC0, kDir | 0x100}, {6, kDir | 0x40}, {9, kDir | 0x180}});
  d.directory(0x40, 0, {{1, kDir | 0x60}, {2, kDir | 0x80}});
  d.directory(0x60, 0, {{0x409, 0x200}, {0x407, 0x210}});
  d.directory(0x80, 0, {{0x409, kDir | 0x60}, {0x407, 0x210}});
  d.directory(0x100, 1, {{kDir | 0xD0, kDir | 0x140}});
  d.directory(0x140, 0, {{0, 0x210}});
  d.directory(0x180, 0, {{3, kDir | 0x1A0}});
  d.directory(0x1A0, 0, {});
  d.name(0xC0, "Wave");
  d.name(0xD0, "Intro");
  d.u32(0x200, 0x5000), d.u32(0x204, 0x24);
  d.u32(0x210, 0x6000), d.u32(0x214, 0x30);
  return d.b;
}

TEST(PeResource, KeysByIdAndTextTakeTheFirstLanguage) {
  std::vector<uint8_t> dir = directory();
  struct Case {
    const char *type_text;
    uint32_t type;
    const char *name_text;
    uint32_t name;
    int found;
    uint32_t entry, rva, size;
  } cases[] = {
      {nullptr, 6, nullptr, 1, 1, 0x200, 0x5000, 0x24},  // the first language, 0x409
      {"WAVE", 0, "intro", 0, 1, 0x210, 0x6000, 0x30},   // names without case
      {"Wave", 0, "Intr", 0, 0},                         // a shorter name is another name
      {"Waves", 0, "Intro", 0, 0},
      {nullptr, 6, nullptr, 2, 0},      // the first language is a sub-directory
      {nullptr, 9, nullptr, 3, 0},      // no language at all
      {nullptr, 7, nullptr, 1, 0},      // no such type
      {nullptr, 6, nullptr, 3, 0},      // no such name
      {"6", 0, nullptr, 1, 0},          // a text never matches an id entry
      {nullptr, 0xC0, nullptr, 1, 0},   // nor an id a named entry
  };
  for (const Case &c : cases) {
    const dvh_pe_resource_key_t type{c.type_text, c.type}, name{c.name_text, c.name};
    dvh_pe_resource_t got{7, 7, 7};
    SCOPED_TRACE(std::string(c.type_text ? c.type_text : std::to_string(c.type)) + "/" +
                 (c.name_text ? c.name_text : std::to_string(c.name)));
    ASSERT_EQ(dvh_pe_resource_find(read_window, &dir, &type, &name, &got), c.found);
    if (c.found) {
      EXPECT_EQ(got.entry, c.entry);
      EXPECT_EQ(got.rva, c.rva);
      EXPECT_EQ(got.size, c.size);
    } else {
      EXPECT_EQ(got.rva, 7u) << "untouched";
    }
  }
}

TEST(PeResource, AReadPastTheWindowRefusesTheLookup) {
  const std::vector<uint8_t> whole = directory();
  const dvh_pe_resource_key_t type{nullptr, 6}, name{nullptr, 1};
  dvh_pe_resource_t got;
  // The data entry's size field ends at 0x208: a window of exactly that finds it, one byte less not.
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + 0x208);
  EXPECT_EQ(dvh_pe_resource_find(read_window, &cut, &type, &name, &got), 1);
  cut.pop_back();
  EXPECT_EQ(dvh_pe_resource_find(read_window, &cut, &type, &name, &got), 0);
  // The root's header alone.
  std::vector<uint8_t> header(whole.begin(), whole.begin() + 16);
  EXPECT_EQ(dvh_pe_resource_find(read_window, &header, &type, &name, &got), 0);
}

}  // namespace
