// Saves: the scene container as the checks read it, the inspection of a save with its reasons,
// save names, and the writing of a save through a temporary file with the host's blocks appended
// ("DVHSAVE1" trailer, "DVHSTATE" level-action state, "DVHSCRPT" script state).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_save_info_t {
  char worlds[5][64];  // file names of the Header's world paths
  char level[64];      // file name of "SaveSCNName"
  int version;         // the Header's version
  int has_trailer;
  char trailer_package[64];
  uint32_t trailer_state;
  uint64_t container_end;  // the offset of the trailer
  char reason[128];        // why the save was refused
} dvh_save_info_t;

// Writes at most capacity bytes of level-action state; returns their number (0 for none).
typedef uint32_t (*dvh_save_state_provider)(uint8_t *buffer, uint32_t capacity);
// An owned (free) buffer of script state and its length, or null.
typedef uint8_t *(*dvh_save_scripts_provider)(uint32_t *length);
// The package state of a save being written, from its inspection.
typedef uint32_t (*dvh_save_state_of)(const dvh_save_info_t *info);

// The game's section buffer (4 MiB until set); a save with a larger section is refused.
void dvh_save_set_buffer(int32_t size);
void dvh_save_set_state(dvh_save_state_provider provider);
void dvh_save_set_scripts(dvh_save_scripts_provider provider);

// "SAVEGAME." then "QCK" or 3 to 5 digits (any case), after the last slash or backslash.
int dvh_save_is_name(const char *path);
int dvh_save_is_temporary(const char *path);
// The temporary path "<folder>~save.tmp" for a save name; 0 when it does not fit.
int dvh_save_begin(const char *path, char *out, size_t size);
// The temporary a save writes to when what stands at the gate's temporary ("<folder>~save.tmp")
// is no regular file, which is left as it is: "<folder>~save.tmp.PID.N", this process's id and
// the count n. 0 when it does not fit.
int dvh_save_spare_temporary(const char *temporary, unsigned n, char *out, size_t size);
// The sweep of a saves folder at the boot: removes what saves killed a day ago or more left
// there, the game's "~save.tmp", the spare "~save.tmp.PID.N" of a process that no longer runs,
// for every save name in it the temporaries of dvh_remove_stale_temporaries (beside a linked
// slot's file too), and in its "previews" folder the pictures' "<save>.png.tmp.PID.N" of a
// process that no longer runs. Only regular files go.
void dvh_save_sweep(const char *folder);
// Inspects the temporary save, appends the host blocks (with a package) and puts it in place of
// final_path. 0 with the reason and the temporary removed when it cannot; the previous save stays.
// A slot the player linked to a file elsewhere is saved through the link (a copy made beside that
// file, "FILE.tmp.PID.N", renamed over it); a link to nothing or to no regular file is refused
// ("it is a symbolic link to PATH, which does not exist").
int dvh_save_finish(const char *final_path, const char *temp_path, const char *package,
                    dvh_save_state_of state_of, char *message, size_t size);
int dvh_save_inspect(const void *bytes, size_t size, dvh_save_info_t *info);
int dvh_save_inspect_file(const char *path, dvh_save_info_t *info);
int dvh_save_worlds(const void *bytes, size_t size, char out[5][64]);
int dvh_save_container(const void *bytes, size_t size, char *message, size_t message_size);
int dvh_save_state(const void *bytes, size_t size, char *message, size_t message_size);
int dvh_save_belongs(const dvh_save_info_t *info, const char *package, uint32_t state, char *message,
                     size_t size);
uint32_t dvh_save_read_state(const char *path, uint8_t *out, uint32_t capacity);
uint8_t *dvh_save_read_scripts(const char *path, uint32_t *out_length, char *message, size_t size);

#ifdef __cplusplus
}
#endif
