// The program's modes: reads the command line, prepares the run and runs exactly one mode.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The whole program; returns the process exit code.
int lx_entry_main(int argc, char **argv);

#ifdef __cplusplus
}
#endif
