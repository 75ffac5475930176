// The editions the program carries and the one activated for a run. Every host feature that
// reaches into the game finds it through the guest-address table: 353 fixed slots, each the
// guest address of one known function, method table or variable in the running edition.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_game_version.h"
#include "lx_lift_meta.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { DVH_GVA_SLOTS = 353, DVH_LIFT_COUNT = 3 };

// Patch-group bits: which fixes of the game's Official Patch 1.1 the host applies.
enum {
  DVH_PATCH_JUMP_HANDOFF = 1,   // replaces the game function of slot 99
  DVH_PATCH_ADD_CHILD = 2,      // the CPartition::bAddChild fix (slot 84)
  DVH_PATCH_BOX_SETUP = 4,      // the physics box set-up (edge-edge contact)
  DVH_PATCH_PHYSICS_STATS = 8,  // tested by the physics statistics
};

// The addresses an edition's translation is linked with: its executable's digest and its 353
// slots (0 where it lacks one). Provided by the edition's generated data; a program built
// without an edition has none.
typedef struct dvh_lift_addresses_t {
  const char *exe_sha256;
  const uint32_t *gva;
} dvh_lift_addresses_t;

// One carried edition.
typedef struct dvh_lift_row_t {
  const char *lift_name;
  lx_lift_meta_t expected_meta;  // what the program was built to carry (digest: linked data)
  uint32_t reservation_size;
  uint32_t patch_groups;
  uint32_t layout;            // size of one of the game's physics box records
  const uint32_t *addresses;  // DVH_GVA_SLOTS, or null when the edition is not linked
} dvh_lift_row_t;

// Row 0, 1 or 2, or null.
const dvh_lift_row_t *dvh_lift_data(int32_t index);
// 1 and the index of "lift116", "lift_es117" or "lift_ptbr117" (exact comparison), else 0.
int dvh_lift_find(const char *name, int32_t *index);

// Activates the version's edition for the run; 0 with the reason when refused.
int dvh_profile_activate(const dvh_game_version_t *version, char *msg, size_t capacity);
void dvh_profile_reset(void);
const dvh_game_version_t *dvh_active_profile(void);
int32_t dvh_active_lift(void);
const dvh_lift_row_t *dvh_active_lift_data(void);

// The active edition's addresses, patch groups and box record size (0 while none is active).
extern uint32_t dvh_gva[DVH_GVA_SLOTS];
extern uint32_t dvh_patch_groups;
extern uint32_t dvh_layout;

// The slot's address in the active edition, else the UK 1.0.116 ("canonical") one.
uint32_t dvh_gva_or_canonical(uint32_t slot);
const uint32_t *dvh_gva_table(void);
// The largest guest reservation of the three editions.
uint32_t dvh_guest_reservation_size(void);
// The first slot that the row lacks although its patch groups need it, or 0xFFFFFFFF.
uint32_t dvh_lift_missing_address(const dvh_lift_row_t *row);
// 0 when the slot is always needed, else the patch groups that need it.
uint8_t dvh_gva_gate(uint32_t slot);

#ifdef __cplusplus
}
#endif
