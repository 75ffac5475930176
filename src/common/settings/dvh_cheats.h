// The table of the twelve cheats, as the settings file and the launcher's Cheats page read it:
// which cheats are kept in the settings file and how their texts are read.
#pragma once

#include <stddef.h>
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
// 1 when v is a value of the row: 0..choice_count - 1 for a choice, 0 or 1 for a switch; actions
// take none.
int dvh_cheat_valid_value(const dvh_cheat_info_t *info, int32_t v);
// The settings-file text of v: a choice's saved text, else "1" or "0"; a value out of range
// (and any value of an action) gives the default's text.
const char *dvh_cheat_saved_text(const dvh_cheat_info_t *info, int32_t v);
// The shown text of v by the same rules: a choice's label, else "On" or "Off" (untranslated).
const char *dvh_cheat_value_text(const dvh_cheat_info_t *info, int32_t v);
// The next value, wrapping; out of range gives the default; actions and empty choice rows keep v.
int32_t dvh_cheat_next(const dvh_cheat_info_t *info, int32_t v);

// The values of a run: those of the settings file and the changes made in this run (-1: none),
// which are never written back.
typedef struct dvh_cheat_session_t {
  int32_t saved[DVH_CHEAT_COUNT];
  int32_t change[DVH_CHEAT_COUNT];
} dvh_cheat_session_t;

// saved from values (12, by cheat id) where the row is kept in the settings file and the value
// is valid for it, else the row's default; without values 1, 1 and ten zeros. No changes.
void dvh_cheat_session_start(dvh_cheat_session_t *session, const int32_t *values);
// The value in force: the change when there is one, else the saved value; 0 for an id past 11.
int32_t dvh_cheat_effective(const dvh_cheat_session_t *session, int32_t id);
// Stores a valid value of a switch or choice as the change (none when it equals the saved value)
// and returns it; otherwise changes nothing and returns the value in force. 0 for an id past 11.
int32_t dvh_cheat_set(dvh_cheat_session_t *session, int32_t id, int32_t v);
// Moves the value in force on to the next one and stores it as dvh_cheat_set does.
int32_t dvh_cheat_cycle(dvh_cheat_session_t *session, int32_t id);
void dvh_cheat_clear_changes(dvh_cheat_session_t *session);
// "Movement Speed 1.0x, Jump Height 1.0x, ..." of the saved values of the rows kept in the
// settings file; 1 when the whole text fits.
int dvh_cheat_format_saved(char *out, size_t size, const dvh_cheat_session_t *session);

#ifdef __cplusplus
}
#endif
