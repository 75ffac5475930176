/*
 * Turns the argument vector into one lx_cli_t in a single pass from left to right. Three tables
 * drive it: the setting options, the plain flags and the options with a value; a word is tried
 * against them in that order and the first match claims it. Options with a value go through
 * argument_of, which moves the loop's index when it consumes a second word. Help and errors end
 * the pass at once, so the words after them are not looked at.
 */
#include "lx_cli.h"

#include <cstdio>
#include <cstring>

#include "dvh_renderer.h"

// Entry s pairs with entry s of lx_cli_setting_keys, so an insertion must go to the same place in
// both. The size 11 is also written in the header and in the parse loop; raising it without adding
// an entry leaves a null pointer that argument_of would hand to strlen.
const char *const lx_cli_setting_options[11] = {
    "--aspect-ratio",     "--msaa",         "--vsync",    "--display-mode", "--monitor",
    "--window-size",      "--presentation", "--show-fps", "--skip-intro",   "--video-subtitles",
    "--ambient-occlusion"};
const char *const lx_cli_setting_keys[11] = {
    "aspect_ratio", "msaa",     "vsync",      "display_mode",    "monitor",          "window_size",
    "presentation", "show_fps", "skip_intro", "video_subtitles", "ambient_occlusion"};

namespace {

// Literals with no comma between them join into one printed line; the comma marks where a line
// ends.
constexpr const char *k_usage[] = {
    "usage: dravenholt_vozeva [options]",
    "  With no mode option the launcher opens, then the game starts in an SDL3 window.",
    "  --game DIR             the installed game (default: game/ next to the program, or "
    "DRAVENHOLT_GAME_DIR)",
    "  --version ID           the game version folder under DIR/versions (default: the game_version setting,",
    "                         else the first installed one; en-116 for --bootstrap-headless and --dry-run)",
    "  --user_data_root DIR   saves, settings and caches (default: user_data/ next to the program,",
    "                         or DRAVENHOLT_USER_DATA_ROOT)",
    "  --log-dir DIR          the log folder (default: logs/ next to the program, or DRAVENHOLT_LOG_DIR)",
    "  --log-file FILE        append to FILE instead of the next numbered log",
    "  --launcher             show the launcher even when it is turned off",
    "  --skip-launcher        skip the launcher once (unless the game files are not ready)",
    "  --launcher-renderer NAME  what draws the launcher's own window, for this run only: auto, software "
    "(needs no",
    "                         graphics driver). The game's renderer does not change",
    "  --dry-run              lay out the guest, bind the imports, report, stop",
    "  --bootstrap-headless   run the lifted entry point with no window and no audio until the first import "
    "with no",
    "                         implementation, and report it",
    "  --run                  start the game at once, without the launcher",
    "  --renderer NAME        select renderer: auto, vulkan, software (default: auto)",
    "  --graphics-card ID     select Vulkan GPU by label, stable vendor:device:uuid ID, or auto",
    "  --aspect-ratio, --msaa, --vsync, --display-mode, --monitor, --window-size, --presentation, "
    "--show-fps,",
    "  --skip-intro, --video-subtitles, --ambient-occlusion VALUE   override that setting for this run",
    "  --build-info           print what this binary was built from (JSON), nothing else",
    "  --self-check           prove which features this binary holds (JSON); no window, no audio, no log, no "
    "guest code",
    "  --analyze-custom-level PACKAGE [--json]  print what the Custom Levels import makes of a ZIP, 7z, RAR "
    "or folder; "
    "nothing",
    "                         is installed",
    "  --analyze-custom-levels FOLDER [--report FOLDER] [--json]  the same for every package below a folder, "
    "with totals",
    "  --help",
};

// Ties an option's spelling to the record field it sets, through a pointer to member, so a new
// flag needs a field and a row but no branch in lx_cli_parse.
struct Flag {
  const char *name;
  int32_t lx_cli_t::*field;
};
constexpr Flag k_flags[] = {
    {"--dry-run", &lx_cli_t::dry_run},
    {"--run", &lx_cli_t::run},
    {"--launcher", &lx_cli_t::launcher},
    {"--skip-launcher", &lx_cli_t::skip_launcher},
    {"--bootstrap-headless", &lx_cli_t::headless},
    {"--build-info", &lx_cli_t::build_info},
    {"--self-check", &lx_cli_t::self_check},
    {"--json", &lx_cli_t::json},
};

struct Valued {
  const char *name;
  const char *lx_cli_t::*field;
};
constexpr Valued k_valued[] = {
    {"--analyze-custom-level", &lx_cli_t::analyze_level},
    {"--analyze-custom-levels", &lx_cli_t::analyze_levels},
    {"--report", &lx_cli_t::report},
    {"--game", &lx_cli_t::game},
    {"--version", &lx_cli_t::version},
    {"--user_data_root", &lx_cli_t::user_data_root},
    {"--log-dir", &lx_cli_t::log_dir},
    {"--log-file", &lx_cli_t::log_file},
    {"--renderer", &lx_cli_t::renderer},
    {"--launcher-renderer", &lx_cli_t::launcher_renderer},
    {"--graphics-card", &lx_cli_t::graphics_card},
};

// An option that takes a value, written as the last word without one.
bool takes_value(const char *word) {
  for (const char *name : lx_cli_setting_options)
    if (std::strcmp(word, name) == 0) return true;
  for (const Valued &option : k_valued)
    if (std::strcmp(word, option.name) == 0) return true;
  return false;
}

}  // namespace

// The index moves only in the two-word form, and then onto the value, so the caller's ++i goes on
// to the word after it. The next word is taken whatever it looks like, even when it starts with
// dashes.
extern "C" const char *argument_of(int *index, int argc, char **argv, const char *name) {
  const char *word = argv[*index];
  const size_t n = std::strlen(name);
  // The '=' test keeps an option from matching a longer one: for --analyze-custom-level, the word
  // --analyze-custom-levels has 's' at that place. With --version=en-116, n is 9 and the result
  // points at "en-116"; a bare "--version=" gives an empty text, not null.
  if (std::strncmp(word, name, n) == 0 && word[n] == '=') return word + n + 1;
  if (std::strcmp(word, name) == 0 && *index + 1 < argc) return argv[++*index];
  return nullptr;
}

extern "C" int lx_cli_launcher_renderer_valid(const char *value) {
  return dvh_launcher_renderer_valid(value, 0);  // no Direct3D 11 on this platform
}

extern "C" void lx_cli_usage(FILE *out) {
  for (const char *line : k_usage) std::fprintf(out, "%s\n", line);
}

extern "C" int lx_cli_parse(lx_cli_t *cli, int argc, char **argv, FILE *out, FILE *err, int *exit_code) {
  *cli = lx_cli_t{};
  // Set even when --version is absent, so version_given is what tells choose_version a real choice
  // from this preset.
  cli->version = "en-116";
  *exit_code = 0;
  for (int i = 1; i < argc; ++i) {
    const char *word = argv[i];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      lx_cli_usage(out);
      return 0;
    }
    bool taken = false;
    for (size_t s = 0; s < 11 && !taken; ++s) {
      const char *value = argument_of(&i, argc, argv, lx_cli_setting_options[s]);
      if (!value) continue;
      // Each use takes a slot, repeats of one option included, so the 33rd setting option on the
      // line ends the parse.
      if (cli->override_count >= LX_CLI_MAX_OVERRIDES) {
        std::fputs("dravenholt_vozeva: too many setting options\n", err);
        *exit_code = 1;
        return 0;
      }
      cli->override_keys[cli->override_count] = lx_cli_setting_keys[s];
      cli->override_values[cli->override_count] = value;
      ++cli->override_count;
      taken = true;
    }
    for (const Flag &flag : k_flags)
      if (!taken && std::strcmp(word, flag.name) == 0) {
        cli->*flag.field = 1;
        taken = true;
      }
    for (const Valued &option : k_valued) {
      // argument_of reads argv[i], and i may already stand on a value consumed above; without this
      // break that value could be taken for an option.
      if (taken) break;
      const char *value = argument_of(&i, argc, argv, option.name);
      if (!value) continue;
      taken = true;
      cli->*option.field = value;
      if (option.field == &lx_cli_t::version) cli->version_given = 1;
      if (option.field == &lx_cli_t::launcher_renderer && !lx_cli_launcher_renderer_valid(value)) {
        std::fputs("dravenholt_vozeva: --launcher-renderer needs auto or software\n", err);
        *exit_code = 1;
        return 0;
      }
    }
    // argument_of gives null for an option whose value is missing at the end of the line; this
    // tells that case from an unknown word. Earlier in the line the next word would have been
    // taken as the value.
    if (!taken && i + 1 == argc && takes_value(word)) {
      std::fprintf(err, "dravenholt_vozeva: %s needs a value\n", word);
      lx_cli_usage(out);
      *exit_code = 1;
      return 0;
    }
    if (!taken) {
      std::fprintf(err, "dravenholt_vozeva: unknown option %s\n", word);
      lx_cli_usage(out);
      *exit_code = 1;
      return 0;
    }
  }
  return 1;
}
