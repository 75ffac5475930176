// More active animals: the game's AI system keeps three animals active; these replacements of
// its functions give it three more slots (4 to 6) kept on the host side, extend its perception,
// save and load to them, carry Stealth Mode in the perception calls, and list the animals for
// the in-game tools.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { active_ai_override_count = 13 };

// A slot choice: the best (farthest) distance so far, the lowest free slot and the farthest one.
typedef struct active_ai_pick_t {
  float best;
  int32_t free_slot;
  int32_t farthest;
} active_ai_pick_t;

// One animal of the list the minimap draws.
typedef struct active_ai_animal_t {
  float x, y;
  float extra;  // the animal's float at +0x4c
  uint32_t engaged;
} active_ai_animal_t;

void active_ai_configure(int32_t flag);
// Installs the replacements ("enhanced") or only the Stealth Mode wrappers ("original").
void active_ai_install(void);
uint32_t active_ai_installed(void);
uint32_t active_ai_override_va(uint32_t row);
int32_t active_ai_overrides(uint32_t va);
int32_t active_ai_limit(int32_t flag);

// Pure helpers.
int32_t active_ai_think_next(const uint32_t *values, int32_t last, int32_t *index);
void active_ai_pick_begin(active_ai_pick_t *pick, float own);
void active_ai_pick_slot(active_ai_pick_t *pick, int32_t slot, int32_t occupied, double d);
double active_ai_dist2_zyx(const float *a, const float *b);
double active_ai_dist2_zxy(const float *a, const float *b);
int32_t active_ai_x87_c0(double a, double b);
int32_t active_ai_x87_c0c3(double a, double b);
int32_t active_ai_count_set(const uint32_t *values, int32_t n);
int32_t active_ai_boxes_allow(int32_t in_use, int32_t needed, int32_t freed, int32_t capacity);
int32_t active_ai_descending(int32_t n, int32_t *out);
void active_ai_save_values(const uint32_t *src, int32_t limit, uint32_t *dst);
int32_t active_ai_load_activations(int32_t limit);

// Fills up to max entries of the animal list (scratch: 44 writable guest bytes); how many.
int32_t active_ai_animals(uint32_t scratch, active_ai_animal_t *out, int32_t max);
// The statistics line of the AI updates, nothing when there was none.
void active_ai_summary(void);
// Forgets the systems, the kept bodies and the statistics, as at the start of a run.
void active_ai_reset(void);

#ifdef __cplusplus
}
#endif
