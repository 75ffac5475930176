/*
 * Checks how CPUID words and cpuinfo text become the processor record that the guest receives. The
 * helpers that derive clock, family, vendor, type code and flags are first driven with literal
 * inputs, and RecordLayout then checks how their results are placed in the byte block. The guest
 * entry point is run against the real CPU, so that test asserts only relations that don't depend
 * on the machine. The last test checks the row through which the export is bound.
 */
#include "processor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gm_memory.h"
#include "hle_entry.h"

extern "C" const hle_entry_t *hle_processor_table(uint32_t *count);

namespace {

// The first line with a nonzero whole number of MHz wins, and fractions are cut, not rounded:
// 2400.999 gives 2400. A value of 0.5 is cut to 0 and counts as unusable, so it ends at the
// default of 1000, as do null and empty text.
TEST(Processor, ClockFromCpuinfo) {
  struct Case {
    const char *text;
    uint32_t mhz;
  } cases[] = {
      {"processor\t: 0\ncpu MHz\t\t: 2400.999\ncpu MHz\t\t: 3000.000\n", 2400},
      {"cpu MHz : 0.000\ncpu MHz : 1800.5\n", 1800},
      {"cpu MHz : 0.5\n", 1000},
      {"processor : 0\nmodel name : Something\n", 1000},
      {"", 1000},
      {nullptr, 1000},
      {"cpu MHz:3100", 3100},
  };
  for (const Case &c : cases) EXPECT_EQ(p_clock_mhz(c.text), c.mhz) << (c.text ? c.text : "(null)");
}

TEST(Processor, TypeCodesAndFamilies) {
  EXPECT_EQ(p_family(0x00000600), 6u);
  // Bits 8-11 hold 15, so the extended field in bits 20-27 (0x0A) is added: 15 + 10 = 25.
  EXPECT_EQ(p_family(0x00A00F00), 15u + 10u) << "extended family";
  EXPECT_EQ(p_vendor("GenuineIntel"), 0u);
  EXPECT_EQ(p_vendor("AuthenticAMD"), 1u);
  EXPECT_EQ(p_vendor("HygonGenuine"), 3u);
  // The code is not simply a vendor base plus the family: family 6 of vendor 0 gives 109, vendor 3
  // gives 306 for both 5 and 25, and a family without a code gives all ones.
  struct Case {
    uint32_t vendor, family, code;
  } cases[] = {{0, 4, 104}, {0, 5, 105},         {0, 6, 109}, {1, 5, 205},
               {1, 6, 206}, {3, 4, 0xFFFFFFFFu}, {3, 5, 306}, {3, 25, 306}};
  for (const Case &c : cases)
    EXPECT_EQ(p_type_code(c.vendor, c.family), c.code) << "vendor " << c.vendor << " family " << c.family;
}

TEST(Processor, FeatureFlags) {
  EXPECT_EQ(p_feature_flags(0, 4), 0x1u);
  EXPECT_EQ(p_feature_flags(0, 5), 0x10000001u);
  EXPECT_EQ(p_feature_flags(1u << 15, 6), 0x30000011u) << "CMOV";
  EXPECT_EQ(p_feature_flags((1u << 23) | (1u << 4) | (1u << 8), 4), 0x1u | 0x8 | 0x40 | 0x80);
  // Even with every EDX bit set, family 4 gets nothing above bit 19. The high bits 0x10000000 and
  // 0x20000000 seen above therefore depend on the family.
  EXPECT_EQ(p_feature_flags(0xFFFFFFFFu, 4), 0x000FFEF9u) << "every mapped bit";
}

TEST(Processor, RecordLayout) {
  p_cpuid_t facts{};
  facts.max_leaf = 0x16;
  std::strcpy(facts.vendor, "GenuineIntel");
  facts.leaf1_eax = 0x000906EA;  // family 6
  facts.leaf1_edx = (1u << 15) | (1u << 23);
  facts.max_extended = 0x80000008u;
  std::strcpy(facts.brand, "Some CPU @ 3.00GHz");
  uint8_t record[P_RECORD_SIZE];
  // The nonzero fill shows that the builder itself clears the unused tail of the record, which the
  // loop below checks.
  std::memset(record, 0xCC, sizeof record);
  ASSERT_EQ(p_build_record(&facts, 3000, record), 1);
  uint32_t words[5];
  std::memcpy(words, record, sizeof words);
  EXPECT_EQ(words[0], 109u);
  EXPECT_EQ(words[1], 109u);
  EXPECT_EQ(words[2], 0u);
  // The family 6 value with CMOV, 0x30000011, plus 0x8 for EDX bit 23.
  EXPECT_EQ(words[3], 0x30000019u);
  EXPECT_EQ(words[4], 3000u);
  EXPECT_STREQ(reinterpret_cast<const char *>(record + 20), "Some CPU @ 3.00GHz");
  for (size_t i = 20 + 18; i < P_RECORD_SIZE; ++i) ASSERT_EQ(record[i], 0) << i;

  // The brand string comes from leaves 0x80000002 to 0x80000004. With a lower maximum the brand
  // must stay empty, although facts.brand still holds text.
  facts.max_extended = 0x80000001u;  // no brand leaves
  ASSERT_EQ(p_build_record(&facts, 3000, record), 1);
  EXPECT_EQ(record[20], 0);
  // Without leaf 1 there is no family to report, so the build fails.
  facts.max_leaf = 0;
  EXPECT_EQ(p_build_record(&facts, 3000, record), 0);
}

TEST(Processor, GuestRecordFromThisHost) {
  // Guest memory is shared by the whole process, so it is set up only if nothing has done so
  // before.
  if (!gm_ready()) gm_init(nullptr, 0);
  const uint32_t at = gm_alloc_pages(0, 0x10000, "processor test");
  ASSERT_NE(at, 0u);
  EXPECT_EQ(p_get_processor_info(a_gptr(at)), 1u);
  uint32_t words[5];
  std::memcpy(words, gm_ptr(at, 20), 20);
  EXPECT_EQ(words[0], words[1]);
  EXPECT_TRUE(words[3] & 1u) << std::hex << words[3];
  EXPECT_GT(words[4], 0u);
  // Only 100 bytes remain before the end of the allocated pages.
  EXPECT_EQ(p_get_processor_info(a_gptr(at + 0x10000 - 100)), 0u) << "record runs past the pages";
  EXPECT_EQ(p_get_processor_info(a_gptr(0)), 0u);
  const uint32_t args[1] = {at};
  EXPECT_EQ(p_bGetProcessorInfo(args, nullptr), hle_result(1, 0));
}

TEST(Processor, RowTable) {
  uint32_t count = 0;
  const hle_entry_t *rows = hle_processor_table(&count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(rows[0].dll, "processor.dll");
  EXPECT_STREQ(rows[0].name, "bGetProcessorInfo");
  EXPECT_EQ(rows[0].argc, 1u);
  EXPECT_EQ(rows[0].conv, static_cast<uint32_t>(HLE_CALLER_POPS));
}

}  // namespace
