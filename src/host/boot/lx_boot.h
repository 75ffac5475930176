// The guest boot: checks that the program carries the chosen edition's translation, lays the
// guest out, binds it, runs the translated entry point on the process's main thread until the
// game leaves or something stops it, and tears everything down in a fixed order. One boot
// serves the windowed run and the headless test run.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lx_window_backend_t lx_window_backend_t;
typedef struct dvh_custom_level_request_t dvh_custom_level_request_t;
typedef struct dvh_vpath dvh_vpath;

typedef struct lx_boot_options_t {
  const char *game_dir;
  const char *version;         // null: "en-116"
  const char *user_data_root;  // null: "user_data"
  const char *saves_dir;       // null: "<user data>/saves" or the edition's own
  const char *settings_file;
  const dvh_custom_level_request_t *request;
  const lx_window_backend_t *backend;  // null: the virtual backend
  int32_t windowed;
  int32_t features;
  int32_t gamepad;
  int32_t play_videos;
  int32_t frame_limit;  // 0: a headless boot stops after 1 presented frame
  void (*frame_hook)(void *data);
  void *frame_hook_data;
  int32_t idle_limit;  // 0: a headless boot stops after 200,000 empty message polls
} lx_boot_options_t;

enum {
  LX_BOOT_SETUP_FAILED = 0,
  LX_BOOT_DATA_UNAVAILABLE = 1,
  LX_BOOT_EXITED = 2,
  LX_BOOT_MISSING_IMPORT = 3,
  LX_BOOT_REACHED_USER32 = 4,
  LX_BOOT_FATAL_ABI = 5,
  LX_BOOT_BAD_DISPATCH = 6,
  LX_BOOT_NOT_LIFTED = 7,
  LX_BOOT_FRAME_PRESENTED = 8,
  LX_BOOT_IDLE = 9,
};

typedef struct lx_boot_result_t {
  int32_t status;
  char message[200];
  uint32_t entry;
  uint32_t guest_func;  // g_cur_func when the run frame was left
  uint32_t caller;      // the function in the stop record
  int32_t exit_code;
  uint32_t imports_bound, imports_implemented, imports_reached;
  uint32_t selfmod_entries, lift_hooks, overrides_listed, overrides_installed, required_installed;
  int32_t shutdown_reason;
  int32_t threads_joined;
  int32_t forced_ends;
} lx_boot_result_t;

void lx_boot_options_init(lx_boot_options_t *options, const char *game_dir, const char *version,
                          const char *user_data_root, const char *saves_dir,
                          const lx_window_backend_t *backend, int windowed);
// Runs the boot; returns the status and fills the result.
int lx_boot_headless(const lx_boot_options_t *options, lx_boot_result_t *result);
// "BOOTSTRAP_SETUP_FAILED", ... ; "BOOTSTRAP_UNKNOWN" for any other value.
const char *lx_boot_status_name(int status);
// The process exit code of an outcome.
int lx_boot_exit_code(const lx_boot_result_t *result);
int lx_boot_process_exit_code(const lx_boot_result_t *result);
// The guest image of a version on the mounted game folder, looked for as the boot and the dry run
// look: the version's own "C:\versions\VERSION\guest.img", then "C:\guest.img", then
// "C:\dravholt.exe" (a development input). Which one was found (0 to 2) with its host path in
// out; -1 when none is there.
int lx_boot_find_guest_image(dvh_vpath *paths, const char *version, char *out, size_t size);
// 1 when the game-relative name resolves to a file under "C:\" or "C:\data\" of the running boot.
int lx_boot_game_file(const char *name, char *out, size_t size);

#ifdef __cplusplus
}
#endif
