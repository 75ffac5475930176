#include "lx_entry.h"

#include "entry_not_built.h"
#include "lx_build_info.h"
#include "lx_cli.h"
#include "lx_log.h"
#include "lx_paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#ifndef DVH_VERSION
#error "DVH_VERSION must come from the build"
#endif

namespace {

int ordinary_run(lx_cli_t &cli, lx_paths_t &paths) {
  char settings_file[LX_PATH_MAX + 32];
  std::snprintf(settings_file, sizeof settings_file, "%s/dravenholt.ini", paths.launcher_dir);
  entry_settings_migrate(settings_file);
  if (!cli.run) {
    const int outcome = entry_launcher_run(&cli, &paths);
    if (outcome == ENTRY_LAUNCHER_CANNOT_OPEN) {
      lx_log("boot", "the launcher could not open: the game was not started");
      lx_log_close();
      return 1;
    }
    if (outcome != ENTRY_LAUNCHER_START) {
      lx_log("boot", "the launcher was closed without starting the game");
      lx_log_close();
      return 0;
    }
  }
  entry_choose_version(&cli, &paths, settings_file);
  entry_set_overrides(&cli);
  return entry_boot_guest(&cli, &paths, 1);
}

}  // namespace

extern "C" int lx_entry_main(int argc, char **argv) {
  lx_cli_t cli;
  int exit_code = 0;
  if (!lx_cli_parse(&cli, argc, argv, stdout, stderr, &exit_code)) return exit_code;
  if (cli.build_info) return lx_build_info_print();
  if (cli.self_check) return lx_selfcheck_run();

  entry_app_identity_apply(DVH_VERSION);
  char exe[4096] = "";
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  lx_paths_t paths;
  char msg[256] = "";
  if (!lx_paths_resolve(&paths, exe, cli.game, cli.user_data_root, cli.log_dir, msg, sizeof msg) ||
      !lx_paths_prepare(&paths, msg, sizeof msg)) {
    std::fprintf(stderr, "dravenholt_vozeva: %s\n", msg);
    return 1;
  }

  if (cli.analyze_level || cli.analyze_levels) {
    char data_dir[LX_PATH_MAX + 8];
    const char *data = entry_analysis_data_dir(&paths, data_dir, sizeof data_dir);
    if (cli.analyze_levels) return entry_analyze_custom_levels(cli.analyze_levels, data, cli.report, cli.json);
    return entry_analyze_custom_level(cli.analyze_level, data, cli.json);
  }

  if (!lx_log_open(paths.log_dir, cli.log_file)) {
    std::fprintf(stderr, "dravenholt_vozeva: cannot create a log in %s\n", paths.log_dir);
    return 1;
  }
  entry_crash_install();
  ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
  entry_shutdown_install_signals();
  lx_log("boot", "Linux x86_64 host, %d-bit process", static_cast<int>(sizeof(void *) * 8));
  lx_log("boot", "game %s, user data %s, log %s", paths.game_dir, paths.user_data_root, lx_log_path());

  if (cli.headless) return entry_boot_guest(&cli, &paths, 0);
  if (cli.dry_run) return entry_dry_run(&cli, &paths);
  return ordinary_run(cli, paths);
}
