/*
 * Runs one mode per process, chosen from the parsed command line. The two JSON modes return before
 * a folder is resolved and the analysis modes before the log is opened; the rest share the log,
 * the crash and signal handlers and the per-run overrides. An ordinary run migrates the settings
 * file, calls the launcher unless --run was given, picks the installed version and boots the
 * guest. The cli and paths records travel through these steps and change on the way: the launcher
 * gets a pointer to the start request, and choose_version rewrites the version and the folders.
 */
#include "lx_entry.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analyze_level.h"
#include "corpus.h"
#include "dvh_app_identity.h"
#include "dvh_game_version.h"
#include "dvh_launcher.h"
#include "dvh_settings.h"
#include "dvh_stale.h"
#include "lx_boot_guest.h"
#include "lx_build_info.h"
#include "lx_cli.h"
#include "lx_crash.h"
#include "lx_dry_run.h"
#include "dvh_log_text.h"
#include "lx_log.h"
#include "lx_paths.h"
#include "lx_session.h"
#include "lx_shutdown.h"
#include "selfcheck_probes.h"

#ifndef DVH_VERSION
#error "DVH_VERSION must come from the build"
#endif

namespace {

// The settings file's one-time migrations, after the sweep of what its saves killed a day ago or
// more left beside it (and beside the file its link leads to).
void migrate_settings(const char *settings_file) {
  dvh_remove_stale_temporaries(settings_file);
  if (dvh_config_migrate_reset_something(dvh_config_migrate(settings_file)))
    lx_log("Linux settings", "%s: the earlier launcher's defaults were reset once", settings_file);
  if (dvh_config_migrate_language(settings_file))
    lx_log("Linux settings", "%s: the earlier game text and subtitle language settings became language",
           settings_file);
}

// The installed edition to run: --version, else the settings' game_version, else the first
// installed one. Its folder becomes the game folder and its saves folder the saves folder.
void choose_version(lx_cli_t &cli, lx_paths_t &paths, const char *settings_file) {
  static dvh_config_t config;  // large; one per run
  dvh_config_defaults(&config);
  dvh_config_load(settings_file, &config);
  const char *wanted = cli.version_given ? cli.version : config.game_version;
  char version_dir[LX_PATH_MAX];
  const dvh_game_version_t *row = nullptr;
  // On failure cli.version and both folders stay as they were, so the guest boots from the game
  // folder itself, under --version or the preset.
  if (!dvh_game_version_resolve(paths.game_dir, wanted, 1, version_dir, sizeof version_dir, &row) || !row) {
    lx_log("game-version", "no installed version this build can run in %s: using %s as a development layout",
           paths.game_dir, cli.version);
    return;
  }
  if (wanted && *wanted && ::strcasecmp(wanted, row->id) != 0)
    lx_log("game-version", "the selected version %s is not installed or this build cannot run it: %s is used",
           wanted, row->id);
  cli.version = row->id;
  // Until here game_dir was the folder the versions are looked up in; from now on it is the
  // version's own folder, so a second lookup would start from the wrong level.
  std::snprintf(paths.game_dir, sizeof paths.game_dir, "%s", version_dir);
  char saves[LX_PATH_MAX];
  // The order of the tests matters: the folder is made only when a path was found and differs from
  // the present one. If a test fails the earlier saves folder stays, and the log line below prints
  // the one in use.
  if (dvh_game_version_saves_dir(paths.user_data_root, paths.saves_dir, row, saves, sizeof saves) &&
      std::strcmp(saves, paths.saves_dir) != 0 && dvh_make_dirs(saves))
    std::snprintf(paths.saves_dir, sizeof paths.saves_dir, "%s", saves);
  lx_log("game-version", "%s, build %u, %s, from %s; saves in %s", row->label, row->build, row->language_name,
         version_dir, paths.saves_dir);
}

// The data folder of the installed edition for the analysis modes, or null.
const char *analysis_data_dir(const lx_paths_t &paths, char *out, size_t out_size) {
  char version_dir[LX_PATH_MAX];
  if (!dvh_game_version_resolve(paths.game_dir, "", 1, version_dir, sizeof version_dir, nullptr))
    return nullptr;
  // snprintf returns the length it wanted to write, so a result of out_size or more means a cut
  // path, which is given up as null.
  const int n = std::snprintf(out, out_size, "%s/data", version_dir);
  return n > 0 && static_cast<size_t>(n) < out_size ? out : nullptr;
}

// The launcher's log lines, on channel "launcher".
void launcher_log(const char *line) {
  lx_log("launcher", "%s", line);
}

// A SIGINT or SIGTERM recorded by the shutdown's handlers closes the launcher.
const char *launcher_close_asked() {
  return lx_shutdown_state() == LX_SHUTDOWN_NONE ? nullptr : lx_shutdown_reason_name(lx_shutdown_reason());
}

// The launcher's record: the run's folders and log, the settings file, the launcher flags and
// the start request's place.
dvh_launcher_config_t launcher_config(lx_cli_t &cli, const lx_paths_t &paths, const char *settings_file) {
  // Holds pointers into paths, cli and the caller's settings_file, so these must outlive
  // dvh_launcher_run; ordinary_run keeps them in place around the call.
  dvh_launcher_config_t config{};
  config.game_dir = paths.game_dir;
  config.user_data_root = paths.user_data_root;
  config.saves_dir = paths.saves_dir;
  config.log_dir = paths.log_dir;
  config.log_file = lx_log_path();
  config.settings_file = settings_file;
  const char *env_root = std::getenv("DRAVENHOLT_USER_DATA_ROOT");
  config.user_data_origin = cli.user_data_root || env_root ? 6 : 0;
  // With both flags given, --skip-launcher wins: show is 0 and skip is 1.
  config.show = cli.launcher && !cli.skip_launcher;
  config.skip = cli.skip_launcher;
  config.launcher_renderer = cli.launcher_renderer;
  config.log = launcher_log;
  config.request_out = &cli.request;
  config.play = nullptr;
  config.close_asked = launcher_close_asked;
  return config;
}

// Migration comes first so that the launcher and choose_version both get the migrated file.
// choose_version loads it after the launcher has returned, and so goes by what the file holds
// then. The early returns close the log themselves because they never reach boot_guest.
int ordinary_run(lx_cli_t &cli, lx_paths_t &paths) {
  char settings_file[LX_PATH_MAX + 32];
  std::snprintf(settings_file, sizeof settings_file, "%s/dravenholt.ini", paths.launcher_dir);
  migrate_settings(settings_file);
  if (!cli.run) {
    const dvh_launcher_config_t config = launcher_config(cli, paths, settings_file);
    const int outcome = dvh_launcher_run(&config);
    if (outcome == DVH_LAUNCHER_CANNOT_OPEN) {
      lx_log("boot", "the launcher could not open: the game was not started");
      lx_log_close();
      return 1;
    }
    if (outcome != DVH_LAUNCHER_START) {
      lx_log("boot", "the launcher was closed without starting the game");
      lx_log_close();
      return 0;
    }
  }
  choose_version(cli, paths, settings_file);
  return boot_guest(&cli, &paths, 1);
}

}  // namespace

extern "C" int lx_entry_main(int argc, char **argv) {
  lx_cli_t cli;
  int exit_code = 0;
  if (!lx_cli_parse(&cli, argc, argv, stdout, stderr, &exit_code)) return exit_code;
  if (cli.build_info) return lx_build_info_print();
  if (cli.self_check) return lx_selfcheck_run();

  dvh_app_identity_apply(DVH_VERSION);
  char exe[4096] = "";
  // readlink writes no terminating zero: one byte is held back for it, and a failure (-1) leaves
  // an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  lx_paths_t paths;
  char msg[LX_PATH_MAX + 256] = "";
  if (!lx_paths_resolve(&paths, exe, cli.game, cli.user_data_root, cli.log_dir, msg, sizeof msg) ||
      !lx_paths_prepare_with(&paths, cli.log_file, msg, sizeof msg)) {
    char shown[sizeof msg * 4];  // the folder names are the player's
    dvh_log_escape(msg, shown, sizeof shown);
    std::fprintf(stderr, "dravenholt_vozeva: %s\n", shown);
    return 1;
  }

  // With both options given the folder form wins, and only that form gets --report. The 8 extra
  // bytes of data_dir hold "/data" and its terminating zero; data is null when no installed
  // version resolves.
  if (cli.analyze_level || cli.analyze_levels) {
    char data_dir[LX_PATH_MAX + 8];
    const char *data = analysis_data_dir(paths, data_dir, sizeof data_dir);
    if (cli.analyze_levels)
      return dvh_analyze_custom_levels(cli.analyze_levels, data, cli.report, cli.json);
    return dvh_analyze_custom_level(cli.analyze_level, data, cli.json);
  }

  if (!lx_log_open(paths.log_dir, cli.log_file)) {
    char shown[LX_PATH_MAX * 4];
    dvh_log_escape(cli.log_file ? cli.log_file : paths.log_dir, shown, sizeof shown);
    if (cli.log_file)
      std::fprintf(stderr, "dravenholt_vozeva: cannot open the log file %s\n", shown);
    else
      std::fprintf(stderr, "dravenholt_vozeva: cannot create a log in %s\n", shown);
    return 1;
  }
  lx_crash_install();
  ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
  // SDL installs its own SIGINT and SIGTERM handlers unless the variable set just above forbids
  // it. These handlers must stay in place, since launcher_close_asked depends on the state they
  // record.
  lx_shutdown_install_signals();
  lx_log("boot", "Linux x86_64 host, %d-bit process", static_cast<int>(sizeof(void *) * 8));
  lx_log("boot", "game %s, user data %s, log %s", paths.game_dir, paths.user_data_root, lx_log_path());

  // The setting options hold for every boot, the headless one too.
  lx_settings_set_overrides(cli.override_keys, cli.override_values, cli.override_count);
  // Headless wins over dry run when both are given. Neither reaches choose_version, so they use
  // the game folder as resolved and --version or the preset, not the settings' game_version.
  if (cli.headless) return boot_guest(&cli, &paths, 0);
  if (cli.dry_run) return lx_dry_run(paths.game_dir, cli.version, cli.run);
  return ordinary_run(cli, paths);
}
