// FIXME: the load gate and the level-script session are not in this tree yet. Until they are,
// every load passes the gate and a level has no scripts; when they land, each link below becomes
// its subsystem's own function: dvh_gate_load, dvh_gate_message, level_session_source,
// dvh_level_scripts_begin and dvh_level_scripts_ready.
#include "dvh_custom_level.h"
#include "loading_hd.h"

namespace {

int gate_passes(const char *, const char *, char *reason, size_t size) {
  if (reason && size) reason[0] = '\0';
  return 0;
}

const char *no_gate_message(int) {
  return nullptr;
}

// A level of the active custom level comes from its package.
int package_while_active(const char *) {
  return dvh_custom_level_active() ? 1 : 0;
}

void no_scripts_begin(int, const char *, const char *) {}

void no_scripts_ready(int) {}

}  // namespace

loading_hd_links loading_links = {gate_passes, no_gate_message, package_while_active, no_scripts_begin,
                                  no_scripts_ready};
