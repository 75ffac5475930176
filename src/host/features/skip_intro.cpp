/*
 * Hooks the routine that plays a video and decides by file name whether it runs normally or on the
 * no-video path. The replacement reads the name from the guest stack and passes it on; the
 * decision looks at the ending video first, then at the intro videos. The original routine runs in
 * both cases, so its result in g_eax still reaches the caller.
 */
#include "skip_intro.h"

#include "advapi32.h"
#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "feature_rules.h"
#include "fixes_slots.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "lx_log.h"

namespace {

constexpr size_t kNameBytes = 64;

int32_t s_on = 0;
lx_native_fn s_original = nullptr;
int32_t (*s_skips_ending)(void) = nullptr;

// The game's own no-video path: its registry query of "NoVideo" answers 1 meanwhile.
void run_without_video(lx_native_fn original) {
  // The switch must be cleared right after the call, or later videos would be skipped too.
  guest_skip_video(1);
  original();
  guest_skip_video(0);
}

}  // namespace

extern "C" {

void skip_intro_configure(int32_t on) {
  s_on = on ? 1 : 0;
}

int32_t skip_intro_install(void) {
  if (!s_on) return 1;
  if (guest_override_install(dvh_gva[FIXES_SLOT_VIDEO_PLAY], play, &s_original)) return 1;
  lx_log("video", "warning: CVideoWnd::Play could not be hooked: Skip Intro is off");
  return 0;
}

void skip_intro_set_ending_query(int32_t (*skips_ending)(void)) {
  s_skips_ending = skips_ending;
}

int32_t skip_intro_try(const char *name, int32_t forced, lx_native_fn original) {
  if (!name || !original) return 0;
  int32_t (*ending)(void) = s_skips_ending ? s_skips_ending : dvh_custom_level_skips_ending;
  // The ending has its own query and does not depend on the Skip Intro setting here.
  if (is_ending_video(name) && ending()) {
    run_without_video(original);
    lx_log("video", "win.smk skipped: the custom level turns it off");
    return 1;
  }
  const int32_t kind = intro_video_of(name);
  if (!skip_intro_applies(s_on || forced, kind, 0)) return 0;
  run_without_video(original);
  const char *video = intro_video_name(kind);
  lx_log("video", "%s skipped (Skip Intro): the game's own no-video path, %s", video,
         kind == INTRO_KELVOINTRO ? "the main menu follows" : "the level loads next");
  if (g_eax != 1) lx_log("video", "warning: Play returned %u for the skipped %s", g_eax, video);
  return 1;
}

void play(void) {
  if (g_alias_entry) return s_original();
  uint32_t address = 0;
  char name[kNameBytes + 1] = "";
  // A name that cannot be read is emptied, so no partial text is compared.
  if (!guest_read32(g_esp + 4, &address) || !guest_read_string(address, name, sizeof name)) name[0] = '\0';
  if (!skip_intro_try(name, 0, s_original)) s_original();
}

}  // extern "C"
