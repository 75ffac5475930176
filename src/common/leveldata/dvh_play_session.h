// The play-session log: what was played and how (the package, each level with why it was loaded
// and where it came from, whether it became ready, what a restart did to the world), as short
// fixed lines on the channels "session", "level" and "restart" of the run's log, and the few
// counters behind them. One static record; the game's main thread and the boot use it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What a session is about; null or empty texts are allowed.
typedef struct dvh_session_info_t {
  int type;  // 2 a custom-level session, anything else the campaign
  const char *game_build;
  const char *renderer;
  const char *language;
  const char *package;
  const char *layout;
  const char *start_level;   // the start scene's name or path
  const char *capabilities;  // capability names joined by commas
  const char *compatibility;
  int experimental;
} dvh_session_info_t;

typedef void (*dvh_session_log_fn)(const char *channel, const char *line);

enum {
  DVH_SESSION_NEW_GAME = 0,
  DVH_SESSION_INITIAL = 1,
  DVH_SESSION_TRANSITION = 2,
  DVH_SESSION_RESTART = 3,
  DVH_SESSION_LOAD_SAVE = 4,
};

// Where the lines go (each at most 511 characters); with none, nothing is written.
void dvh_session_set_log(dvh_session_log_fn fn);
// Starts a session: clears every counter and logs its lines.
void dvh_session_begin(const dvh_session_info_t *info);
// Ends an open session with its closing line.
void dvh_session_end(void);
// The reason of the next level load.
int dvh_session_reason(int is_save, int new_game_menu);
// "new_game", "initial", "transition", "restart", "load_save"; "unknown" for any other value.
const char *dvh_session_reason_name(int reason);
// One level load: begun before the game's own load, ended after it (source 1: the package).
void dvh_session_level_begin(int reason, const char *path, int source);
void dvh_session_level_end(int ok, int code);
// A restart: its begin answers 1 when it is a full one (a custom session).
int dvh_session_restart_begin(const char *path, int source);
void dvh_session_restart_end(int ok);
// 1 while a full restart waits for the world to be purged.
int dvh_session_restart_purges(void);
int dvh_session_restarting(void);
int dvh_session_restart_mode(void);
// The game's world was purged and is being rebuilt.
void dvh_session_world_purged(void);
// The part of a path after its last slash or backslash; "" for null.
const char *dvh_session_scene_name(const char *path);

// 0 no session, 1 campaign, 2 custom.
int dvh_session_kind(void);
uint32_t dvh_session_world_generation(void);
uint32_t dvh_session_levels(void);
const char *dvh_session_current_scene(void);
int dvh_session_current_source(void);

#ifdef __cplusplus
}
#endif
