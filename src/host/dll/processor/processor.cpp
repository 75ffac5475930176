/*
 * Turns the host's CPUID leaves into the fixed-size processor record the guest asks for. The
 * exported adapter passes its one guest address to p_get_processor_info, which gathers the facts,
 * checks the target, takes the clock from /proc/cpuinfo and builds the record in a local buffer
 * before copying it out. The functions that derive the clock, family, vendor, type code and flags
 * work from their arguments alone, so p_build_record gives the same bytes for the same facts and
 * clock. No state is kept between calls.
 */
#include "processor.h"

#include <cpuid.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gm_memory.h"
#include "hle_entry.h"
#include "lx_log.h"

extern "C" {

void p_cpuid_read(p_cpuid_t *facts) {
  // Zeroing also supplies the terminators of vendor and brand, and leaves the fields of leaves the
  // processor doesn't offer at 0.
  std::memset(facts, 0, sizeof *facts);
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  facts->max_leaf = a;
  // CPUID spreads the vendor text over EBX, EDX, ECX in that order: "Genu", "ineI", "ntel".
  std::memcpy(facts->vendor, &b, 4);
  std::memcpy(facts->vendor + 4, &d, 4);
  std::memcpy(facts->vendor + 8, &c, 4);
  if (facts->max_leaf >= 1) {
    __cpuid(1, a, b, c, d);
    facts->leaf1_eax = a;
    facts->leaf1_edx = d;
  }
  __cpuid(0x80000000u, a, b, c, d);
  facts->max_extended = a;
  if (facts->max_extended >= 0x80000004u) {
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __cpuid(0x80000002u + leaf, a, b, c, d);
      const unsigned words[4] = {a, b, c, d};
      std::memcpy(facts->brand + 16 * leaf, words, 16);
    }
  }
}

uint32_t p_clock_mhz(const char *cpuinfo) {
  if (!cpuinfo) return P_DEFAULT_MHZ;
  const char *line = cpuinfo;
  while (*line != '\0') {
    const char *end = std::strchr(line, '\n');
    const std::string text(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
    double mhz = 0;
    // A blank in the scan format matches any run of blanks or tabs, so the padding before the
    // colon doesn't matter.
    if (std::sscanf(text.c_str(), "cpu MHz : %lf", &mhz) == 1 && mhz > 0) {
      // Clamped before the cast, since converting a double beyond the uint32_t range is undefined.
      // 2399.9 becomes 2399; 0.4 truncates to 0 and gives the default.
      const uint32_t whole = mhz >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(mhz);
      return whole == 0 ? static_cast<uint32_t>(P_DEFAULT_MHZ) : whole;
    }
    if (!end) break;
    line = end + 1;
  }
  return P_DEFAULT_MHZ;
}

uint32_t p_family(uint32_t leaf1_eax) {
  const uint32_t family = (leaf1_eax >> 8) & 0xF;
  // With 0x00A20F10 the base field is 15 and the extended field 10, giving family 25.
  return family == 15 ? family + ((leaf1_eax >> 20) & 0xFF) : family;
}

uint32_t p_vendor(const char *vendor) {
  if (vendor && std::strcmp(vendor, "GenuineIntel") == 0) return 0;
  if (vendor && std::strcmp(vendor, "AuthenticAMD") == 0) return 1;
  return 3;
}

uint32_t p_type_code(uint32_t vendor, uint32_t family) {
  if (vendor == 0) return family < 5 ? 104 : family == 5 ? 105 : 109;
  if (vendor == 1) return family <= 5 ? 205 : 206;
  return family < 5 ? 0xFFFFFFFFu : 306;
}

uint32_t p_feature_flags(uint32_t edx, uint32_t family) {
  static const struct {
    int bit;
    uint32_t flag;
  } k_map[] = {{1, 0x400},    {2, 0x200}, {3, 0x800},    {4, 0x40},    {5, 0x1000},   {6, 0x2000},
               {7, 0x40000},  {8, 0x80},  {9, 0x20},     {11, 0x4000}, {12, 0x80000}, {13, 0x8000},
               {14, 0x10000}, {15, 0x10}, {16, 0x20000}, {23, 0x8}};
  uint32_t flags = 0x1;
  // Bits 4 and 23 alone give 0x1 | 0x40 | 0x8 = 0x49; family 6 then makes it 0x10000049. Bit 15
  // counts twice: 0x10 here and the choice of the high bits below.
  for (const auto &row : k_map)
    if (edx & (1u << row.bit)) flags |= row.flag;
  if (family > 4) flags |= (edx & (1u << 15)) ? 0x30000000u : 0x10000000u;
  return flags;
}

int p_build_record(const p_cpuid_t *facts, uint32_t mhz, uint8_t out[P_RECORD_SIZE]) {
  if (!facts || !out || facts->max_leaf == 0) return 0;
  const uint32_t family = p_family(facts->leaf1_eax);
  const uint32_t vendor = p_vendor(facts->vendor);
  const uint32_t fields[5] = {p_type_code(vendor, family), p_type_code(vendor, family), vendor,
                              p_feature_flags(facts->leaf1_edx, family), mhz};
  std::memset(out, 0, P_RECORD_SIZE);
  // The five words fill bytes 0 to 19, the brand starts at 20 and takes at most 48 bytes, and the
  // rest stays zero.
  std::memcpy(out, fields, sizeof fields);
  if (facts->max_extended >= 0x80000004u) {
    const size_t length = strnlen(facts->brand, 48);
    std::memcpy(out + 20, facts->brand, length);
  }
  return 1;
}

uint32_t p_get_processor_info(a_gptr_t record) {
  p_cpuid_t facts;
  p_cpuid_read(&facts);
  if (facts.max_leaf == 0) return 0;
  // Checked before the file is read, so an unwritable record ends the call with nothing written.
  void *target = gm_ptr_checked(record.va, P_RECORD_SIZE, 1);
  if (!target) return 0;
  std::string cpuinfo;
  if (FILE *file = std::fopen("/proc/cpuinfo", "rb")) {
    char chunk[4096];
    size_t got = 0;
    // The clock line comes early; the first 64 KiB are plenty.
    while (cpuinfo.size() < 65536 && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      cpuinfo.append(chunk, got);
    std::fclose(file);
  }
  const uint32_t mhz = p_clock_mhz(cpuinfo.empty() ? nullptr : cpuinfo.c_str());
  uint8_t bytes[P_RECORD_SIZE];
  p_build_record(&facts, mhz, bytes);
  uint32_t vendor = 0, flags = 0;
  std::memcpy(&vendor, bytes + 8, 4);
  std::memcpy(&flags, bytes + 12, 4);
  lx_log("hle",
         "Linux HLE: Processor.dll record from host CPUID (family %u, vendor %u, flags 0x%08X, %u MHz)",
         p_family(facts.leaf1_eax), vendor, flags, mhz);
  std::memcpy(target, bytes, P_RECORD_SIZE);
  return 1;
}

uint64_t p_bGetProcessorInfo(const uint32_t *args, void *) {
  return hle_result(p_get_processor_info(a_gptr(args[0])), 0);
}

}  // extern "C"
