// Stand-ins for the parts of the program that other subsystems build: the guest boot, the dry
// run, the launcher, the custom-level analysis, the crash reporter, the session settings and the
// self-check's probes. Each reports plainly that it is not built yet and fails; none pretends to
// succeed. All of them live in entry_not_built.cpp, which later work replaces function by
// function with calls of the real subsystems.
#pragma once

#include "lx_build_info.h"
#include "lx_cli.h"
#include "lx_paths.h"

#ifdef __cplusplus
extern "C" {
#endif

// The launcher's outcomes (dvh_launcher_run).
enum { ENTRY_LAUNCHER_START = 0, ENTRY_LAUNCHER_CLOSED = 1, ENTRY_LAUNCHER_CANNOT_OPEN = 2 };

// Gives SDL3 the application's identity and version (dvh_app_identity_apply).
void entry_app_identity_apply(const char *version);
// Installs the crash reporter over the open log (lx_crash_install).
void entry_crash_install(void);

// The guest boot (boot_guest): windowed 1 for the ordinary run, 0 for --bootstrap-headless.
// Returns the process exit code.
int entry_boot_guest(lx_cli_t *cli, lx_paths_t *paths, int windowed);
// The dry run: lays the guest out, binds and reports its imports. Returns the exit code.
int entry_dry_run(lx_cli_t *cli, lx_paths_t *paths);
// The launcher (dvh_launcher_run) with the record the entry fills from cli and paths.
int entry_launcher_run(lx_cli_t *cli, lx_paths_t *paths);
// The package-analysis modes (dvh_analyze_custom_level, dvh_analyze_custom_levels); exit codes.
int entry_analyze_custom_level(const char *package, const char *data_dir, int json);
int entry_analyze_custom_levels(const char *folder, const char *data_dir, const char *report, int json);
// Records the per-run setting overrides (lx_settings_set_overrides).
void entry_set_overrides(const lx_cli_t *cli);

// The self-check's probes of other subsystems, each group in its fixed place of the order:
// the guest and its overrides (with the registry counts), the audio output, then the rest.
void entry_probe_guest(lx_selfcheck_t *check);
void entry_probe_audio(lx_selfcheck_t *check);
void entry_probe_features(lx_selfcheck_t *check);
// The facts of other subsystems' parts of the build.
void entry_build_parts(lx_build_parts_t *parts);
int entry_ffmpeg_enabled(void);
int entry_audio_pacer_built(void);

#ifdef __cplusplus
}
#endif
