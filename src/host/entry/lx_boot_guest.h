// The program's hand-over to the guest boot, shared by the windowed run and the headless boot.
#pragma once

#include "lx_cli.h"
#include "lx_paths.h"

#ifdef __cplusplus
extern "C" {
#endif

// Boots the guest for the run (windowed 1: the ordinary run; 0: --bootstrap-headless), prints
// the boot status's name on standard output, logs the run's summary and closes the log.
// Returns the process exit code.
int boot_guest(lx_cli_t *cli, lx_paths_t *paths, int windowed);

#ifdef __cplusplus
}
#endif
