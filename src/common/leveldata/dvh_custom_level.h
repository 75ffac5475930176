// The one active custom level: the package folder, its files and scenes, and what the package's
// runtime map asks for in play. One static record, all zero while no level is active; one thread
// at a time uses it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_scene.h"

#ifdef __cplusplus
extern "C" {
#endif

// The start request: fixed-width texts, all zero (or an empty scene) for an ordinary start.
typedef struct dvh_custom_level_request_t {
  char package[49];
  char scene[260];  // package path of the start scene's file
  char layout[24];  // the package's layout, for the play-session log
  int32_t play_anyway;
  char play_anyway_scenes[2048];
} dvh_custom_level_request_t;

#define DVH_CUSTOM_LEVEL_MAX_FILES 8192
#define DVH_CUSTOM_LEVEL_MAX_SCENES 64
#define DVH_CUSTOM_LEVEL_MAX_SCOPES 32

typedef struct dvh_custom_level_scene_t {
  const char *path;
  char name[24];
  int listed;
  int compat;  // a dvh_compat_t, -1 when none was recorded
  int authorised;
} dvh_custom_level_scene_t;

typedef struct dvh_custom_level_map_entry_t {
  const char *target;  // game path
  const char *source;  // package path
} dvh_custom_level_map_entry_t;

typedef struct dvh_custom_level_sound_t {
  int32_t pack;       // 0 stream, 1 effects, 2 ambient
  int32_t replace;    // 1 replacing, 0 added
  const char *scene;  // null for every scene
  const char *source;
} dvh_custom_level_sound_t;

typedef struct dvh_custom_level_loading_t {
  const char *scene;
  const char *source;
} dvh_custom_level_loading_t;

typedef struct dvh_custom_level_setting_t {
  const char *key;
  const char *value;
} dvh_custom_level_setting_t;

typedef struct dvh_custom_level_limit_t {
  const char *name;
  uint32_t value;
} dvh_custom_level_limit_t;

typedef struct dvh_custom_level_script_ref_t {
  const char *level;
  const char *file;
  const char *class_name;
  int32_t kind;
} dvh_custom_level_script_ref_t;

typedef struct dvh_custom_level_script_use_t {
  const char *level;
  const char *file;
} dvh_custom_level_script_use_t;

typedef struct dvh_custom_level_t {
  int active;
  char package[49];
  char layout[24];
  char data_root[1024];
  char package_dir[1024];
  int linked;
  char *link_text;
  const char *scopes[DVH_CUSTOM_LEVEL_MAX_SCOPES];
  int scope_count;
  char **files;
  int file_count;
  int too_many_files;
  dvh_custom_level_scene_t scenes[DVH_CUSTOM_LEVEL_MAX_SCENES];
  int scene_count;
  int start_scene;
  int current_scene;
  int last_scene;
  char loading_name[260];
  char video[260];
  char *map_text;
  dvh_custom_level_map_entry_t *map_entries;
  int map_entry_count;
  dvh_custom_level_sound_t sounds[64];
  int sound_count;
  dvh_custom_level_loading_t loading[64];
  int loading_count;
  dvh_custom_level_setting_t settings[8];
  int setting_count;
  int skip_win;
  dvh_custom_level_limit_t limits[4];
  int limit_count;
  uint32_t package_caps;
  uint32_t scene_caps;
  uint32_t actions;
  int scene_version;
  const char *script_files[256];
  int script_file_count;
  dvh_custom_level_script_ref_t script_refs[1024];
  int script_ref_count;
  dvh_custom_level_script_use_t script_uses[1024];
  int script_use_count;
  int compat_recorded;
  int play_anyway;
} dvh_custom_level_t;

// The name of a capability bit (0 to 17); an empty text above.
const char *dvh_custom_level_cap_name(uint32_t bit);
// 1 when id can name a package: 1 to 48 characters of letters, digits, blanks, ".", "_" and "-",
// beginning with a letter or digit and ending in neither a blank nor a dot.
int dvh_custom_level_id_valid(const char *id);
// "%s/custom_levels/%s" (saves root, id) into out; 1 when the id is valid and the text fits.
int dvh_custom_level_saves_dir(const char *saves_root, const char *id, char *out, size_t size);
// The name the game knows a scene file by: the file name itself when it is 5 to 16 characters of
// letters, digits, "-" and "_" ending in ".scn" (any case), else "LEVEL%d.SCN" with index + 1.
// 1 when the result fits.
int dvh_custom_level_scene_name(const char *file_name, int index, char *out, size_t size);

// Activates the package the request names, found under user_data_root; 1 when active, else 0
// with the reason in message and no level active.
int dvh_custom_level_activate(const char *user_data_root, const dvh_custom_level_request_t *request,
                              char *message, size_t message_size);
// 1 when the start is admitted (an empty message, or the Play Anyway notice); else 0 with the
// reason, the level deactivated.
int dvh_custom_level_admit_start(char *message, size_t message_size);
// Runs the registered clean-ups (when a level was active) and empties the record.
void dvh_custom_level_deactivate(void);
// Registers fn to run at every deactivation of an active level; at most 12, each once.
void dvh_custom_level_on_end(void (*fn)(void));
// The admission of a later scene by its game path: 0 admitted, 1 limited and not covered,
// 2 invalid, 3 no compatibility recorded for it.
int dvh_custom_level_admits(const char *game_path);

// Scene tracking. The game is about to load the scene file of a game path (ignored unless it
// ends in ".scn"): the serial moves on, and the scene it names becomes the current one.
void dvh_custom_level_scene_loading(const char *path);
// A file the game's LZ open read whole: for a package scene (by its host path) the scene bits
// follow its version and the result is dvh_scene_adapt's (owned bytes, or null to read it as it
// is or when refused, as the report says). Null for any other file or with no level active.
uint8_t *dvh_custom_level_adapt_scene(const char *host_path, const void *bytes, size_t size, size_t *out_size,
                                      dvh_scene_report_t *report);

// Accessors: 0, null or an empty text while no level is active, and out of range.
int dvh_custom_level_active(void);
const char *dvh_custom_level_package(void);
const char *dvh_custom_level_layout(void);
// The host folder of the package's files, and the one of its records.
const char *dvh_custom_level_dir(void);
const char *dvh_custom_level_records_dir(void);
int dvh_custom_level_linked(void);
// The game's name of the start scene.
const char *dvh_custom_level_scene(void);
int dvh_custom_level_scene_count(void);
const char *dvh_custom_level_scene_at(int index);
const char *dvh_custom_level_scene_file_at(int index);
// The package path of the scene the game is loading, empty when it is not the package's.
const char *dvh_custom_level_current_scene(void);
// The version of the package scene read last through the adapter when 23 or more, else 0.
int dvh_custom_level_scene_version(void);
// Bumped at every activation and scene load: per-level caches compare it.
int dvh_custom_level_serial(void);
// The session's capabilities: the scene bits, with the package's when the start scene is listed.
uint32_t dvh_custom_level_caps(void);
// 1 when capability bit (0 to 17) is in the session's capabilities.
int dvh_custom_level_requires(uint32_t bit);
// 1 when the package uses the community level-action type (99 to 121).
int dvh_custom_level_action(int type);
// The index-th session setting the package asks for, when its key is one of "dual_stow",
// "water_refraction", "enhanced_sky" and "active_ai" and its capability is on.
int dvh_custom_level_setting(int index, const char **key, const char **value);
// The engine limit of that name the package asks for, 0 when none.
uint32_t dvh_custom_level_limit(const char *name);
// 1 when the ending video is to be skipped after the last package scene loaded.
int dvh_custom_level_skips_ending(void);
// The package's script files, script class references and level-to-script uses.
const char *dvh_custom_level_script_file(int index);
int dvh_custom_level_script_reference(int index, const char **level, const char **file,
                                      const char **class_name, int *kind);
int dvh_custom_level_script_use(int index, const char **level, const char **file);
// "unknown" unless a compatibility was recorded for the start scene.
const char *dvh_custom_level_compat_name(void);
// 1 when a limited start scene runs by Play Anyway.
int dvh_custom_level_experimental(void);
// The installed game's answer for a game path: nonzero with its host path in out.
typedef int (*dvh_custom_level_game_finder_t)(const char *game_path, char *out, size_t size);

// One texture candidate: where it was looked for and what was found there.
typedef struct dvh_custom_level_texture_try_t {
  int source;  // 0 the package, 1 the installed game
  char candidate[276];
  char host[1024];  // empty when there is no file
  int state;        // 0 no file, 1 not a usable 8-bit BMP, 2 a usable BMP
} dvh_custom_level_texture_try_t;

// The host path of the package file standing for a game path below the data folder; 0 when the
// game's own file is to be used.
int dvh_custom_level_find(const char *path, char *out, size_t size);
// The same for a path from the drive root: "data/" paths, textures by their candidates, and the
// placements of other files.
int dvh_custom_level_find_in_game(const char *path, char *out, size_t size);
// A path as the game wrote it; paths below "data" are left to the data folder's lookup.
int dvh_custom_level_find_relative(const char *path, char *out, size_t size);
// Candidate n of a texture (even: the package, odd: the installed game); 0 when there is none.
int dvh_custom_level_texture_try(const char *path, int n, dvh_custom_level_texture_try_t *attempt);
// 1 when the first 54 bytes begin an uncompressed 8-bit BMP of at most 2048 x 2048 that the file
// size can hold.
int dvh_custom_level_texture_ok(const void *bytes, size_t available, uint64_t file_size);
// 1 when the path (drive form) names a file of a picture type.
int dvh_custom_level_is_texture_request(const char *path);
// The package path of the first package picture whose file name has the texture's stem.
int dvh_custom_level_texture_other(const char *path, char *out, size_t size);
// The replacement texture of a texture (suffix may be empty): "texhw/" and the path, then
// "texhw/Map/" and its file name, as DDS, TGA or BMP, in the package and then in the game.
int dvh_custom_level_texhw(const char *path, const char *suffix, char *out, size_t size);
// The host path of the n-th (from 0) sound the package adds to pack 0 (stream), 1 (effects) or
// 2 (ambient) for the scene being loaded; 0 when there is none.
int dvh_custom_level_kva(int pack, int n, char *out, size_t size);
// The host path of the map picture the runtime map places for a level name.
int dvh_custom_level_map(const char *name, char *out, size_t size);
// Remembers the video a level action asks to play; 1 when the package has it.
int dvh_custom_level_play_video(const char *path);
// The package's "menu/hint_strings.txt".
int dvh_custom_level_hint_strings(char *out, size_t size);
// A restart of a scene file: the scene is tracked as loading and its package file found.
int dvh_custom_level_restart(const char *path, char *out, size_t size);
// The sky file of the scene being loaded, when the package needs skies.
int dvh_custom_level_sky(char *out, size_t size);
// A picture a sky file names, near the scene or else in the game, when the package needs skies.
int dvh_custom_level_sky_texture(const char *path, char *out, size_t size);
// The grey picture standing in for a texture nobody has: an 8-bit BMP of 4 x 4, or 2048 x 2048
// when large is set, owned by the caller (free); null when memory runs out.
uint8_t *dvh_custom_level_missing_texture(int large, size_t *out_size);
// "maps/" and the level name with backslashes as slashes, runs of separators as one and no
// separator at either end; 1 when it is a clean path that fits.
int dvh_custom_level_map_path(const char *name, char *out, size_t size);
void dvh_custom_level_set_game(dvh_custom_level_game_finder_t finder);
int dvh_custom_level_has_game(void);
int dvh_custom_level_game_file(const char *path, char *out, size_t size);
// The record itself, for the module's lookups; read only.
const dvh_custom_level_t *dvh_custom_level_record(void);

#ifdef __cplusplus
}
#endif
