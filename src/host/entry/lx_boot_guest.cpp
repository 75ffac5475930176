/*
 * Turns the parsed command line and folders into boot options, runs the guest and reports how it
 * ended. Both kinds of run go through lx_boot_headless; a windowed one differs by its backend and
 * flag.
 */
#include "lx_boot_guest.h"

#include <cstdio>

#include "lx_boot.h"
#include "lx_log.h"
#include "lx_sdl.h"
#include "lx_window.h"
#include "selfcheck_probes.h"

extern "C" int boot_guest(lx_cli_t *cli, lx_paths_t *paths, int windowed) {
  const lx_window_backend_t *backend = windowed ? lx_sdl_backend() : nullptr;
  lx_boot_options_t options;
  lx_boot_options_init(&options, paths->game_dir, cli->version, paths->user_data_root, paths->saves_dir,
                       backend, windowed);
  options.features = 1;
  options.gamepad = 1;
  options.play_videos = 1;
  entry_renderer_requests(cli);
  char settings_file[LX_PATH_MAX + 32];
  std::snprintf(settings_file, sizeof settings_file, "%s/dravenholt.ini", paths->launcher_dir);
  // The option points into this local buffer, which therefore has to stay in scope until the boot
  // returns.
  options.settings_file = settings_file;
  options.request = &cli->request;

  lx_boot_result_t result;
  const int status = lx_boot_headless(&options, &result);
  // A headless run has no backend to destroy.
  if (backend) backend->destroy(backend);
  const char *name = lx_boot_status_name(status);
  std::puts(name);
  std::fflush(stdout);
  lx_log("boot", "%s: %s (guest EIP 0x%08X, caller 0x%08X); imports %u/%u implemented, %u reached", name,
         result.message, result.guest_func, result.caller, result.imports_implemented, result.imports_bound,
         result.imports_reached);
  // Comes after the summary, which is the last line logged here.
  lx_log_close();
  return lx_boot_exit_code(&result);
}
