// The level load's links to the load gate and the level-script session; tests put their own in.
#include "dvh_gate.h"
#include "dvh_level_scripts.h"
#include "loading_hd.h"

loading_hd_links loading_links = {dvh_gate_load, dvh_gate_message, level_session_source,
                                  dvh_level_scripts_begin, dvh_level_scripts_ready};
