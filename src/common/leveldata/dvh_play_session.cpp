/*
 * Keeps one static record of the current play session and turns its events into short log lines. A
 * session begin resets the record, level begins and world purges move its counters, and the level
 * and restart ends report what the record holds by then. The reason for a load depends on the
 * level count, so it has to be asked for before that level's begin raises the count. There is no
 * locking here.
 */
#include "dvh_play_session.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

struct State {
  dvh_session_log_fn log;
  int kind;
  uint32_t world_generation;
  uint32_t levels;
  int level_pending;
  int restarting;
  int world_rebuilt;
  int restart_full;
  // Copy of world_generation taken when a restart begins, so that its end can log the old and new
  // numbers side by side.
  uint32_t restart_generation;
  char scene[64];
  int source;
};

State s;

void line(const char *channel, const char *format, ...) __attribute__((format(printf, 2, 3)));
void line(const char *channel, const char *format, ...) {
  // Without a sink only the text is dropped; the callers still update their counters.
  if (!s.log) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  s.log(channel, text);
}

const char *or_text(const char *text, const char *fallback) {
  return text && *text ? text : fallback;
}

const char *session_word() {
  return s.kind == 2 ? "custom" : "campaign";
}

const char *source_word(int source) {
  return source == 1 ? "package" : "retail";
}

}  // namespace

extern "C" {

void dvh_session_set_log(dvh_session_log_fn fn) {
  s.log = fn;
}

const char *dvh_session_scene_name(const char *path) {
  // The result points into path and lives only as long as it does. With "a/b\c" it is "c"; a path
  // ending in a separator gives "".
  if (!path) return "";
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

void dvh_session_begin(const dvh_session_info_t *info) {
  // The sink is carried over the reset, otherwise the new session's first lines would already be
  // lost.
  const dvh_session_log_fn log = s.log;
  s = State{};
  s.log = log;
  const dvh_session_info_t none = {};
  const dvh_session_info_t &i = info ? *info : none;
  s.kind = i.type == 2 ? 2 : 1;
  const bool custom = s.kind == 2;
  line("session", "type=%s", session_word());
  if (custom) {
    line("session", "package=%s layout=%s", or_text(i.package, "?"), or_text(i.layout, "unknown"));
    line("session", "start_level=%s",
         i.start_level && *i.start_level ? dvh_session_scene_name(i.start_level) : "?");
  }
  line("session", "game_build=%s", or_text(i.game_build, "unknown"));
  line("session", "renderer=%s", or_text(i.renderer, "unknown"));
  if (i.language && *i.language) line("session", "language=%s", i.language);
  line("session", "saves=%s", custom ? "custom package namespace" : "game");
  if (custom) {
    line("session", "capabilities=%s", or_text(i.capabilities, "none"));
    line("session", "compatibility=%s experimental=%d", or_text(i.compatibility, "unknown"),
         i.experimental ? 1 : 0);
  }
}

void dvh_session_end(void) {
  if (!s.kind) return;
  line("session", "end type=%s levels=%u world_generation=%u", session_word(), s.levels, s.world_generation);
  // A zero kind makes a second end do nothing. The counters, scene and source stay readable until
  // the next begin.
  s.kind = s.level_pending = s.restarting = s.world_rebuilt = 0;
}

int dvh_session_reason(int is_save, int new_game_menu) {
  // The order matters: a restart wins over a save, and both win over the level count, which is
  // still 0 before the session's first level.
  if (s.restarting) return DVH_SESSION_RESTART;
  if (is_save) return DVH_SESSION_LOAD_SAVE;
  if (new_game_menu || s.levels == 0) return s.kind == 2 ? DVH_SESSION_INITIAL : DVH_SESSION_NEW_GAME;
  return DVH_SESSION_TRANSITION;
}

const char *dvh_session_reason_name(int reason) {
  // The order must match the DVH_SESSION_ values, which index this table.
  static const char *const names[] = {"new_game", "initial", "transition", "restart", "load_save"};
  return reason >= 0 && reason <= 4 ? names[reason] : "unknown";
}

void dvh_session_level_begin(int reason, const char *path, int source) {
  // The first level opens generation 1 if no purge came before it; later levels keep the number,
  // and only a purge raises it.
  if (s.levels == 0) ++s.world_generation;
  s.source = source;
  ++s.levels;
  s.level_pending = 1;
  // A copy, since the level's end logs the scene again without being given the path; names over 63
  // characters are cut.
  snprintf(s.scene, sizeof s.scene, "%s", dvh_session_scene_name(path));
  line("level", "begin reason=%s scene=%s source=%s session=%s", dvh_session_reason_name(reason), s.scene,
       source_word(source), session_word());
}

void dvh_session_level_end(int ok, int code) {
  if (!s.level_pending) return;
  s.level_pending = 0;
  if (ok)
    line("level", "ready scene=%s source=%s world_generation=%u", s.scene, source_word(s.source),
         s.world_generation);
  else
    line("level", "failed scene=%s source=%s reason=the game's load returned %d", s.scene,
         source_word(s.source), code);
}

int dvh_session_restart_begin(const char *path, int source) {
  s.restarting = 1;
  s.world_rebuilt = 0;
  s.restart_full = s.kind == 2;
  s.restart_generation = s.world_generation;
  line("restart", "requested scene=%s session=%s mode=%s source=%s", dvh_session_scene_name(path),
       session_word(), s.restart_full ? "full" : "scene_reload", source_word(source));
  return s.restart_full;
}

void dvh_session_restart_end(int ok) {
  if (!s.restarting) return;
  // A full restart counts as ready only if a purge was reported between its begin and this call.
  // For example, begin at generation 1, one purge, then the end logs old 1 and new 2.
  const char *result = !ok                                  ? "failed"
                       : s.restart_full && !s.world_rebuilt ? "failed (the world was not rebuilt)"
                                                            : "ready";
  line("restart", "result=%s old_world_generation=%u new_world_generation=%u", result, s.restart_generation,
       s.world_generation);
  s.restarting = 0;
}

int dvh_session_restart_purges(void) {
  // Turns 0 with the first purge, so one restart does not ask for a second.
  return s.restarting && s.restart_full && !s.world_rebuilt;
}

int dvh_session_restarting(void) {
  return s.restarting;
}

int dvh_session_restart_mode(void) {
  return s.kind == 2;
}

void dvh_session_world_purged(void) {
  ++s.world_generation;
  if (s.restarting) s.world_rebuilt = 1;
}

int dvh_session_kind(void) {
  return s.kind;
}
uint32_t dvh_session_world_generation(void) {
  return s.world_generation;
}
uint32_t dvh_session_levels(void) {
  return s.levels;
}
const char *dvh_session_current_scene(void) {
  return s.scene;
}
int dvh_session_current_source(void) {
  return s.source;
}

}  // extern "C"
