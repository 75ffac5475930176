/* The controls headers are C headers: this file only has to compile as C. */
#include "dvh_bindings.h"
#include "dvh_card_layout.h"
#include "dvh_prompt.h"
#include "lx_card.h"

int controls_headers_c_check(void) { return DVH_KEYMAP_BYTES + DVH_CARD_ROWS_MAX + LX_CARD_RUNS_MAX; }
