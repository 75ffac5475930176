// processor.dll: the game's processor record (308 bytes: type code twice, vendor, feature
// flags, clock in MHz, brand string), filled from the host's CPUID and /proc/cpuinfo.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "advapi32.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { P_RECORD_SIZE = 308, P_DEFAULT_MHZ = 1000 };

// What CPUID reports, gathered once so that the record can be built from any facts.
typedef struct p_cpuid_t {
  uint32_t max_leaf;      // leaf 0 EAX
  char vendor[13];        // leaf 0 EBX, EDX, ECX
  uint32_t leaf1_eax;     // family, model, stepping
  uint32_t leaf1_edx;     // feature bits
  uint32_t max_extended;  // leaf 0x80000000 EAX
  char brand[49];         // leaves 0x80000002..4, "" when not offered
} p_cpuid_t;

// The host processor's CPUID facts.
void p_cpuid_read(p_cpuid_t *facts);
// The clock from /proc/cpuinfo text: the first "cpu MHz : %lf" line above 0, truncated; 1000
// when there is none, the text is null or the truncated value is 0.
uint32_t p_clock_mhz(const char *cpuinfo);
// The family: leaf 1 bits 8-11, plus bits 20-27 when those bits are 15.
uint32_t p_family(uint32_t leaf1_eax);
// Vendor number: 0 "GenuineIntel", 1 "AuthenticAMD", 3 any other.
uint32_t p_vendor(const char *vendor);
// The processor type code of a vendor number and family.
uint32_t p_type_code(uint32_t vendor, uint32_t family);
// The feature flags of leaf 1 EDX for a family.
uint32_t p_feature_flags(uint32_t edx, uint32_t family);
// Builds the 308-byte record; 0 when CPUID reports no standard leaves.
int p_build_record(const p_cpuid_t *facts, uint32_t mhz, uint8_t out[P_RECORD_SIZE]);
// bGetProcessorInfo: 1 after writing the record to the guest; 0 when CPUID has no standard
// leaves or the record is not writable guest memory.
uint32_t p_get_processor_info(a_gptr_t record);

// The row adapter (caller pops).
uint64_t p_bGetProcessorInfo(const uint32_t *args, void *user);

#ifdef __cplusplus
}
#endif
