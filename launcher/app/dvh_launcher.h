/* The launcher's one entry for the program: it decides whether the launcher shows, runs its
 * window and hands the start request back. Every text is UTF-8. */
#pragma once

#include <stdint.h>

#include "dvh_custom_level.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the game is handed when it is about to start (no caller in this program). */
typedef struct dvh_launcher_start_t {
  void *native_window;
  int32_t custom_level;  /* 1 when the request names a scene */
  const dvh_custom_level_request_t *request;
  uint32_t background, text, text_muted, accent;  /* 0xRRGGBB */
} dvh_launcher_start_t;

typedef struct dvh_launcher_config_t {
  const char *game_dir;           /* root of the installed editions */
  const char *user_data_root;
  const char *saves_dir;          /* default folder of the game's registry file */
  const char *log_dir;            /* null: "logs" */
  const char *log_file;           /* the run's log, or null */
  const char *settings_file;
  int32_t user_data_origin;       /* 6: chosen on the command line or by the environment */
  int32_t show;                   /* --launcher given (and --skip-launcher not) */
  int32_t skip;                   /* --skip-launcher given */
  int32_t reserved;
  const char *launcher_renderer;  /* null or empty: "auto" */
  void (*log)(const char *line);  /* receives every launcher log line */
  dvh_custom_level_request_t *request_out; /* receives the start request, or null */
  void (*play)(const dvh_launcher_start_t *start); /* called once before the game starts, or null */
  /* Asked at every event pump, or null: why the run must close now (a signal), else null. The
   * launcher then closes as its Quit does. */
  const char *(*close_asked)(void);
} dvh_launcher_config_t;

enum { DVH_LAUNCHER_START = 0, DVH_LAUNCHER_CLOSED = 1, DVH_LAUNCHER_CANNOT_OPEN = 2 };

/* 0: start the game (the request copied out); 1: closed without starting; 2: the window could
 * not open. */
int dvh_launcher_run(const dvh_launcher_config_t *config);
/* The launcher's translation of an English text, for C modules. */
const char *dvh_launcher_text(const char *text);

#ifdef __cplusplus
}
#endif
