// The table of the twelve cheats, as the settings file and the launcher's Cheats page read it:
// which cheats are kept in the settings file and how their texts are read.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DVH_CHEAT_COUNT = 12 };

typedef enum dvh_cheat_kind_t {
  DVH_CHEAT_SWITCH = 0,  // on or off
  DVH_CHEAT_CHOICE = 1,  // one of a list of multipliers
  DVH_CHEAT_ACTION = 2,  // done once when asked, never kept
} dvh_cheat_kind_t;

// One choice of a choice cheat.
typedef struct dvh_cheat_choice_t {
  const char *saved_text;  // the settings-file text
  const char *label;       // the shown text
  float multiplier;
} dvh_cheat_choice_t;

// One row of dvh_cheats.
typedef struct dvh_cheat_info_t {
  int32_t id;       // the row's index, 0..11
  int32_t kind;     // dvh_cheat_kind_t
  const char *key;  // settings key, or null
  const char *label;
  const char *help;
  int32_t default_value;              // choice index, or 0/1
  const dvh_cheat_choice_t *choices;  // null unless a choice
  int32_t choice_count;
} dvh_cheat_info_t;

// The twelve cheats by id.
extern const dvh_cheat_info_t dvh_cheats[DVH_CHEAT_COUNT];

// The cheat kind's name ("switch", "choice", "action"); "?" for any other value.
const char *dvh_cheat_kind_name(int kind);
// 1 when the row has a settings key and is not an action.
int dvh_cheat_is_saved(const dvh_cheat_info_t *info);
// 1 and the value in out for an accepted text: a boolean word for a switch, a number read whole
// that is within 1e-6 of a choice's multiplier for a choice (its index). 0 for anything else,
// a null text or an action; out is then unchanged.
int dvh_cheat_parse(const dvh_cheat_info_t *info, const char *text, int32_t *out);

#ifdef __cplusplus
}
#endif
