// The level compatibility vocabulary: the level features with what the host does with each, the
// issue kinds with the code of every issue, and the three compatibility levels. Constant data and
// pure functions; any thread.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum dvh_feature_status_t {
  DVH_FEATURE_FULLY_SUPPORTED = 0,
  DVH_FEATURE_PARTIALLY_SUPPORTED = 1,
  DVH_FEATURE_NOT_SUPPORTED = 2,
  DVH_FEATURE_NOT_REQUIRED = 3,
} dvh_feature_status_t;

// One row of the feature table; empty texts where a row has none.
typedef struct dvh_level_feature_t {
  const char *name;
  const char *label;
  int32_t status;  // a dvh_feature_status_t
  const char *implemented_in;
  const char *note;
} dvh_level_feature_t;

typedef enum dvh_issue_kind_t {
  DVH_ISSUE_NOTE = 0,
  DVH_ISSUE_MISSING_FEATURE = 1,
  DVH_ISSUE_UNCONFIRMED = 2,
  DVH_ISSUE_MISSING_FILE = 3,
  DVH_ISSUE_DAMAGED_FILE = 4,
  DVH_ISSUE_INCOMPATIBLE = 5,
  DVH_ISSUE_ENGINE_LIMIT = 6,
  DVH_ISSUE_SECURITY = 7,
  DVH_ISSUE_UNCLASSIFIED = 8,
} dvh_issue_kind_t;

typedef enum dvh_compat_t {
  DVH_COMPAT_READY = 0,
  DVH_COMPAT_LIMITED = 1,
  DVH_COMPAT_INVALID = 2,
} dvh_compat_t;

// The feature table's row at index (0 to 73), else null; walk it from 0 until null.
const dvh_level_feature_t *dvh_level_feature_at(int32_t index);
// The first row with exactly this name (case counts), else null.
const dvh_level_feature_t *dvh_level_feature(const char *name);
// The row "KRV_ACTION_<type>" of a level-action type (99 to 121), else null.
const dvh_level_feature_t *dvh_level_action_feature(int32_t type);
// 1 when the named row exists and is fully supported or not required.
int dvh_level_feature_playable(const char *name);
const char *dvh_feature_status_name(int32_t status);
// The kind of an issue: its code and subject (either may be null); ready is nonzero when the
// issue's own class does not reject the level.
dvh_issue_kind_t dvh_level_issue_kind(const char *code, const char *subject, int ready);
// Any value above 8 is "unclassified".
const char *dvh_issue_kind_name(uint32_t kind);
// The compatibility a kind implies: 0 ready, 1 and 2 limited, any other invalid.
dvh_compat_t dvh_issue_compat(uint32_t kind);
// The worse of two levels (compared unsigned).
dvh_compat_t dvh_compat_worst(uint32_t a, uint32_t b);
// Names and titles; values other than 0 and 1 are "invalid".
const char *dvh_compat_name(uint32_t level);
const char *dvh_compat_title(uint32_t level);
// "ready", "limited" or "invalid" (exact) into out and 1; otherwise 0 with out unchanged.
int dvh_compat_parse(const char *text, dvh_compat_t *out);

#ifdef __cplusplus
}
#endif
