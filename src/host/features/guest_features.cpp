// The feature hub: hands each game fix its session settings and installs and steps them in
// their fixed order. It keeps no state of its own.
#include "active_ai.h"
#include "ce_gameplay.h"
#include "ce_level_reads.h"
#include "level_actions.h"
#include "level_guide_play.h"
#include "lx_script_engine.h"
#include "patch117.h"
#include "patch117_physics.h"
#include "patch117_player.h"
#include "physics_fixes.h"
#include "skip_intro.h"
#include "widescreen.h"

extern "C" {

// Passes one settings record out to the separate fixes, installs them in a fixed order, steps
// those that need regular work and, on stop, configures some of them back to 0.
void guest_features_configure(const dvh_config_t *settings) {
  dvh_config_t defaults;
  // The defaults live on this function's stack, so the pointer to them holds only until it
  // returns.
  if (!settings) {
    dvh_config_defaults(&defaults);
    settings = &defaults;
  }
  ce_gameplay_configure(settings->dual_stow, settings->max_object_detail);
  active_ai_configure(settings->active_ai);
  // One setting drives the three patch parts, so they go on and off together; the stop function
  // clears the same three.
  patch117_configure(settings->official_patch_117);
  patch117_player_configure(settings->official_patch_117);
  patch117_physics_configure(settings->official_patch_117);
  widescreen_set_fov(settings->fov);
  skip_intro_configure(settings->skip_intro);
  scene_options_configure(settings->fog_enabled, settings->shadows_enabled);
  script_engine_configure(settings->script_user_keys);
}

void guest_features_install(void) {
  physics_fixes_install();
  ai_vocals_install();
  scene_scripts_install();
  level_actions_install();
  script_engine_install();
  level_guide_install();
  ce_gameplay_install();
  active_ai_install();
  patch117_install();
  patch117_player_install();
  patch117_physics_install();
}

void guest_features_step(void) {
  ce_gameplay_step();
  level_actions_step();
  widescreen_apply_fov();
  scene_options_step();
}

void guest_features_stop(void) {
  active_ai_summary();
  // Stopping only switches these parts off through their settings; no install call is reversed
  // here.
  patch117_configure(0);
  patch117_player_configure(0);
  patch117_physics_configure(0);
  skip_intro_configure(0);
}

}  // extern "C"
