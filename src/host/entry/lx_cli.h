// The program's command line: one record filled left to right from the argument vector.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "dvh_custom_level.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LX_CLI_MAX_OVERRIDES = 32 };

// Texts point into the argument vector (never copied); flags are 0 or 1.
typedef struct lx_cli_t {
  const char *game;                                   // --game
  const char *user_data_root;                         // --user_data_root
  const char *log_dir;                                // --log-dir
  const char *log_file;                               // --log-file
  const char *version;                                // --version; preset to "en-116"
  const char *renderer;                               // --renderer
  const char *graphics_card;                          // --graphics-card
  int32_t headless;                                   // --bootstrap-headless
  int32_t build_info;                                 // --build-info
  int32_t self_check;                                 // --self-check
  int32_t json;                                       // --json
  const char *analyze_level;                          // --analyze-custom-level
  const char *analyze_levels;                         // --analyze-custom-levels
  const char *report;                                 // --report
  int32_t dry_run;                                    // --dry-run
  int32_t run;                                        // --run
  int32_t launcher;                                   // --launcher
  int32_t skip_launcher;                              // --skip-launcher
  int32_t version_given;                              // 1 when --version was given
  const char *launcher_renderer;                      // --launcher-renderer: "auto" or "software"
  const char *override_keys[LX_CLI_MAX_OVERRIDES];    // settings keys of the per-run overrides
  const char *override_values[LX_CLI_MAX_OVERRIDES];  // their values, in command-line order
  int32_t override_count;
  // The custom level to start: all zero after parsing (an ordinary start); the launcher fills it.
  dvh_custom_level_request_t request;
} lx_cli_t;

// The per-run setting options and the settings keys they override, in matching order.
extern const char *const lx_cli_setting_options[11];
extern const char *const lx_cli_setting_keys[11];

// The value of option `name` at argv[*index]: the text after "name=", or the next word (then
// *index advances). Null, with *index unchanged, when the word is not that option.
const char *argument_of(int *index, int argc, char **argv, const char *name);

// 1 when the value may be given to --launcher-renderer ("auto" or "software").
int lx_cli_launcher_renderer_valid(const char *value);

// Prints the usage text.
void lx_cli_usage(FILE *out);

// Reads the whole line into cli (cleared first). 1: go on with the chosen mode. 0: the run ends
// now with *exit_code (the usage or an error message was printed on out or err).
int lx_cli_parse(lx_cli_t *cli, int argc, char **argv, FILE *out, FILE *err, int *exit_code);

#ifdef __cplusplus
}
#endif
