// The host decision rules: plain functions of their arguments that the window system, the
// renderer, the game fixes, the HD menus and the engine heaps consult. They keep no state
// beyond the caller's records (the quick keys of the host-key policy excepted), never fail,
// never allocate and never log; callers own the effects and the log lines.
#pragma once

#include "engine_cull_rules.h"
#include "engine_heap_rules.h"
#include "expected_miss_rules.h"
#include "feature_rules.h"
#include "hand_rules.h"
#include "input_rules.h"
#include "lighting_rules.h"
#include "readback_rules.h"
#include "rules_gva.h"
#include "shutdown_rules.h"
#include "tools_rules.h"
