// The settings file "dravenholt.ini": its line grammar, the table of its 57 keys with their
// default texts, the parsed record dvh_config_t, reading one key, rewriting keys in place (the
// player's other lines and comments kept), the language of each game edition and the one-time
// migrations of files written by earlier versions.
//
// Nothing here logs; refusals are 0 results, and the forms ending in _why also write the cause
// where the caller asks ("is a named pipe", "Permission denied"). Every read opens the file
// without waiting on what its path names, so a named pipe or a device there is refused at once
// rather than blocking the run. Rewrites go through a unique temporary file that is synced and
// renamed over the target, so a reader sees the old or the new file, never a half-written one.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "dvh_cheats.h"
#include "dvh_gamepad_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DVH_SETTINGS_COUNT = 57,        // keys with a default text
  DVH_SCRIPT_USER_KEY_COUNT = 8,  // "script_user1_key" .. "script_user8_key"
  DVH_EDITION_COUNT = 4,          // rows of the game-version table
  DVH_INI_LINE_MAX = 1024,        // a line is shorter than this
  DVH_INI_KEY_MAX = 128,          // key buffer of this module's own callers
  DVH_INI_VALUE_MAX = 1024,       // value buffer of this module's own callers
  // A larger settings file (1 MiB) is read as one that cannot be read, and no rewrite makes one.
  DVH_SETTINGS_FILE_MAX = 1048576,
};

// The cause given for a settings file larger than DVH_SETTINGS_FILE_MAX.
#define DVH_SETTINGS_TOO_LARGE "is larger than 1 MiB"

// The file's name inside the launcher folder.
#define DVH_SETTINGS_FILE_NAME "dravenholt.ini"
// The line that precedes keys the system appended to a player's file.
#define DVH_SETTINGS_MARKER "# Set by Dravenholt Zuduriraza"
// The value every rewrite gives "settings_version".
#define DVH_SETTINGS_VERSION "3"

// One key of the table and its default text.
typedef struct dvh_setting_t {
  const char *key;
  const char *default_text;
} dvh_setting_t;

// The 57 keys in the order in which defaults are applied and the launcher lists them.
extern const dvh_setting_t dvh_settings[DVH_SETTINGS_COUNT];

// Stored values of the word settings (the record keeps plain int32).
typedef enum dvh_display_mode_t { DVH_DISPLAY_WINDOWED = 0, DVH_DISPLAY_BORDERLESS = 1 } dvh_display_mode_t;
typedef enum dvh_presentation_kind_t {
  DVH_PRESENT_LETTERBOX = 0,
  DVH_PRESENT_STRETCH = 1
} dvh_presentation_kind_t;
typedef enum dvh_renderer_kind_t {
  DVH_RENDERER_AUTO = 0,
  DVH_RENDERER_D3D11 = 1,
  DVH_RENDERER_VULKAN = 2,
  DVH_RENDERER_SOFTWARE = 3,
} dvh_renderer_kind_t;
typedef enum dvh_texture_filter_t {
  DVH_FILTER_ORIGINAL = 0,
  DVH_FILTER_NEAREST = 1,
  DVH_FILTER_BILINEAR = 2,
  DVH_FILTER_ANISOTROPIC4 = 3,
  DVH_FILTER_ANISOTROPIC8 = 4,
  DVH_FILTER_ANISOTROPIC16 = 5,
} dvh_texture_filter_t;
typedef enum dvh_ambient_occlusion_t {
  DVH_AO_OFF = 0,
  DVH_AO_LOW = 1,
  DVH_AO_MEDIUM = 2,
  DVH_AO_HIGH = 3,
  DVH_AO_ULTRA = 4,
} dvh_ambient_occlusion_t;
typedef enum dvh_active_ai_t { DVH_AI_ORIGINAL = 0, DVH_AI_ENHANCED = 1 } dvh_active_ai_t;

// The settings words of the stored values ("windowed", "vulkan", ...); "" out of range.
const char *dvh_display_mode_name(int mode);
const char *dvh_presentation_name(int kind);
const char *dvh_renderer_name(int kind);
const char *dvh_texture_filter_name(int filter);
const char *dvh_ambient_occlusion_name(int level);
const char *dvh_active_ai_name(int mode);
// The session words of the active-AI setting: "original" (mode 0) and "enhanced" (mode 1).
extern const char *const dvh_active_ai_keys[2];
// The number of animals that think at once in each mode: 3 as in the 1998 game, 6 enhanced.
extern const int32_t dvh_active_ai_limits[2];
// "original", "720p", "1080p", "1440p", "4k", "native" for presets 0..5; "" otherwise.
const char *dvh_render_preset_name(int preset);
// "4:3", "16:9", "16:10", "21:9", "32:9" for 0..4; "" otherwise.
const char *dvh_aspect_name(int index);

// The parsed settings: a plain record of fixed size, copied by value. Booleans are 0 or 1.
typedef struct dvh_config_t {
  int32_t show_launcher;
  int32_t display_mode;  // dvh_display_mode_t
  int32_t monitor;       // 1-based
  int32_t window_width;  // 0 with window_height 0 for "auto"
  int32_t window_height;
  int32_t presentation;        // dvh_presentation_kind_t
  int32_t renderer;            // dvh_renderer_kind_t
  int32_t renderer_from_file;  // 1 when the file itself held a valid renderer line
  int32_t hardware_renderer;   // 1 unless the renderer is software
  char graphics_card[144];
  int32_t render_preset;  // 0..5, -1 for a custom size
  int32_t render_width;   // the custom size; 0 and 0 with a preset
  int32_t render_height;
  int32_t aspect_ratio;    // index of dvh_aspect_name
  int32_t texture_filter;  // dvh_texture_filter_t
  int32_t msaa;            // samples: 1, 2, 4 or 8
  int32_t vsync;
  int32_t ambient_occlusion;  // dvh_ambient_occlusion_t
  int32_t show_fps;
  int32_t show_frame_counter;
  int32_t show_resolution_title;
  int32_t skip_intro;
  int32_t video_subtitles;
  int32_t dual_stow;
  int32_t max_object_detail;
  int32_t active_ai;  // dvh_active_ai_t
  int32_t water_refraction;
  int32_t enhanced_sky;
  int32_t fog_enabled;
  int32_t shadows_enabled;
  int32_t minimap;
  int32_t compass;
  int32_t waypoints;
  int32_t official_patch_117;
  int32_t fov;                                   // degrees, 60..110
  float mouse_sensitivity;                       // 0.25..4 in steps of 0.05
  int32_t cheat_values[DVH_CHEAT_COUNT];         // by cheat id: a boolean or a choice index
  char language[8];                              // the effective language code
  char edition_languages[DVH_EDITION_COUNT][8];  // "language_<id>" per game-version row; "" unset
  char plain_language[8];   // "language" as read, or inferred from the old keys when not "en"
  int32_t language_chosen;  // 1 when "language" was applied after loading (an explicit choice)
  char game_version[16];    // "" or a known game-version id, as written
  int32_t quick_save_key;   // Windows virtual-key codes
  int32_t quick_load_key;
  int32_t script_user_keys[DVH_SCRIPT_USER_KEY_COUNT];
  dvh_gamepad_settings_t gamepad;
} dvh_config_t;

// Record and values ----------------------------------------------------------------------

// Clears the record, applies every default text of dvh_settings, sets the script keys to '1'..'8'.
void dvh_config_defaults(dvh_config_t *config);
// Applies one key; 1 on success. 0 with the record unchanged for a null argument, an unknown
// key or a refused value. Applying "language" also sets language_chosen.
int dvh_config_apply(dvh_config_t *config, const char *key, const char *value);
// Whether dvh_config_apply would accept the pair on a record of defaults.
int dvh_config_valid(const char *key, const char *value);
// Defaults, then the file's lines. 1 when the file was read; 0 for a null path or a file that
// cannot be opened (the record then holds the defaults).
int dvh_config_load(const char *path, dvh_config_t *config);
// dvh_config_load that also says why the file was not read: the cause ("is a folder", "Permission
// denied", "Not a directory", DVH_SETTINGS_TOO_LARGE, a read error, "Cannot allocate memory")
// when it could not be read whole, "" when there is no file (a first start) or it was read. A
// read that fails half-way leaves the defaults.
int dvh_config_load_why(const char *path, dvh_config_t *config, char *why, size_t capacity);
// The default text of a key of dvh_settings (exact match); null for any other key.
const char *dvh_default_value(const char *key);
// 1 with 1 or 0 stored for "1", "on", "yes", "true" / "0", "off", "no", "false" in any case;
// 0 (nothing stored) otherwise.
int dvh_parse_bool(const char *text, int *out);
// Clamps degrees to 60..110.
int dvh_fov_clamp(int degrees);
// 1 for a value that is not finite; else clamped to 0.25..4 and rounded to a step of 0.05.
float dvh_mouse_sensitivity_clamp(float value);
// The clamped and rounded value as "%.2f", always terminated; nothing for size 0.
void dvh_mouse_sensitivity_text(char *buffer, size_t size, float value);
// The two changeable hotkeys (Quick Save, Quick Load) and the ten keys they may take.
enum { DVH_HOTKEY_COUNT = 2, DVH_HOTKEY_CHOICE_COUNT = 10 };
typedef struct dvh_hotkey_t {
  const char *key;    // settings key
  const char *label;  // English
  const char *default_value;
  const char *help;  // English
} dvh_hotkey_t;
typedef struct dvh_hotkey_choice_t {
  const char *name;  // stored text
  int vk;            // Windows virtual-key code
} dvh_hotkey_choice_t;
extern const dvh_hotkey_t dvh_hotkeys[DVH_HOTKEY_COUNT];
extern const dvh_hotkey_choice_t dvh_hotkey_choices[DVH_HOTKEY_CHOICE_COUNT];
// Virtual-key code of a hotkey choice's name (any case); 0 otherwise.
int dvh_hotkey_vk(const char *name);
// Virtual-key code of a script-key name (a letter or digit, or "None", "Shift", ...); -1 refused.
int dvh_script_user_key_vk(const char *name);
// 1 for a language code of the translations ("en", "pt-BR", "fr", "de", "es", "ru", "it";
// case matters).
int dvh_language_known(const char *code);
// The language of the old game-text and subtitle keys: the game-text code when it is a known
// language other than "en", else the subtitle code when known, else "en".
const char *dvh_language_infer(const char *game_text, const char *subtitles);

// Languages of the game editions ---------------------------------------------------------

// Writes "language_<id>" for a game-version id; 1 when it fits.
int dvh_language_key(const char *version_id, char *buffer, size_t size);
// The wanted code when known; else, for "en-116", the fallback when known; else the version's
// own language code when known; else "en".
const char *dvh_language_for(const char *version_id, const char *wanted, const char *fallback);
// Sets the effective language for the edition about to run, unless language_chosen is set or
// no version id is given.
void dvh_config_select_language(dvh_config_t *config, const char *version_id);

// The file ---------------------------------------------------------------------------------

// One line of the grammar; 1 when a setting was found (key and value written, terminated).
// With read_commented, a '#' or ';' line is read as the setting after the mark.
int dvh_ini_parse_line(const char *line, int read_commented, char *key, size_t key_capacity, char *value,
                       size_t value_capacity);
// The value of the key's last active line; 1 when one was found.
int dvh_ini_get(const char *path, const char *key, char *value, size_t capacity);
// Calls fn(context, key, value) for every setting line of the file in order (commented ones not
// read), once the whole file is read: 1 then. 0 when there is no file or it cannot be read
// whole (fn is then never called), with the cause in why as dvh_config_load_why gives it.
int dvh_ini_each(const char *path, void (*fn)(void *context, const char *key, const char *value), void *context,
                 char *why, size_t capacity);
// Results of dvh_ini_set beside 0 (failed): the file was written, or it already held those
// lines and was left as it was.
enum { DVH_INI_WRITTEN = 1, DVH_INI_UNCHANGED = 2 };
// Rewrites the file with the keys set (a null value deletes the key) and "settings_version"
// set to "3"; DVH_INI_WRITTEN or DVH_INI_UNCHANGED on success. Refused (0, file untouched) when a
// key is not a valid key or a value holds a line break, so that no value can add a line of its
// own.
int dvh_ini_set(const char *path, const char *const *keys, const char *const *values, int count);
// dvh_ini_set that writes why it failed ("Permission denied", "is a named pipe") into why (""
// on success). A file that is there but cannot be read is never replaced, and none larger than
// DVH_SETTINGS_FILE_MAX is written.
int dvh_ini_set_why(const char *path, const char *const *keys, const char *const *values, int count,
                    char *why, size_t capacity);

// Results of dvh_config_migrate.
typedef enum dvh_migrate_result_t {
  DVH_MIGRATE_NOTHING = 0,        // no file, already current, or the rewrite failed
  DVH_MIGRATE_DISPLAY_RESET = 1,  // a file without a version lost its display keys
  DVH_MIGRATE_FEATURES_ON = 2,    // keys that switched a feature off were removed
  DVH_MIGRATE_VERSION_ONLY = 3,   // only the version line was brought up to date
} dvh_migrate_result_t;

// The one-time migration of earlier launchers' display defaults (dvh_migrate_result_t).
int dvh_config_migrate(const char *path);
// Whether a migration result means earlier defaults were reset (1 and 2; 3 deleted nothing).
int dvh_config_migrate_reset_something(int result);
// The migration of the old game-text and subtitle language keys into "language"; 1 when the
// file was rewritten, 0 when there was nothing to do or the rewrite failed.
int dvh_config_migrate_language(const char *path);

// Writes all size bytes to the open file, over partial writes and interruptions; 1 when all
// were written.
int dvh_write_all(int fd, const void *data, size_t size);

// Writes size bytes as the whole new content of path: a unique temporary file beside it
// (created exclusively, never following a link), synced, then renamed over path. The new file
// keeps the permission bits of the regular file at path (of the file a link there leads to); a
// new one is 0644 less the umask. 1 on success; on failure the temporary file is removed and
// path is untouched.
int dvh_record_write(const char *path, const void *data, size_t size);
// The two halves of dvh_record_write, for a record put in place later: the stage writes the
// unique temporary beside path (synced) and its name into temporary; the commit renames it
// over path, or removes it when the rename fails. 1 on success.
int dvh_record_stage(const char *path, const void *data, size_t size, char *temporary, size_t capacity);
// What the record writer puts between a file's name and its process id and count in the name of
// its temporary: "PATH.tmp.PID.N".
#define DVH_RECORD_TEMP_MARK ".tmp."
// Creates that unique temporary beside path for writing (exclusively, never through a link),
// with the permission bits of the file at path when it is a regular one: its descriptor with its
// name in temporary, or -1 (errno kept).
int dvh_record_create(const char *path, char *temporary, size_t capacity);
int dvh_record_commit(const char *temporary, const char *path);

#ifdef __cplusplus
}
#endif
