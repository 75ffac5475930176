/*
 * Exercises the guest PE32 mapper end to end: images made by PeBuilder are mapped into guest
 * memory, then read back, bound and searched for exports. The fixture starts guest memory before a
 * test and shuts it down afterwards, so mapped regions do not carry over between its tests. A
 * mapping comes first and fills in an image record, which section lookup, binding and export
 * lookup then work from. Damage is done in one of three places, depending on which step has to
 * notice it: builder fields before build(), bytes of the finished file, or the mapped directory in
 * guest memory. The last suite takes the same path with real DLLs read from disk.
 */
#include "gm_pe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gm_memory.h"
#include "pe_builder.h"

namespace {

using pe_test::Export;
using pe_test::Import;
using pe_test::PeBuilder;

class PeMapper : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gm_init(nullptr, 0), 1); }
  void TearDown() override { gm_shutdown(); }

  // Maps into the fixture's image and err, so a second call in the same test writes to the same
  // two members. The base argument matters to the tests that pass GM_PE_AT_GIVEN; the others leave
  // it 0.
  int map(const std::vector<uint8_t> &bytes, int mode = GM_PE_AT_PREFERRED, uint32_t base = 0) {
    return gm_pe_map_memory(bytes.data(), bytes.size(), mode, base, &image, err, sizeof err);
  }
  // Copies through memcpy because a guest address need not be aligned for a host uint32_t.
  uint32_t read32(uint32_t address) {
    uint32_t v = 0;
    std::memcpy(&v, gm_ptr(address, 4), 4);
    return v;
  }

  gm_pe_image_t image{};
  char err[128] = {};
};

// The smallest image that maps: one page of code at 0x1000 whose first byte is a ret, which is
// also where the builder's default entry point lies. It has no relocation directory, so it can
// only be used at its own base. Its computed SizeOfImage is 0x2000, which leaves 0x2000 free for a
// test to add a directory section.
PeBuilder one_section_image() {
  PeBuilder b;
  b.add_section(".text", 0x1000, 0x1000).raw[0] = 0xC3;
  return b;
}

TEST_F(PeMapper, RefusesMalformedHeadersInOrderAndMapsNothing) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int code;
    const char *text;
  };
  std::vector<Case> cases;
  // One byte short of the 64-byte DOS header.
  cases.push_back({"63 bytes", std::vector<uint8_t>(63, 'M'), GM_PE_BAD_IMAGE, "not an MZ file"});
  {
    std::vector<uint8_t> f = one_section_image().build();
    f[0] = 'Z';
    cases.push_back({"no MZ", f, GM_PE_BAD_IMAGE, "not an MZ file"});
  }
  {
    std::vector<uint8_t> f = one_section_image().build();
    // The PE signature, file header and PE32 optional header take 4 + 20 + 224 = 248 bytes. With
    // only 247 bytes left after e_lfanew they miss by one, which pins the exact limit.
    const uint32_t lfanew = uint32_t(f.size() - 247);
    std::memcpy(&f[60], &lfanew, 4);
    cases.push_back({"e_lfanew = length - 247", f, GM_PE_BAD_IMAGE, "bad e_lfanew"});
    // Read as unsigned, -4 would be 0xFFFFFFFC, so this row covers a bounds check that adds to the
    // offset and wraps.
    const int32_t negative = -4;
    std::memcpy(&f[60], &negative, 4);
    cases.push_back({"negative e_lfanew", f, GM_PE_BAD_IMAGE, "bad e_lfanew"});
  }
  {
    PeBuilder b = one_section_image();
    b.magic = 0x20B;
    cases.push_back({"PE32+", b.build(), GM_PE_BAD_IMAGE, "not a PE32 i386 image"});
    b = one_section_image();
    b.machine = 0x8664;
    cases.push_back({"x86-64 machine", b.build(), GM_PE_BAD_IMAGE, "not a PE32 i386 image"});
  }
  {
    PeBuilder b;
    // Seventeen is one past the limit; SixteenSectionsAreAccepted holds the other side of it.
    for (int i = 0; i < 17; ++i) b.add_section(".s" + std::to_string(i), 0x1000 * (i + 1), 0x100);
    cases.push_back({"17 sections", b.build(), GM_PE_BAD_IMAGE, "too many sections"});
  }
  {
    std::vector<uint8_t> f = one_section_image().build();
    f.resize(0x80 + 248 + 20);  // cuts the only section header in half
    cases.push_back({"section table cut", f, GM_PE_BAD_IMAGE, "section table past the end of the file"});
  }
  {
    PeBuilder b = one_section_image();
    // The section ends at 0x2000, so a SizeOfImage of 0x1000 leaves it wholly outside.
    b.image_size = 0x1000;  // the section at 0x1000 lies past it
    cases.push_back({"section outside", b.build(), GM_PE_BAD_IMAGE, "section outside SizeOfImage"});
    b = one_section_image();
    // The computed image size is still 0x2000. The builder makes the file 0x4000 bytes or longer
    // to match, so the headers do not run past the file, only past the image.
    b.headers_size = 0x4000;
    cases.push_back({"headers past the image", b.build(), GM_PE_BAD_IMAGE, "bad SizeOfHeaders"});
    b = one_section_image();
    b.image_size = 1;
    b.sections.clear();
    b.image_size = 0;
    std::vector<uint8_t> f = b.build();
    const uint32_t zero = 0;
    // A zero image_size asks the builder to compute one, so a real zero must be patched into the
    // finished file. The optional header starts at 0x80 + 24 and SizeOfImage is 56 bytes into it.
    // The row expects a placement error, not a header error.
    std::memcpy(&f[0x80 + 24 + 56], &zero, 4);
    cases.push_back({"SizeOfImage 0", f, GM_PE_NO_PLACE, "address range in use"});
  }
  for (const Case &c : cases) {
    // Counted anew for each row, so the check compares the mapper with itself and does not depend
    // on how many regions guest memory starts with.
    const uint32_t regions = gm_region_count();
    EXPECT_EQ(map(c.bytes), c.code) << c.what;
    EXPECT_STREQ(err, c.text) << c.what;
    EXPECT_EQ(gm_region_count(), regions) << c.what << ": a failed mapping left a region behind";
    EXPECT_EQ(image.base, 0u) << c.what;
  }
}

// The section table ends at 0x80 + 248 + 16 * 40 = 1016 bytes, still inside the default 0x400
// bytes of headers.
TEST_F(PeMapper, SixteenSectionsAreAccepted) {
  PeBuilder b;
  for (int i = 0; i < 16; ++i) b.add_section(".s" + std::to_string(i), 0x1000 * (i + 1), 0x100);
  ASSERT_EQ(map(b.build()), GM_PE_OK) << err;
  EXPECT_EQ(image.section_count, 16u);
  EXPECT_STREQ(image.sections[15].name, ".s15");
}

TEST_F(PeMapper, LaysSectionsOutWithTheirSizes) {
  PeBuilder b;
  // A reference from add_section holds only until the next add_section, which may move the vector.
  // That is why each section's raw bytes are set before the next section is added.
  auto &text = b.add_section(".text", 0x1000, 0x1000);
  text.raw.assign(0x1200, 0xAA);  // raw longer than virtual: only 0x1000 bytes copied
  auto &data = b.add_section(".data", 0x3000, 0);
  data.raw.assign(0x200, 0xBB);  // VirtualSize 0: maps the raw size
  auto &bss = b.add_section(".lost", 0x4000, 0x100);
  bss.raw.assign(0x100, 0xCC);
  bss.raw_pointer = 0x100000;  // raw data past the end of the file: stays zero
  b.entry_rva = 0x1010;
  ASSERT_EQ(map(b.build()), GM_PE_OK) << err;

  EXPECT_EQ(image.base, 0x400000u);
  EXPECT_EQ(image.entry, 0x401010u);
  // The last section ends at 0x4100, which the builder rounds up to a whole page, 0x5000.
  EXPECT_EQ(image.size, 0x5000u);
  EXPECT_EQ(image.relocations_applied, 0u);
  EXPECT_EQ(image.time_stamp, 0x12345678u);
  const uint8_t *mem = static_cast<const uint8_t *>(gm_ptr(0x400000, 0x5000));
  EXPECT_EQ(mem[0], 'M');
  EXPECT_EQ(mem[0x1FFF], 0xAA);
  // Had all 0x1200 raw bytes been copied, 0xAA would run on to 0x21FF; the gap between the two
  // sections must stay zero.
  EXPECT_EQ(mem[0x2000], 0x00) << "bytes past VirtualSize were copied";
  EXPECT_EQ(mem[0x31FF], 0xBB);
  EXPECT_EQ(mem[0x4000], 0x00);
  ASSERT_NE(gm_pe_section(&image, ".data"), nullptr);
  EXPECT_EQ(gm_pe_section(&image, ".data")->mapped_size, 0x200u);
  EXPECT_EQ(gm_pe_section(&image, ".text")->address, 0x401000u);
  // A prefix of a section name must not match.
  EXPECT_EQ(gm_pe_section(&image, ".tex"), nullptr);

  const char *name = nullptr;
  ASSERT_EQ(gm_region(0x401000, nullptr, nullptr, &name), 1);
  EXPECT_STREQ(name, "image");
}

// Each target word holds its own address at base 0x400000, so after a correct move it holds its
// own address at the new base. For example the word at 0x1ffc starts as 0x401ffc and reads
// 0x10001ffc at base 0x10000000. Targets must lie at 0x1000 or above, since the section's raw data
// starts there.
PeBuilder relocatable_image(const std::vector<uint32_t> &targets) {
  PeBuilder b;
  auto &data = b.add_section(".data", 0x1000, 0x2000);
  for (uint32_t t : targets) PeBuilder::put32(data.raw, t - 0x1000, 0x400000 + t);
  b.add_relocations(0x3000, targets);
  return b;
}

TEST_F(PeMapper, PlacementAndRelocation) {
  // The first two share page 0x1000 and the third opens a second block for page 0x2000, so the
  // walk from block to block is covered too. The count below equals the three targets, so the
  // padding entry that ends each block must not be counted.
  const std::vector<uint32_t> targets = {0x1000, 0x1ffc, 0x2010};
  PeBuilder b = relocatable_image(targets);
  ASSERT_EQ(map(b.build(), GM_PE_AT_GIVEN, 0x10000000), GM_PE_OK) << err;
  EXPECT_EQ(image.base, 0x10000000u);
  EXPECT_EQ(image.relocations_applied, targets.size());
  for (uint32_t t : targets) EXPECT_EQ(read32(0x10000000 + t), 0x10000000 + t) << std::hex << t;

  // The preferred range is free: mode 0 sits there and applies nothing.
  gm_pe_image_t second{};
  // build() is const and gives the same bytes each time, so the pointer of one temporary and the
  // size of the other agree, and both live until the call has returned.
  ASSERT_EQ(
      gm_pe_map_memory(b.build().data(), b.build().size(), GM_PE_AT_PREFERRED, 0, &second, err, sizeof err),
      0);
  EXPECT_EQ(second.base, 0x400000u);
  EXPECT_EQ(second.relocations_applied, 0u);
  EXPECT_EQ(read32(0x401000), 0x401000u);

  // Now it is taken: mode 0 refuses, mode 1 moves a relocatable image first-fit.
  EXPECT_EQ(map(b.build(), GM_PE_AT_PREFERRED), GM_PE_NO_PLACE);
  EXPECT_STREQ(err, "address range in use");
  ASSERT_EQ(map(b.build(), GM_PE_PREFERRED_OR_ANY), GM_PE_OK) << err;
  EXPECT_NE(image.base, 0x400000u);
  EXPECT_EQ(read32(image.base + 0x1ffc), image.base + 0x1ffc);

  // Without relocations it cannot move.
  PeBuilder fixed = one_section_image();
  EXPECT_EQ(map(fixed.build(), GM_PE_PREFERRED_OR_ANY), GM_PE_NO_PLACE);
  EXPECT_STREQ(err, "address range in use");
  // A given base has its own message: the range may well be free, but the image cannot be adjusted
  // to it.
  EXPECT_EQ(map(fixed.build(), GM_PE_AT_GIVEN, 0x20000000), GM_PE_NO_PLACE);
  EXPECT_STREQ(err, "image has no relocations");
}

// An image that cannot sit at its ImageBase (0 is never granted as asked, an unaligned base is
// granted rounded) moves only when mode 1 may move it: first-fit, and only with relocations.
TEST_F(PeMapper, OnlyARelocatableImageLeavesItsImageBase) {
  struct Case {
    const char *what;
    uint32_t image_base;
    bool relocations;
    bool stripped;  // relocations present but the file says they were stripped
    int mode;
    int code;
    const char *text;
  } cases[] = {
      {"base 0, fixed, mode 1", 0, false, false, GM_PE_PREFERRED_OR_ANY, GM_PE_NO_PLACE,
       "address range in use"},
      {"base 0, fixed, mode 0", 0, false, false, GM_PE_AT_PREFERRED, GM_PE_NO_PLACE, "address range in use"},
      {"base 0, stripped, mode 1", 0, true, true, GM_PE_PREFERRED_OR_ANY, GM_PE_NO_PLACE,
       "address range in use"},
      {"unaligned, fixed, mode 1", 0x400800, false, false, GM_PE_PREFERRED_OR_ANY, GM_PE_NO_PLACE,
       "address range in use"},
      {"base 0, relocatable, mode 0", 0, true, false, GM_PE_AT_PREFERRED, GM_PE_NO_PLACE,
       "address range in use"},
      {"base 0, relocatable, mode 1", 0, true, false, GM_PE_PREFERRED_OR_ANY, GM_PE_OK, ""},
      {"unaligned, relocatable, mode 1", 0x400800, true, false, GM_PE_PREFERRED_OR_ANY, GM_PE_OK, ""},
  };
  const std::vector<uint32_t> targets = {0x1000, 0x1ffc};
  for (const Case &c : cases) {
    PeBuilder b = c.relocations ? relocatable_image(targets) : one_section_image();
    // Changed after the target words were written, so they still hold addresses for 0x400000. This
    // test therefore checks the number of fixups and not the values they leave.
    b.image_base = c.image_base;
    // add_relocations clears this bit, so it can only be set once the image has its relocations.
    if (c.stripped) b.characteristics |= 1;
    // The rows that succeed expect an empty text, and the message of an earlier failing row would
    // otherwise still be there.
    err[0] = '\0';
    const uint32_t regions = gm_region_count();
    EXPECT_EQ(map(b.build(), c.mode), c.code) << c.what << ": " << err;
    EXPECT_STREQ(err, c.text) << c.what;
    if (c.code != GM_PE_OK) {
      // The rows that map stand last in the table. Nothing here clears image between rows, so a
      // failing row placed after them would find their base unless the mapper resets it.
      EXPECT_EQ(image.base, 0u) << c.what;
      EXPECT_EQ(gm_region_count(), regions) << c.what << ": nothing stays reserved";
      continue;
    }
    EXPECT_NE(image.base, c.image_base) << c.what;
    EXPECT_EQ(image.relocations_applied, targets.size()) << c.what;
    // Gives the range back so that the next row starts with the same free space.
    gm_release(image.base);
  }
}

TEST_F(PeMapper, FixupsOutsideTheImageAreNotWritten) {
  // A hostile relocation table must not patch another region of guest memory: a fixup is applied
  // only when its four bytes end inside the image. The image fills its 64 KiB granule, so the
  // region after it starts right at the image's end.
  constexpr uint32_t kBase = 0x10000000, kSize = 0x10000;
  const struct Case {
    const char *what;
    uint32_t target;
    bool written;
  } cases[] = {
      {"the last 4 bytes", kSize - 4, true},
      {"3 bytes inside, 1 past the end", kSize - 3, false},
      {"1 byte inside, 3 past the end", kSize - 1, false},
      {"at exactly the image's size", kSize, false},
      {"a block far past the image", 0x00F00000, false},
  };
  const std::vector<uint8_t> zeros(0x10000, 0);
  for (const Case &c : cases) {
    PeBuilder b;
    b.add_relocations(0x1000, {c.target});
    auto &data = b.add_section(".data", 0x2000, kSize - 0x2000);
    // The last word of the image is a sentinel: 0x0040FFFC before relocation, 0x1000FFFC after. It
    // also shows a write that starts inside the image and runs over its end.
    PeBuilder::put32(data.raw, kSize - 4 - 0x2000, 0x400000 + kSize - 4);
    // Puts a zeroed guard region where a bad fixup would land. For targets near the end that is
    // 0x10010000, directly after the image; for 0x00F00000 it is 0x10F00000.
    const uint32_t next = kBase + std::max(kSize, c.target & ~0xFFFFu);
    // Reserved before the image is mapped, so the guard is already in place when the fixups are
    // applied.
    ASSERT_EQ(gm_alloc_pages(next, 0x10000, "next"), next) << c.what;
    ASSERT_EQ(map(b.build(), GM_PE_AT_GIVEN, kBase), GM_PE_OK) << c.what << ": " << err;
    ASSERT_EQ(image.size, kSize);
    EXPECT_EQ(image.relocations_applied, c.written ? 1u : 0u) << c.what;
    EXPECT_EQ(read32(kBase + kSize - 4), (c.written ? kBase : 0x400000u) + kSize - 4) << c.what;
    EXPECT_EQ(std::memcmp(gm_ptr(next, 0x10000), zeros.data(), zeros.size()), 0)
        << c.what << ": the next region was written";
    gm_release(kBase);
    gm_release(next);
  }
}

TEST_F(PeMapper, BindsImportsByNameAndOrdinal) {
  PeBuilder b = one_section_image();
  const std::string long_name(600, 'x');
  // The slots come back in list order: ExitProcess, Sleep, the 600-character name, then ordinal
  // 0x2A, which the resolver logs as #42.
  const auto slots = b.add_imports(
      0x2000, {{"KERNEL32.dll", {{"ExitProcess"}, {"Sleep"}, {long_name}}}, {"comctl32.dll", {{"", 0x2A}}}});
  ASSERT_EQ(map(b.build()), GM_PE_OK) << err;

  struct Seen {
    std::vector<std::string> calls;
  } seen;
  // Captures nothing, so it converts to a plain function pointer; its state travels through user.
  // It logs the call before it decides, so Sleep uses up a number: ExitProcess gets 0x7F000010 and
  // the comctl32 ordinal, the third call, gets 0x7F000030.
  auto resolver = [](const char *dll, const char *name, uint32_t ordinal, void *user) -> uint32_t {
    auto *s = static_cast<Seen *>(user);
    s->calls.push_back(std::string(dll) + ":" + (name ? name : "#" + std::to_string(ordinal)));
    if (name && std::strcmp(name, "Sleep") == 0) return 0;  // cannot bind
    return 0x7F000000u + 16u * uint32_t(s->calls.size());
  };
  uint32_t bound = 99;
  // The return value counts the imports left unbound, while bound counts the others. It starts at
  // 99 to show that it is written.
  EXPECT_EQ(gm_pe_bind(&image, resolver, &seen, &bound), 2) << "Sleep and the over-long name stay unbound";
  EXPECT_EQ(bound, 2u);
  EXPECT_EQ(seen.calls,
            (std::vector<std::string>{"KERNEL32.dll:ExitProcess", "KERNEL32.dll:Sleep", "comctl32.dll:#42"}));
  EXPECT_EQ(read32(0x400000 + slots[0]), 0x7F000010u);
  // An unbound slot is set to 0; the builder had filled it with the rva of the import's name,
  // which must not be left to look like an address.
  EXPECT_EQ(read32(0x400000 + slots[1]), 0u);
  EXPECT_EQ(read32(0x400000 + slots[2]), 0u);
  EXPECT_EQ(read32(0x400000 + slots[3]), 0x7F000030u);
}

TEST_F(PeMapper, OverlongDllNameIsMalformed) {
  PeBuilder b = one_section_image();
  b.add_imports(0x2000, {{std::string(300, 'd'), {{"F"}}}});
  // Mapping does not look at import names, so the bad one shows up only when binding reads it.
  ASSERT_EQ(map(b.build()), GM_PE_OK) << err;
  uint32_t bound = 7;
  EXPECT_EQ(gm_pe_bind(
                &image, [](const char *, const char *, uint32_t, void *) { return 1u; }, nullptr, &bound),
            -1);
  // Binding resets the count even when it gives up.
  EXPECT_EQ(bound, 0u);
}

TEST_F(PeMapper, FindsExportsByNameAndOrdinalButNotForwarders) {
  PeBuilder b = one_section_image();
  // With a base of 5 the ordinals are 5 for first, 6 for the unnamed one, 7 for the forwarder and
  // 8 for last, so 4 and 9 lie just outside on either side.
  b.add_exports(0x2000, "MSVCIRT.DLL", 5,
                {{"first", 0x1000}, {"", 0x1010}, {"forwarded", 0, "OTHER.Func"}, {"last", 0x1020}});
  ASSERT_EQ(map(b.build()), GM_PE_OK) << err;
  EXPECT_EQ(gm_pe_export(&image, "first", 0), 0x401000u);
  EXPECT_EQ(gm_pe_export(&image, "last", 0), 0x401020u);
  EXPECT_EQ(gm_pe_export(&image, "Last", 0), 0u) << "names are case-sensitive";
  EXPECT_EQ(gm_pe_export(&image, "forwarded", 0), 0u);
  EXPECT_EQ(gm_pe_export(&image, nullptr, 5), 0x401000u) << "ordinal equal to Base is the first function";
  EXPECT_EQ(gm_pe_export(&image, nullptr, 6), 0x401010u);
  EXPECT_EQ(gm_pe_export(&image, nullptr, 4), 0u);
  EXPECT_EQ(gm_pe_export(&image, nullptr, 9), 0u);
}

// Hostile export directories: each patch is applied to the mapped directory (at 0x402000), and
// each lookup must answer 0 at once instead of walking what the header claims.
TEST_F(PeMapper, ExportLookupsStayInsideTheDirectoryAndTheImage) {
  PeBuilder b = one_section_image();
  b.add_exports(0x2000, "X.DLL", 1, {{"first", 0x1000}, {"second", 0x1010}});
  const std::vector<uint8_t> file = b.build();
  struct Case {
    const char *what;
    uint32_t offset, value;  // a 32-bit field of the directory
  } cases[] = {
      {"NumberOfNames 0xFFFFFFFF", 24, 0xFFFFFFFFu},
      {"NumberOfNames past the directory", 24, 0x10000},
      {"name table outside the directory", 32, 0x1000},
      {"ordinal table past the image", 36, 0xFFFFFFF0u},
      {"NumberOfFunctions 0xFFFFFFFF and the table past the image", 28, 0x7FFFFFF0u},
  };
  for (const Case &c : cases) {
    // Mapped afresh for each row, so a patch from one row does not reach the next.
    ASSERT_EQ(map(file), GM_PE_OK) << err;
    std::memcpy(gm_ptr(image.base + 0x2000 + c.offset, 4), &c.value, 4);
    // The row that moves the function table also puts its value in NumberOfFunctions at offset 20,
    // so that a limit on the index alone cannot stop the lookup.
    if (c.offset == 28) std::memcpy(gm_ptr(image.base + 0x2000 + 20, 4), &c.value, 4);
    EXPECT_EQ(gm_pe_export(&image, "second", 0), 0u) << c.what;
    EXPECT_EQ(gm_pe_export(&image, "missing", 0), 0u) << c.what;
    gm_release(image.base);
  }
  ASSERT_EQ(map(file), GM_PE_OK) << err;
  const uint32_t past_the_image = 0x5000;
  // The function table starts at 40, right after the directory header, and its entry 1 belongs to
  // second. The image ends at 0x3000, so 0x5000 is outside it.
  std::memcpy(gm_ptr(image.base + 0x2000 + 40 + 4, 4), &past_the_image, 4);
  EXPECT_EQ(gm_pe_export(&image, "first", 0), 0x401000u) << "untouched";
  EXPECT_EQ(gm_pe_export(&image, "second", 0), 0u) << "a function outside the image";
  EXPECT_EQ(gm_pe_export(&image, nullptr, 2), 0u);
  // Forty bytes cover the directory header alone, so even the untouched export is no longer
  // reachable.
  image.export_size = 40;
  EXPECT_EQ(gm_pe_export(&image, "first", 0), 0u) << "tables past the directory's size";
}

TEST_F(PeMapper, MapFileReportsUnreadableFiles) {
  EXPECT_EQ(gm_pe_map("/nonexistent/guest.img", 0, 0, &image, err, sizeof err), GM_PE_BAD_FILE);
  EXPECT_STREQ(err, "cannot open file");
  // Opens without error but has no size, so it gets past the open check and fails on the next one.
  EXPECT_EQ(gm_pe_map("/dev/null", 0, 0, &image, err, sizeof err), GM_PE_BAD_FILE);
  EXPECT_STREQ(err, "bad file size");
}

// A plain TEST, so no fixture calls gm_init first. The bytes hold no PE header either, yet the
// missing guest memory is what has to be reported.
TEST(PeMapperWithoutMemory, RefusesBeforeGuestMemoryExists) {
  gm_pe_image_t image{};
  char err[64];
  const uint8_t bytes[64] = {'M', 'Z'};
  EXPECT_EQ(gm_pe_map_memory(bytes, sizeof bytes, 0, 0, &image, err, sizeof err), GM_PE_NO_MEMORY);
  EXPECT_STREQ(err, "guest memory not initialised");
}

// Real PE32 DLLs that Debian's mingw-w64 packages ship, mapped away from their bases.
class RealDlls : public PeMapper, public ::testing::WithParamInterface<const char *> {};

TEST_P(RealDlls, RelocatesListsImportsAndFindsExports) {
  // MINGW_DLLS must be a string literal, because it is joined to the slash at compile time.
  const std::string path = std::string(MINGW_DLLS "/") + GetParam();
  ASSERT_EQ(gm_pe_map(path.c_str(), GM_PE_AT_GIVEN, 0x30000000, &image, err, sizeof err), GM_PE_OK)
      << path << ": " << err;
  EXPECT_EQ(image.base, 0x30000000u);
  // If the two bases were equal there would be nothing to relocate and the count below would prove
  // nothing.
  EXPECT_NE(image.preferred_base, image.base);
  EXPECT_GT(image.relocations_applied, 100u);
  ASSERT_NE(gm_pe_section(&image, ".text"), nullptr);

  std::map<std::string, int> per_dll;
  // Binds everything to one dummy address, so no import may stay unbound; only the tally per DLL
  // matters.
  auto resolver = [](const char *dll, const char *, uint32_t, void *user) -> uint32_t {
    ++(*static_cast<std::map<std::string, int> *>(user))[dll];
    return 0x7F000010u;
  };
  uint32_t bound = 0;
  EXPECT_EQ(gm_pe_bind(&image, resolver, &per_dll, &bound), 0);
  // operator[] makes a zero entry for a DLL that was not seen, so a missing one fails the
  // comparison.
  EXPECT_GT(per_dll["KERNEL32.dll"], 5) << "imports listed per DLL";
  EXPECT_GT(per_dll["msvcrt.dll"], 5);
  EXPECT_GT(bound, 20u);

  // The two DLLs share no symbol that the test relies on: __udivdi3 is a libgcc helper and _ZdlPv
  // is the mangled operator delete(void*). A lookup that fails gives 0 and fails the first bound.
  const uint32_t by_name =
      gm_pe_export(&image, GetParam() == std::string("libgcc_s_dw2-1.dll") ? "__udivdi3" : "_ZdlPv", 0);
  EXPECT_GT(by_name, image.base);
  EXPECT_LT(by_name, image.base + image.size);
}

INSTANTIATE_TEST_SUITE_P(Mingw, RealDlls, ::testing::Values("libgcc_s_dw2-1.dll", "libstdc++-6.dll"));

}  // namespace
