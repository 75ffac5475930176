/*
 * Decides which game edition a run uses and publishes that edition's guest addresses, patch groups
 * and box record size. Rows for the three editions are built once from linked data; an edition
 * that is absent or disagrees with the known slots keeps its row but has no addresses. Activation
 * looks a version up by lift name, checks that every slot its patch groups need is present, and
 * only then fills the shared globals. The choice holds until a reset, and before activation
 * address lookups fall back to the UK edition.
 */
#include "dvh_edition.h"

#include <cstdio>
#include <cstring>

// Each edition's addresses come with its translation; weak so that a build without an edition
// links and reports it as not carried.
extern "C" const dvh_lift_addresses_t lift116_addresses __attribute__((weak));
extern "C" const dvh_lift_addresses_t lift_es117_addresses __attribute__((weak));
extern "C" const dvh_lift_addresses_t lift_ptbr117_addresses __attribute__((weak));

uint32_t dvh_gva[DVH_GVA_SLOTS];
uint32_t dvh_patch_groups;
uint32_t dvh_layout;

namespace {

// The slots whose addresses every build knows; a linked table must agree with them.
struct TellingSlot {
  // The columns follow the row order of rows(): lift116, lift_es117, lift_ptbr117. A zero means
  // that the edition must lack the slot, so it is compared like any other value.
  uint32_t slot;
  uint32_t address[DVH_LIFT_COUNT];
};
constexpr TellingSlot k_telling[] = {
    {0, {0x403520, 0x403560, 0x403530}},
    {1, {0x40BCC0, 0x40BDE0, 0x40BFD0}},
    {84, {0x475F60, 0x45B6F0, 0}},
    {99, {0x4F0960, 0, 0}},
    {260, {0x66ED67, 0, 0}},
    {267, {0x66EF20, 0, 0}},
    {352, {0x741110, 0x743D30, 0x7454E8}},
};

// Returns null for an edition that is not linked or whose table differs in any telling slot. For
// index 1, slot 84 must hold 0x45B6F0 and slot 99 must hold 0.
const dvh_lift_addresses_t *linked(int32_t index) {
  const dvh_lift_addresses_t *all[DVH_LIFT_COUNT] = {&lift116_addresses, &lift_es117_addresses,
                                                     &lift_ptbr117_addresses};
  // An undefined weak symbol has a null address, so this test has to come before any member is
  // read.
  const dvh_lift_addresses_t *a = all[index];
  if (!a || !a->gva) return nullptr;
  for (const TellingSlot &t : k_telling)
    if (a->gva[t.slot] != t.address[index]) return nullptr;
  return a;
}

dvh_lift_row_t make_row(int32_t index, const char *lift, const char *version, uint32_t entry, uint32_t smc,
                        uint32_t reservation, uint32_t groups, uint32_t layout) {
  const dvh_lift_addresses_t *a = linked(index);
  dvh_lift_row_t row{};
  row.lift_name = lift;
  row.expected_meta =
      lx_lift_meta_t{lift, version, a ? a->exe_sha256 : nullptr, 2, 0, entry, 0x400000, 0, 0, smc, 0};
  row.reservation_size = reservation;
  row.patch_groups = groups;
  row.layout = layout;
  row.addresses = a ? a->gva : nullptr;
  return row;
}

// Built on the first call and fixed afterwards. Each index must match the order of the array in
// linked() and the columns of k_telling.
const dvh_lift_row_t *rows() {
  static const dvh_lift_row_t table[DVH_LIFT_COUNT] = {
      make_row(0, "lift116", "en-116", 0x626BE2, 0x63B000, 0x347000, 15, 4240),
      make_row(1, "lift_es117", "es-117", 0x60D302, 0x63D000, 0x34C000, 6, 4240),
      make_row(2, "lift_ptbr117", "ptbr-117", 0x60F812, 0x63F000, 0x34D000, 0, 4196),
  };
  return table;
}

// The slots needed only with a patch group: 99, 260 and 267 with the jump hand-off fix, 84
// with the bAddChild fix.
constexpr uint8_t gate_of(uint32_t slot) {
  return slot == 99 || slot == 260 || slot == 267 ? DVH_PATCH_JUMP_HANDOFF
         : slot == 84                             ? DVH_PATCH_ADD_CHILD
                                                  : 0;
}

const dvh_game_version_t *s_active = nullptr;
int32_t s_active_lift = -1;

// Returns 0 so that a caller can refuse and return in one statement. Text that is too long for the
// buffer is cut, and a null or zero-sized buffer is left alone.
int refuse(char *msg, size_t capacity, const char *text) {
  if (msg && capacity) std::snprintf(msg, capacity, "%s", text);
  return 0;
}

}  // namespace

extern "C" {

const dvh_lift_row_t *dvh_lift_data(int32_t index) {
  return index >= 0 && index < DVH_LIFT_COUNT ? &rows()[index] : nullptr;
}

int dvh_lift_find(const char *name, int32_t *index) {
  if (!name) return 0;
  for (int32_t i = 0; i < DVH_LIFT_COUNT; ++i)
    if (std::strcmp(rows()[i].lift_name, name) == 0) {
      if (index) *index = i;
      return 1;
    }
  return 0;
}

uint8_t dvh_gva_gate(uint32_t slot) {
  return gate_of(slot);
}

// A zero address counts as missing only if the slot is ungated or its gate bit is in the row's
// groups. With groups 6, slot 84 (bit 2) is required while slot 99 (bit 1) may be zero. A row
// without addresses gives 0, the same result as a missing slot 0.
uint32_t dvh_lift_missing_address(const dvh_lift_row_t *row) {
  if (!row || !row->addresses) return 0;
  for (uint32_t slot = 0; slot < DVH_GVA_SLOTS; ++slot)
    if (row->addresses[slot] == 0 && (gate_of(slot) == 0 || (gate_of(slot) & row->patch_groups))) return slot;
  return 0xFFFFFFFFu;
}

int dvh_profile_activate(const dvh_game_version_t *version, char *msg, size_t capacity) {
  char text[256];
  if (!version) return refuse(msg, capacity, "no game version to run");
  if (s_active) {
    // Versions are compared by pointer, so only the same object may be activated again, and that
    // changes nothing.
    if (s_active == version) return 1;
    std::snprintf(text, sizeof text, "%s is active: the profile is chosen once per run, not %s", s_active->id,
                  version->id);
    return refuse(msg, capacity, text);
  }
  int32_t index = -1;
  // Finding the name is not enough, because an edition that is not linked still has a named row.
  if (!dvh_lift_find(version->lift_name, &index) || !rows()[index].addresses) {
    std::snprintf(text, sizeof text, "%s needs the lift %s, which this program does not carry", version->id,
                  version->lift_name ? version->lift_name : "(none)");
    return refuse(msg, capacity, text);
  }
  const dvh_lift_row_t &row = rows()[index];
  const uint32_t missing = dvh_lift_missing_address(&row);
  if (missing != 0xFFFFFFFFu) {
    // Nothing is active yet, so the lookup gives the UK address for the slot, not the zero from
    // this row.
    std::snprintf(text, sizeof text, "%s: %s lacks the guest address 0x%08X (1.0.116) that the host needs",
                  version->id, row.lift_name, dvh_gva_or_canonical(missing));
    return refuse(msg, capacity, text);
  }
  // State changes only after the last check, so a refusal leaves the globals as they were.
  s_active_lift = index;
  s_active = version;
  std::memcpy(dvh_gva, row.addresses, sizeof dvh_gva);
  dvh_layout = row.layout;
  dvh_patch_groups = row.patch_groups;
  return 1;
}

void dvh_profile_reset(void) {
  std::memset(dvh_gva, 0, sizeof dvh_gva);
  dvh_layout = 0;
  dvh_patch_groups = 0;
  s_active = nullptr;
  s_active_lift = -1;
}

const dvh_game_version_t *dvh_active_profile(void) {
  return s_active;
}
int32_t dvh_active_lift(void) {
  return s_active_lift;
}
const dvh_lift_row_t *dvh_active_lift_data(void) {
  return dvh_lift_data(s_active_lift);
}

const uint32_t *dvh_gva_table(void) {
  if (s_active) return dvh_gva;
  // Before activation the UK edition's addresses stand in; without that edition only the
  // telling slots are known.
  static uint32_t canonical[DVH_GVA_SLOTS];
  if (const uint32_t *uk = rows()[0].addresses) return uk;
  // Slot 0 doubles as the filled flag, since its telling address is not zero.
  if (!canonical[0])
    for (const TellingSlot &t : k_telling) canonical[t.slot] = t.address[0];
  return canonical;
}

uint32_t dvh_gva_or_canonical(uint32_t slot) {
  return dvh_gva_table()[slot];
}

// Rows of editions that are not linked count too, so the result is 0x34D000 in every build.
uint32_t dvh_guest_reservation_size(void) {
  uint32_t size = 0;
  for (int32_t i = 0; i < DVH_LIFT_COUNT; ++i)
    if (rows()[i].reservation_size > size) size = rows()[i].reservation_size;
  return size;
}

}  // extern "C"
