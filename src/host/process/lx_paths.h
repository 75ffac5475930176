// The folders of one run, and the plain file operations for files outside the game's virtual
// drives. Results are 1 for success and 0 for failure unless said otherwise.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LX_PATH_MAX = 1024 };

// Every text is terminated and at most 1023 characters.
typedef struct lx_paths_t {
  char program_dir[LX_PATH_MAX];  // the program's folder, or its AppImage file's folder
  char appimage[LX_PATH_MAX];     // APPIMAGE when set and non-empty
  int32_t log_dir_given;          // 1 when --log-dir or DRAVENHOLT_LOG_DIR chose the log folder
  char game_dir[LX_PATH_MAX];
  char user_data_root[LX_PATH_MAX];
  char launcher_dir[LX_PATH_MAX];  // holds the settings file
  char saves_dir[LX_PATH_MAX];
  char cache_dir[LX_PATH_MAX];
  char log_dir[LX_PATH_MAX];
} lx_paths_t;

int lx_paths_resolve(lx_paths_t *paths, const char *exe_path, const char *game_opt, const char *user_data_opt,
                     const char *log_dir_opt, char *msg, size_t msg_size);
int lx_paths_resolve_for(lx_paths_t *paths, const char *exe_path, const char *appimage, const char *game_opt,
                         const char *user_data_opt, const char *log_dir_opt, char *msg, size_t msg_size);
int lx_paths_prepare(lx_paths_t *paths, char *msg, size_t msg_size);
// The same for a run whose log is the file given (null: the numbered log in the log folder):
// the log folder is then neither made nor probed.
int lx_paths_prepare_with(lx_paths_t *paths, const char *log_file, char *msg, size_t msg_size);
int lx_relaunch(int argc, char **argv, const char *extra);

int dvh_port_in_appimage(const char *value);
int dvh_port_is_gamescope(const char *value, int off);
int dvh_port_in_gamescope(void);
int dvh_port_folder(const char *exe_path, const char *appimage, char *out, size_t out_size);
int dvh_port_path_inside(const char *path, const char *folder);
int dvh_port_folder_writable(const char *folder);
int dvh_port_logs_folder(const lx_paths_t *paths, const char *user_data_root, const char *log_file, int check,
                         char *out, size_t out_size);
int dvh_port_relaunch(const char *appimage, const char *exe_path, int argc, char **argv, const char *extra,
                      char **vector, int capacity);

int dvh_make_dirs(const char *path);
int dvh_is_user_file(const char *name);
int dvh_carry_user_files(const char *from, const char *to, void (*note)(const char *text));

// File handle: descriptor + 1; 0 means no file.
typedef uint64_t dvh_fs_file_t;
int dvh_fs_exists(const char *path);
int dvh_fs_is_dir(const char *path);
int dvh_fs_is_link(const char *path);
int dvh_fs_mkdir(const char *path);
int dvh_fs_replace(const char *from, const char *to);
int dvh_fs_remove(const char *path);
int dvh_fs_remove_dir(const char *path);
int dvh_fs_copy_new(const char *source, const char *target);
int dvh_fs_from_utf8(const char *text, char *out, size_t capacity);
dvh_fs_file_t dvh_fs_open_read(const char *path, uint64_t *size);
int dvh_fs_read_at(dvh_fs_file_t file, uint64_t offset, void *buffer, size_t count);
void dvh_fs_close(dvh_fs_file_t file);
int dvh_fs_list(const char *folder, void (*callback)(const char *name, int is_dir, void *user), void *user);

#ifdef __cplusplus
}
#endif
